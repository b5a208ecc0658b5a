// The project action tools of the MCP server. They run on the server thread, one request at a
// time; every store call takes the store's lock for itself and none is held while a terminal
// starts or the folder opener runs. Argument values from agents reach a script only as its own
// program arguments, so nothing an agent sends becomes script or shell text.
#include "mcp/action_tools.h"

#include <utility>
#include <vector>

#include "commands/command_error.h"
#include "commands/file_paths.h"
#include "commands/project_actions.h"
#include "commands/pty_bindings.h"
#include "core/db.h"
#include "core/worktrees/action_files.h"
#include "core/worktrees/home_paths.h"
#include "mcp/task_tools.h"
#include "pty/pty_state.h"

namespace mcp {
namespace {

// Change reasons passed to emit_project_changed. Both are sent only after the store write has
// succeeded, so a failed call announces nothing.
constexpr std::string_view kActionCreated = "mcp_action_created";
constexpr std::string_view kActionRunCreated = "mcp_action_run_created";

// Reads the project's action list afresh and returns the first entry whose file name matches
// exactly, case included. An unknown name becomes an error that quotes it.
commands::CommandResult<core::ProjectActionSummary> find_action(core::AppDb& store, std::int64_t project_id,
                                                                const std::string& file_name) {
    auto actions = TRY(store.list_project_actions(project_id));
    for (auto& action : actions) {
        // The loop variable refers into the local list, which is about to be destroyed, so the
        // match is moved out rather than copied.
        if (action.file_name == file_name) return std::move(action);
    }
    return std::unexpected("action not found: " + file_name);
}

// The outer object holds the tool's own arguments; its member "arguments" holds the action's. A
// missing member gives nullopt, which leaves the handling of absent values to the validator.
std::optional<base::Json> arguments_value(const base::Json& arguments) {
    if (const base::Json* value = member(arguments, "arguments")) return *value;
    return std::nullopt;
}

base::Json run_answer(const core::ActionRunSummary& run) { return base::Json{{"run", core::json_value(run)}}; }

// Handles the built-in action without a terminal: it checks the request, opens the folder, then
// records a run that is already finished. Each TRY returns on failure, so a later step relies on
// the earlier ones having succeeded.
ToolResult run_open_folder(commands::AppHandle& app, core::AppDb& store, std::int64_t project_id,
                           std::optional<std::int64_t> todo_id, const std::string& file_name,
                           const base::Json& arguments) {
    const auto action = TRY(find_action(store, project_id, file_name));
    // Called only for its error: the values are dropped because opening a folder takes none, but
    // bad arguments still stop the call before anything opens.
    TRY(commands::project_action_argument_values(action, arguments_value(arguments)));
    const auto project = TRY(store.get_project(project_id));
    const auto stored_dir = TRY(mcp_action_working_directory(store, project, todo_id));
    // The directory is kept as stored, possibly beginning with "~/", so it must be expanded before
    // it leaves the program.
    const std::string folder = core::actions::expand_home_alias(stored_dir).string();
    const auto with_app = commands::configured_project_folder_open_app(project.project_folder_open_app);
    // The string_view points into with_app, which lives until the function returns. With no
    // configured application, nullopt is passed.
    TRY(app.open_path(folder, with_app ? std::optional<std::string_view>(*with_app) : std::nullopt));

    // Reached only once the opener has succeeded, so the run goes straight to "succeeded" with
    // exit code 0. It has no pty_id or command because no terminal took part.
    core::NewActionRun run;
    run.project_id = project_id;
    run.todo_id = todo_id;
    run.action_file_name = std::string(core::actions::kNativeOpenFolderFileName);
    run.state = "succeeded";
    run.exit_code = 0;
    const auto recorded = TRY(store.record_action_run(run));
    emit_project_changed(app, project_id, kActionRunCreated);
    return run_answer(recorded);
}

// Starts a script action in a managed terminal. All checks that can refuse the request come before
// spawn_terminal, so a refused request leaves neither a process nor a run record.
ToolResult run_script(commands::AppHandle& app, core::AppDb& store, std::int64_t project_id,
                      const std::optional<commands::ActionTask>& task, const std::string& file_name,
                      const base::Json& arguments) {
    const auto action = TRY(find_action(store, project_id, file_name));
    // Tested before the path and the arguments, so a broken action reports its own validation
    // error rather than a follow-on one.
    if (action.validation_error) return std::unexpected("action is invalid: " + *action.validation_error);
    if (!action.path) return std::unexpected("action has no script path: " + file_name);
    auto values = TRY(commands::project_action_argument_values(action, arguments_value(arguments)));
    const auto project = TRY(store.get_project(project_id));
    const std::optional<std::int64_t> todo_id = task ? std::optional(task->id) : std::nullopt;
    const auto stored_dir = TRY(mcp_action_working_directory(store, project, todo_id));
    const std::string working_dir = core::actions::expand_home_alias(stored_dir).string();
    // The runtime chooses the program; the script is then that program's first argument. A runtime
    // without a program ends the call here.
    const auto program = commands::action_program(action.runtime);
    if (!program) return std::unexpected("cannot run action runtime: " + action.runtime);

    pty::PtyState* terminals = app.managed_terminals();
    if (terminals == nullptr) return std::unexpected(std::string("the terminals are not available"));

    // For path "/a/run.x" and values "x y" and "z", args becomes ["/a/run.x", "x y", "z"]. Each
    // value stays one argument even when it contains spaces.
    pty::PtySpawnSpec launch;
    launch.program = *program;
    launch.args.push_back(*action.path);
    for (auto& value : values) launch.args.push_back(std::move(value));
    // For people reading the run record only; it is never executed.
    std::string command = *program;
    // Plain spaces join the parts without quoting, so "x y" and "z" read as "x y z" and the
    // argument boundaries cannot be recovered from the record. Built here because launch is moved
    // away below.
    for (const auto& arg : launch.args) command += " " + arg;
    launch.cwd = working_dir;
    launch.env = commands::project_action_environment(project.id, project.name, working_dir, action.file_name,
                                                      action.title, task);
    launch.cols = commands::kActionTerminalCols;
    launch.rows = commands::kActionTerminalRows;
    launch.terminal_wsl_enabled = project.terminal_wsl_enabled;
    // The run is recorded after the start because its record needs this terminal id. When the
    // start fails, the function returns and no run is recorded.
    const auto pty_id = TRY(commands::spawn_terminal(*terminals, app, std::move(launch)));

    core::NewActionRun run;
    run.project_id = project_id;
    run.todo_id = todo_id;
    run.action_file_name = action.file_name;
    run.pty_id = pty_id;
    run.command = std::move(command);
    run.state = "running";
    const auto recorded = TRY(store.record_action_run(run));
    emit_project_changed(app, project_id, kActionRunCreated);
    return run_answer(recorded);
}

}  // namespace

// Without a task the project's own directory is the answer. With one, the store decides between
// worktree and project. The result is unexpanded, so callers must apply expand_home_alias before
// using it as a real path.
commands::CommandResult<std::string> mcp_action_working_directory(core::AppDb& store, const core::Project& project,
                                                                  std::optional<std::int64_t> todo_id) {
    if (!todo_id) return project.working_directory;
    const auto todo = TRY(store.get_todo(*todo_id));
    // Keeps an action of one project from running in the folder of another project's task.
    // run_action_tool makes the same test earlier, but the task is read again here and no lock
    // spans the two reads.
    if (todo.project_id != project.id) return std::unexpected(std::string("todo does not belong to action project"));
    return TRY(store.todo_working_directory(*todo_id));
}

ToolResult list_actions_tool(commands::AppHandle&, core::AppDb& store, const base::Json& arguments) {
    const auto project_id = TRY(required_project_id(store, arguments));
    const auto actions = TRY(store.list_project_actions(project_id));
    return base::Json{{"actions", core::json_value(actions)}};
}

// Takes all required arguments before the write, so a missing one leaves the store untouched. The
// list is read again after the write, so the answer reflects the store with the new action in it.
ToolResult create_action_tool(commands::AppHandle& app, core::AppDb& store, const base::Json& arguments) {
    const auto project_id = TRY(required_project_id(store, arguments));
    const auto file_name = TRY(required_text(arguments, "fileName"));
    const auto runtime = TRY(required_text(arguments, "runtime"));
    const auto title = TRY(required_str(arguments));
    const std::string description = optional_text(arguments, "description").value_or("");
    TRY(store.create_project_action(project_id, file_name, runtime, title, description));
    emit_project_changed(app, project_id, kActionCreated);
    const auto actions = TRY(store.list_project_actions(project_id));
    return base::Json{{"actions", core::json_value(actions)}};
}

ToolResult run_action_tool(commands::AppHandle& app, core::AppDb& store, const base::Json& arguments) {
    const auto project_id = TRY(required_project_id(store, arguments));
    const auto file_name = TRY(required_text(arguments, "fileName"));
    std::optional<commands::ActionTask> task;
    if (const auto todo_id = optional_i64(arguments, "todoId")) {
        const auto todo = TRY(store.get_todo(*todo_id));
        if (todo.project_id != project_id)
            return std::unexpected(std::string("todo does not belong to action project"));
        // Only the id and display id travel on; the script runner hands them to
        // project_action_environment.
        task = commands::ActionTask{todo.id, todo.display_id};
    }
    // The built-in action is recognised by its reserved file name. It must still appear in the
    // project's action list, since run_open_folder looks it up there too.
    if (file_name == core::actions::kNativeOpenFolderFileName) {
        return run_open_folder(app, store, project_id, task ? std::optional(task->id) : std::nullopt, file_name,
                               arguments);
    }
    return run_script(app, store, project_id, task, file_name, arguments);
}

}  // namespace mcp
