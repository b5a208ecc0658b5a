// Project action commands: listing, creating, deleting and opening action scripts, the project
// and actions folders, and action runs. The store owns the files; these add the opener, the
// terminals and the change events. No lock is held here: each store call takes the store's
// lock for itself, and nothing holds it while a terminal starts or an application opens.
// An argument value always reaches a script as one program argument, never as script text.
#include "commands/project_actions.h"

#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "commands/events.h"
#include "commands/file_paths.h"
#include "commands/process_command.h"
#include "commands/pty_bindings.h"
#include "core/db.h"
#include "core/worktrees/action_files.h"
#include "core/worktrees/home_paths.h"
#include "pty/pty_state.h"

namespace commands {
namespace {

namespace fs = std::filesystem;

// The `error_code` overload makes a missing or unreadable path answer false instead of throwing. A
// symbolic link is followed, so a link to a folder counts as a folder.
bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Finds the action by reading the project's whole listing, so the caller gets the same summary the
// listing shows, with its declared arguments, script path and validation error. The name must
// match exactly, including case. An unknown name is an error, not an empty result.
CommandResult<core::ProjectActionSummary> listed_action(core::AppDb& db, std::int64_t project_id,
                                                        std::string_view file_name) {
    auto actions = TRY(db.list_project_actions(project_id));
    for (auto& action : actions) {
        if (action.file_name == file_name) return std::move(action);
    }
    return std::unexpected(CommandError("action not found: " + std::string(file_name)));
}

CommandError missing_argument(std::string_view name) {
    return CommandError("missing required action argument: " + std::string(name));
}

// A text that is not blank once trimmed; anything else counts as not given.
std::optional<std::string> given_text(const base::Json& value) {
    if (!value.is_string()) return std::nullopt;
    const auto trimmed = base::text::trim(value.get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Has three outcomes: a text to pass on, an empty optional for "not given", or an error. The
// caller decides whether "not given" is acceptable, since only it looks at `required`.
CommandResult<std::optional<std::string>> argument_value(const core::ProjectActionArgument& argument,
                                                         const base::Json& value) {
    // The trimmed text is what gets passed, so "  main " arrives as "main". A number or null
    // counts as not given rather than as an error.
    if (argument.kind == "string") return given_text(value);
    if (argument.kind == "choice") {
        auto text = given_text(value);
        // A blank choice is treated as left out, so an optional choice can be submitted empty
        // without failing the list check below.
        if (!text) return std::optional<std::string>();
        for (const auto& choice : argument.choices) {
            if (choice == *text) return text;
        }
        return std::unexpected(CommandError("invalid choice for action argument " + argument.name + ": " + *text));
    }
    if (argument.kind == "boolean") {
        // False is a given value: it is passed on as the word "false" and satisfies a required
        // argument.
        if (value.is_boolean()) return std::optional<std::string>(value.get<bool>() ? "true" : "false");
        if (value.is_string()) {
            const auto& text = value.get_ref<const std::string&>();
            // Only these two exact spellings are accepted. Unlike the other kinds, there is no
            // trimming, and null or blank text is an error instead of "not given".
            if (text == "true" || text == "false") return std::optional<std::string>(text);
        }
        return std::unexpected(CommandError("action argument " + argument.name + " must be boolean"));
    }
    // Reached only when a value was supplied for the argument; an argument left out of the object
    // never has its kind examined.
    return std::unexpected(CommandError("unknown action argument kind: " + argument.kind));
}

}  // namespace

CommandResult<std::vector<core::ProjectActionSummary>> list_project_actions_in_db(
    core::AppDb& db, const models::ListProjectActionsCommand& input) {
    return as_command_result(db.list_project_actions(input.project_id));
}

// Reads the listing again after the change, so the caller receives the complete current set and
// not just the new entry. A failed creation returns before that read.
CommandResult<std::vector<core::ProjectActionSummary>> create_project_action_in_db(
    core::AppDb& db, const models::CreateProjectActionCommand& input) {
    TRY(db.create_project_action(input.project_id, input.file_name, input.runtime, input.title, input.description));
    return as_command_result(db.list_project_actions(input.project_id));
}

CommandResult<std::vector<core::ProjectActionSummary>> delete_project_action_in_db(
    core::AppDb& db, const models::ProjectActionFileCommand& input) {
    TRY(db.delete_project_action(input.project_id, input.file_name));
    return as_command_result(db.list_project_actions(input.project_id));
}

CommandResult<core::DirectoryStatus> get_project_actions_directory_from_db(
    core::AppDb& db, const models::ProjectActionsDirectoryCommand& input) {
    return as_command_result(db.project_actions_directory(input.project_id));
}

CommandResult<core::DirectoryStatus> create_project_actions_directory_in_db(
    core::AppDb& db, const models::ProjectActionsDirectoryCommand& input) {
    return as_command_result(db.create_project_actions_directory(input.project_id));
}

// Records a run that is already over, without starting a terminal. It serves the built-in folder
// action, whose work is done by the time this is called.
CommandResult<core::ActionRunSummary> run_project_action_in_db(core::AppDb& db,
                                                               const models::RunProjectActionCommand& input) {
    const auto action = TRY(listed_action(db, input.project_id, input.file_name));
    // Called for its checks alone: the values are dropped, but unknown, missing or malformed
    // arguments still stop the run from being recorded.
    TRY(project_action_argument_values(action, input.arguments));
    core::NewActionRun run;
    run.project_id = input.project_id;
    run.todo_id = input.todo_id;
    run.action_file_name = input.file_name;
    // State and exit code are final from the start, as there is no process whose end could update
    // them.
    run.state = "succeeded";
    run.exit_code = 0;
    return as_command_result(db.record_action_run(run));
}

// Returns the folder as stored, so a caller has to expand a home alias before using it as a path.
// Without a task the project's own folder is the answer.
CommandResult<std::string> action_working_directory(core::AppDb& db, const core::Project& project,
                                                    std::optional<std::int64_t> todo_id) {
    if (!todo_id) return project.working_directory;
    const auto todo = TRY(db.get_todo(*todo_id));
    // Checked before the folder is looked up; otherwise an action of one project could be run in
    // the folder of another project's task.
    if (todo.project_id != project.id) return std::unexpected(CommandError("todo does not belong to action project"));
    return as_command_result(db.todo_working_directory(*todo_id));
}

// Turns the named arguments into positional ones, following the order in which the action declares
// them and not the order of the object. An optional argument left out adds no placeholder: with
// `name` and `mode` declared, both optional, and only `mode` given, the result holds one value.
CommandResult<std::vector<std::string>> project_action_argument_values(const core::ProjectActionSummary& action,
                                                                       const std::optional<base::Json>& arguments) {
    std::vector<std::string> values;
    // Absent, null and an empty object mean the same. An empty array does not: it goes on to the
    // object check and is refused.
    const bool nothing_given = !arguments || arguments->is_null() || (arguments->is_object() && arguments->empty());
    if (nothing_given) {
        for (const auto& argument : action.arguments) {
            if (argument.required) return std::unexpected(missing_argument(argument.name));
        }
        return values;
    }
    if (!arguments->is_object()) return std::unexpected(CommandError("action arguments must be an object"));
    // The object's keys come in ascending byte order, so the first unknown one is named.
    for (const auto& [key, value] : arguments->items()) {
        bool declared = false;
        for (const auto& argument : action.arguments) declared = declared || argument.name == key;
        if (!declared) return std::unexpected(CommandError("unknown action argument: " + key));
    }
    for (const auto& argument : action.arguments) {
        const auto found = arguments->find(argument.name);
        // Stays empty both when the key is absent and when its value counts as not given, so the
        // two cases share the `required` check below.
        std::optional<std::string> value;
        if (found != arguments->end()) value = TRY(argument_value(argument, *found));
        if (value) {
            values.push_back(std::move(*value));
        } else if (argument.required) {
            return std::unexpected(missing_argument(argument.name));
        }
    }
    return values;
}

// Describes the run to the script through its environment, which leaves the positional arguments
// entirely to the declared ones.
pty::EnvList project_action_environment(std::int64_t project_id, std::string_view project_name,
                                        std::string_view project_dir, std::string_view action_file_name,
                                        std::string_view action_title, const std::optional<ActionTask>& task) {
    pty::EnvList env = {
        {"KESTROVAN_PROJECT_ID", std::to_string(project_id)},  {"KESTROVAN_PROJECT_NAME", std::string(project_name)},
        {"KESTROVAN_PROJECT_DIR", std::string(project_dir)},   {"KESTROVAN_ACTION_FILE", std::string(action_file_name)},
        {"KESTROVAN_ACTION_TITLE", std::string(action_title)},
    };
    // Without a task these two variables are not added at all, rather than being added with empty
    // text.
    if (task) {
        env.emplace_back("KESTROVAN_TODO_ID", std::to_string(task->id));
        env.emplace_back("KESTROVAN_TODO_DISPLAY_ID", task->display_id);
    }
    return env;
}

// The only runtimes a terminal can run. Anything else gives an empty optional, which the caller
// turns into an error before a terminal is started.
std::optional<std::string> action_program(std::string_view runtime) {
    if (runtime == "python") return "python3";
    if (runtime == "shell") return "bash";
    return std::nullopt;
}

// Runs a script in a new terminal and records it as running. Lookups and checks come first, so a
// bad action, argument, task or runtime is refused before any process exists. Then the argument
// list, display command and environment are built, the terminal is started, and the run is stored
// under its id.
CommandResult<core::ActionRunSummary> run_project_action_with_pty(const std::shared_ptr<AppHandle>& app,
                                                                  core::AppDb& db, pty::PtyState& terminals,
                                                                  const models::RunProjectActionCommand& input) {
    const auto project = TRY(db.get_project(input.project_id));
    const auto action = TRY(listed_action(db, input.project_id, input.file_name));
    if (action.validation_error) return std::unexpected(CommandError("action is invalid: " + *action.validation_error));
    if (!action.path) return std::unexpected(CommandError("action has no script path: " + action.file_name));
    auto values = TRY(project_action_argument_values(action, input.arguments));
    const auto stored_dir = TRY(action_working_directory(db, project, input.todo_id));
    // Expanded once here, because both the terminal's working directory and the environment need
    // the real path.
    const std::string working_dir = core::actions::expand_home_alias(stored_dir).string();
    const auto program = action_program(action.runtime);
    if (!program) return std::unexpected(CommandError("cannot run action runtime in PTY: " + action.runtime));

    std::vector<std::string> args;
    args.reserve(values.size() + 1);
    // The script path precedes the values, so the interpreter takes it as the script and
    // everything after it as the script's own arguments. In a shell script the first value is
    // therefore $1.
    args.push_back(*action.path);
    for (auto& value : values) args.push_back(std::move(value));
    // Has to be built before `args` is moved into `launch` below. The text goes into the run
    // record; the terminal receives the separate arguments.
    const std::string command = shell_join(*program, args);

    std::optional<ActionTask> task;
    // The task is fetched here for its display id, which the folder lookup does not return. That
    // is a separate store call, so ownership is checked again on the task actually read.
    if (input.todo_id) {
        const auto todo = TRY(db.get_todo(*input.todo_id));
        if (todo.project_id != input.project_id)
            return std::unexpected(CommandError("todo does not belong to action project"));
        task = ActionTask{todo.id, todo.display_id};
    }

    pty::PtySpawnSpec launch;
    launch.program = *program;
    launch.args = std::move(args);
    launch.cwd = working_dir;
    // Passes the run's working directory as the project directory, so for a task the script sees
    // the task's folder there.
    launch.env =
        project_action_environment(project.id, project.name, working_dir, action.file_name, action.title, task);
    launch.cols = kActionTerminalCols;
    launch.rows = kActionTerminalRows;
    launch.terminal_wsl_enabled = project.terminal_wsl_enabled;
    // Started before the run is recorded because the record needs the terminal's id.
    const auto pty_id = TRY(spawn_terminal(terminals, app, std::move(launch)));

    core::NewActionRun run;
    run.project_id = input.project_id;
    run.todo_id = input.todo_id;
    run.action_file_name = action.file_name;
    run.pty_id = pty_id;
    run.command = command;
    // No exit code is set, since the process has only just been started.
    run.state = "running";
    auto recorded = TRY(as_command_result(db.record_action_run(run)));
    // By this point the stored run already carries `pty_id`.
    catch_up_terminal(terminals, app, pty_id);
    return recorded;
}

}  // namespace commands

namespace commands::project_actions {
namespace {

// Handles the built-in action without a script: the folder is opened in the configured application
// and a finished run is recorded. For a task it is the task's folder, as for scripts.
CommandResult<core::ActionRunSummary> run_open_folder_action(AppHandle& app, core::AppDb& db,
                                                             const models::RunProjectActionCommand& input) {
    const auto project = TRY(db.get_project(input.project_id));
    const auto stored_dir = TRY(action_working_directory(db, project, input.todo_id));
    const fs::path folder = core::actions::expand_home_alias(stored_dir);
    // Checked on the expanded path, so the message shows the folder that was really looked for.
    if (!is_folder(folder)) return std::unexpected(CommandError("project folder does not exist: " + folder.string()));
    TRY(open_folder_with_app(app, project.project_folder_open_app, folder, std::nullopt, std::nullopt));
    // Comes after the opening, so a folder that could not be opened leaves no run marked as
    // succeeded.
    return run_project_action_in_db(db, input);
}

}  // namespace

CommandResult<std::vector<core::ProjectActionSummary>> create_project_action(
    AppHandle& app, core::AppDb& db, const models::CreateProjectActionCommand& input) {
    auto actions = TRY(create_project_action_in_db(db, input));
    // Sent only once the store has accepted the change, so listeners that reload on the event find
    // the new state. Deleting keeps the same order.
    TRY(emit_project_changed(app, input.project_id, project_changes::kActionsChanged));
    return actions;
}

CommandResult<std::vector<core::ProjectActionSummary>> delete_project_action(
    AppHandle& app, core::AppDb& db, const models::ProjectActionFileCommand& input) {
    auto actions = TRY(delete_project_action_in_db(db, input));
    TRY(emit_project_changed(app, input.project_id, project_changes::kActionsChanged));
    return actions;
}

// Opens the script file itself, in the project's configured application when there is one and
// otherwise with no application named.
CommandResult<core::DirectoryStatus> open_project_action(AppHandle& app, core::AppDb& db,
                                                         const models::ProjectActionFileCommand& input) {
    const auto project = TRY(db.get_project(input.project_id));
    const fs::path path = TRY(db.project_action_file_path(input.project_id, input.file_name));
    const auto with_app = configured_project_folder_open_app(project.project_folder_open_app);
    // The view points into `with_app`, which therefore has to stay a named local until the call
    // returns.
    TRY(app.open_path(path.string(), with_app ? std::optional<std::string_view>(*with_app) : std::nullopt));
    return core::DirectoryStatus{path.string(), is_file(path)};
}

CommandResult<core::DirectoryStatus> open_project_folder(AppHandle& app, core::AppDb& db,
                                                         const models::ProjectActionsDirectoryCommand& input) {
    const auto project = TRY(db.get_project(input.project_id));
    const fs::path folder = core::actions::expand_home_alias(project.working_directory);
    // The local folder has to exist even when a remote host and path are supplied.
    if (!is_folder(folder)) return std::unexpected(CommandError("project folder does not exist: " + folder.string()));
    std::optional<std::string_view> remote_host;
    std::optional<std::string_view> remote_path;
    // These views borrow from `input`, which outlives the call; no text is copied.
    if (input.remote_host) remote_host = *input.remote_host;
    if (input.remote_path) remote_path = *input.remote_path;
    TRY(open_folder_with_app(app, project.project_folder_open_app, folder, remote_host, remote_path));
    return core::DirectoryStatus{folder.string(), is_folder(folder)};
}

CommandResult<core::DirectoryStatus> open_project_actions_directory(
    AppHandle& app, core::AppDb& db, const models::ProjectActionsDirectoryCommand& input) {
    auto status = TRY(get_project_actions_directory_from_db(db, input));
    // Opening never creates the folder; a missing one is reported with its path, and creating it
    // is a separate command.
    if (!status.exists) return std::unexpected(CommandError("actions directory does not exist: " + status.path));
    // No application is named here, so the project's configured one is not used for this folder.
    TRY(app.open_path(status.path, std::nullopt));
    return status;
}

CommandResult<core::DirectoryStatus> create_project_actions_directory(
    AppHandle& app, core::AppDb& db, const models::ProjectActionsDirectoryCommand& input) {
    auto status = TRY(create_project_actions_directory_in_db(db, input));
    // Sent after every successful store call; nothing here checks whether the folder was there
    // before.
    TRY(emit_project_changed(app, input.project_id, project_changes::kActionsDirectoryCreated));
    return status;
}

// Entry point for running either kind of action. The reserved file name selects the built-in
// folder action, and every other name is looked up as a script. Only the terminal path is handed
// the shared pointer to the application; the folder path borrows it for the call.
CommandResult<core::ActionRunSummary> run_project_action(const std::shared_ptr<AppHandle>& app, core::AppDb& db,
                                                         pty::PtyState& terminals,
                                                         const models::RunProjectActionCommand& input) {
    auto run = input.file_name == core::actions::kNativeOpenFolderFileName
                   ? run_open_folder_action(*app, db, input)
                   : run_project_action_with_pty(app, db, terminals, input);
    // A failed run returns its own error and sends no event.
    if (!run) return run;
    TRY(emit_project_changed(*app, input.project_id, project_changes::kActionRunCreated));
    return run;
}

}  // namespace commands::project_actions
