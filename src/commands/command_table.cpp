// The window's command catalogue. One row per command: its name, the parameters the invoke
// handler takes for it, whether it runs off the window's thread, its store half (run by the task
// server too when it serves the command) and its desktop half. Rows keep the commands' own
// functions; the templates below only read the record and write the answer, so adding a command
// is one row here plus its functions. No lock is taken here: each half takes the store's lock or
// the terminal registry's itself, on whichever thread the handler runs it.
#include "commands/command_table.h"

#include <array>
#include <limits>
#include <type_traits>
#include <vector>

#include "commands/bulk_todos.h"
#include "commands/command_frame.h"
#include "commands/editor_images.h"
#include "commands/file_paths.h"
#include "commands/message_commands.h"
#include "commands/models/project_records.h"
#include "commands/models/project_settings_records.h"
#include "commands/models/settings_records.h"
#include "commands/models/todo_records.h"
#include "commands/models/workspace_records.h"
#include "commands/project_actions.h"
#include "commands/project_backgrounds.h"
#include "commands/project_commands.h"
#include "commands/project_git.h"
#include "commands/settings_commands.h"
#include "commands/slowdown_log.h"
#include "commands/structure_commands.h"
#include "commands/task_titles.h"
#include "commands/terminal_desktop.h"
#include "commands/time_commands.h"
#include "commands/todo_commands.h"
#include "commands/working_directories.h"
#include "commands/worktree_commands.h"
#include "pty/pty_commands.h"
#include "core/db.h"
#include "core/projects/settings.h"
#include "core/read/read_records.h"
#include "core/read/snapshot_answer.h"

namespace commands {
namespace {

namespace models = commands::models;

// A command name usable as a template argument, so each row's reader can name its command in
// the "invalid args" text without a function of its own.
template <std::size_t N>
struct CommandName {
    // Public and of fixed size, because a class type used as a template argument may have only
    // public, non-mutable members. The braces zero the array, which constant evaluation needs
    // before it is filled.
    char text[N]{};
    // N is deduced from the literal and counts its closing NUL: "create_todo" has 11 characters,
    // so N is 12.
    consteval CommandName(const char (&name)[N]) { std::copy_n(name, N, text); }
    // Drops the NUL, so "create_todo" gives a view of length 11. The view stays valid in a table
    // row because a template argument of class type lives for the whole program.
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// Lets ipc_answer recognise an optional at compile time; the general case says no and the
// specialisation below says yes.
template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

// The window's answer: the value in its records' field order, null for nothing.
template <typename T>
std::string ipc_answer(const T& value) {
    // The branches are tried from top to bottom and only the first that fits is compiled, so their
    // order decides the form. The optional comes first and calls the function again for its
    // content, which then goes through the same choice.
    if constexpr (is_optional<T>::value) {
        return value ? ipc_answer(*value) : std::string("null");
    } else if constexpr (std::is_same_v<T, std::vector<std::string>> || std::is_same_v<T, std::string>) {
        // Plain strings and string lists are settled before the checks below, so they become
        // ordinary JSON text with quotes and escapes.
        return base::dump_compact(base::OrderedJson(value));
    } else if constexpr (requires { core::ipc_text(value); }) {
        // A type with its own ipc_text writes itself and is preferred over to_json when it offers
        // both.
        return core::ipc_text(value);
    } else if constexpr (requires { value.to_json(); }) {
        return base::dump_compact(value.to_json());
    } else {
        // The last resort needs a type that OrderedJson can be built from; any other type fails to
        // compile here.
        return base::dump_compact(base::OrderedJson(value));
    }
}

// Turns the typed result of a desktop half into the JSON text handed to the window. An error keeps
// its text unchanged and is not wrapped in JSON.
template <typename T>
CommandResult<std::string> desktop_form(CommandResult<T> result) {
    if (!result) return std::unexpected(std::move(result.error()));
    // A void result has no value to pass on, so it must be split off at compile time; success is
    // then the JSON literal null.
    if constexpr (std::is_void_v<T>) {
        return std::string("null");
    } else {
        return ipc_answer(*result);
    }
}

// The task server's answer: the dynamic form, whose objects sort their keys at every depth.
template <typename T>
CommandResult<StoreAnswer> dynamic_form(CommandResult<T> result) {
    // Errors leave before any conversion, so a StoreAnswer is built from successful results only.
    if (!result) return std::unexpected(std::move(result.error()));
    if constexpr (std::is_void_v<T>) {
        return StoreAnswer(base::Json(nullptr));
    } else if constexpr (std::is_same_v<T, core::SnapshotAnswer>) {
        // A snapshot is moved in as it is instead of being turned into a JSON tree, so the tree is
        // built only if someone asks the answer for its value.
        return StoreAnswer(std::move(*result));
    } else {
        return StoreAnswer(core::json_value(*result));
    }
}

// Adapts a typed store function to the one signature the table stores. The function is a template
// argument, so each row gets its own instantiation and the table needs nothing but a plain
// function pointer.
template <CommandName Name, typename Record, auto Half>
CommandResult<StoreAnswer> store_with_input(core::AppDb& db, const base::Json& args) {
    // A record that does not parse returns here with the command's name in the text, and the store
    // function is not called.
    auto input = TRY(read_input<Record>(Name.view(), args));
    return dynamic_form(Half(db, input));
}

// For store functions that take no record. The arguments are ignored, so whatever a caller sends
// along cannot make the command fail.
template <auto Half>
CommandResult<StoreAnswer> store_without_args(core::AppDb& db, const base::Json&) {
    return dynamic_form(Half(db));
}

// Desktop halves, by what they take besides the record.
template <CommandName Name, typename Record, auto Half>
CommandResult<std::string> desktop_with_input(const DesktopContext& context, const CommandCall& call) {
    // The desktop readers go through read_desktop_input, the store readers above through
    // read_input. In both, parsing comes before the half runs, so a bad record changes nothing.
    auto input = TRY(read_desktop_input<Record>(Name.view(), call.args()));
    return desktop_form(Half(*context.app, *context.db, input));
}

// For halves that work without the store: only the application handle is dereferenced, so the
// context's store is never touched here.
template <CommandName Name, typename Record, auto Half>
CommandResult<std::string> desktop_app_input(const DesktopContext& context, const CommandCall& call) {
    auto input = TRY(read_desktop_input<Record>(Name.view(), call.args()));
    return desktop_form(Half(*context.app, input));
}

// Passes the whole context on, for halves that choose for themselves which parts they need. No
// pointer in it is checked here, so a half must test whatever may be absent.
template <CommandName Name, typename Record, auto Half>
CommandResult<std::string> desktop_context_input(const DesktopContext& context, const CommandCall& call) {
    auto input = TRY(read_desktop_input<Record>(Name.view(), call.args()));
    return desktop_form(Half(context, input));
}

// The context is unused: the answer depends on the record alone.
template <CommandName Name, typename Record, auto Half>
CommandResult<std::string> desktop_input_only(const DesktopContext&, const CommandCall& call) {
    auto input = TRY(read_desktop_input<Record>(Name.view(), call.args()));
    return desktop_form(Half(input));
}

// For reads that need the store but not the application, which means the half cannot emit events
// through a handle.
template <CommandName Name, typename Record, auto Half>
CommandResult<std::string> desktop_store_input(const DesktopContext& context, const CommandCall& call) {
    auto input = TRY(read_desktop_input<Record>(Name.view(), call.args()));
    return desktop_form(Half(*context.db, input));
}

// Halves that start terminals keep a share of the application handle for the terminal's threads.
template <CommandName Name, typename Record, auto Half>
CommandResult<std::string> desktop_with_terminals(const DesktopContext& context, const CommandCall& call) {
    auto input = TRY(read_desktop_input<Record>(Name.view(), call.args()));
    // The record is parsed first, so a call with bad arguments and no terminals reports the
    // arguments. Without this test the dereference below would be undefined in a process that has
    // no terminal registry.
    if (context.pty == nullptr) return std::unexpected(CommandError(std::string(Name.view()) + " needs the terminals"));
    // Passes context.app itself, not the object it points to as the other adapters do, so the half
    // can take a share of its ownership.
    return desktop_form(Half(context.app, *context.db, *context.pty, input));
}

// Counterpart of store_without_args for the desktop: the call is ignored and the half gets the
// application and the store.
template <auto Half>
CommandResult<std::string> desktop_without_args(const DesktopContext& context, const CommandCall&) {
    return desktop_form(Half(*context.app, *context.db));
}

// A row for a command whose store half the task server serves and whose desktop half takes
// the application, the store and the record.
template <CommandName Name, typename Record, auto StoreHalf, auto DesktopHalf>
constexpr CommandDescriptor served() {
    // The fields after the two halves are left to the descriptor's own defaults. A command that
    // must run off the window's thread or that names its parameters needs a row written out in
    // full.
    return {Name.view(), &store_with_input<Name, Record, StoreHalf>, &desktop_with_input<Name, Record, DesktopHalf>};
}

// Builds a row without a store half. The null pointer marks the command as one the task server
// cannot run, so code that picks a store half has to test for it first.
template <CommandName Name, typename Record, auto DesktopHalf, bool Asynchronous = false>
constexpr CommandDescriptor desktop_only() {
    return {Name.view(), nullptr, &desktop_with_input<Name, Record, DesktopHalf>, Asynchronous};
}

// Rows whose halves need more than the common parameters.

CommandResult<core::SnapshotAnswer> snapshot_in_db(core::AppDb& db, const SnapshotSelection& selection) {
    // Either id may be absent, and both are handed to the store as they are.
    return as_command_result(db.snapshot_answer(selection.project_id, selection.todo_id));
}

// Reads its arguments through snapshot_selection instead of a record, so a missing or unusable id
// means no selection rather than an error.
CommandResult<StoreAnswer> app_snapshot_in_db(core::AppDb& db, const base::Json& args) {
    return dynamic_form(snapshot_in_db(db, snapshot_selection(args)));
}

// The window asks for the whole state with nothing selected.
CommandResult<std::string> app_snapshot_on_desktop(const DesktopContext& context, const CommandCall&) {
    // The call is not looked at, so ids sent with it have no effect here, while the store half
    // above does honour them.
    return desktop_form(app_snapshot(*context.db));
}

// Written by hand because the settings reader takes the store alone, whereas desktop_without_args
// would pass the application too.
CommandResult<std::string> app_settings_on_desktop(const DesktopContext& context, const CommandCall&) {
    return desktop_form(load_app_settings_from_db(*context.db));
}

// Needs the context's mcp member, which no shared adapter passes on. It is dereferenced without a
// test, so the context must supply it before this command can run.
CommandResult<std::string> update_app_settings_on_desktop(const DesktopContext& context, const CommandCall& call) {
    auto input = TRY(read_desktop_input<models::UpdateAppSettingsCommand>("update_app_settings", call.args()));
    return desktop_form(update_app_settings(context.app, *context.db, *context.mcp, input));
}

// The stopped timer's task selects the snapshot already; the id beside it is for the desktop's
// change event, which the server does not send.
CommandResult<core::SnapshotAnswer> stop_timer_in_db(core::AppDb& db) {
    auto stopped = TRY(stop_timer_with_changed_todo(db));
    // The explicit move is needed because returning a member of a local variable does not move it
    // by itself.
    return std::move(stopped.first);
}

// Hands the context's launch_title_generation to the creation, which the shared adapters have no
// way to do. The store half in this command's row does without it.
CommandResult<std::string> create_todo_on_desktop(const DesktopContext& context, const CommandCall& call) {
    auto input = TRY(read_desktop_input<models::CreateTodoCommand>("create_todo", call.args()));
    return desktop_form(create_todo(*context.app, *context.db, input, context.launch_title_generation));
}

// Wrapped by hand although it takes the common parameters; the steps are those of
// desktop_with_input.
CommandResult<std::string> generate_todo_title_on_desktop(const DesktopContext& context, const CommandCall& call) {
    auto input = TRY(read_desktop_input<models::GenerateTodoTitleCommand>("generate_todo_title", call.args()));
    return desktop_form(task_titles::generate_todo_title(*context.app, *context.db, input));
}

// Passes context.terminals, a different member from the context.pty that the terminal commands
// below test, and dereferences it without a check.
CommandResult<std::string> message_todo_on_desktop(const DesktopContext& context, const CommandCall& call) {
    auto input = TRY(read_desktop_input<models::MessageTodoCommand>("message_todo", call.args()));
    return desktop_form(message_todo(*context.app, *context.db, *context.terminals, input));
}

// Unpacks the project id so that a function taking a bare id fits desktop_store_input. An empty
// optional reaches the window as null, which is a success and not an error.
CommandResult<std::optional<project_git::ProjectGitRepositorySummary>> git_repository(core::AppDb& db,
                                                                        const models::ProjectGitRepositoryCommand& input) {
    return project_git::get_project_git_repository(db, input.project_id);
}

// The same unpacking for a half that also takes the application, so that it fits
// desktop_with_input.
CommandResult<project_git::ProjectGitRepositorySummary> push_git_repository(AppHandle& app, core::AppDb& db,
                                                               const models::ProjectGitRepositoryCommand& input) {
    return project_git::push_project_git_repository(app, db, input.project_id);
}

// Needs neither context nor arguments; its result still goes through desktop_form so errors and
// values take the usual shape.
CommandResult<std::string> list_github_owners_on_desktop(const DesktopContext&, const CommandCall&) {
    return desktop_form(project_git::list_project_github_owners());
}

// The remote mode's halves. They run on the desktop only: the task server is what they reach.
CommandResult<RemoteMode*> remote_mode(const DesktopContext& context) {
    // The remote commands fetch the pointer through this test, so a context without remote mode
    // gives an error text instead of a null dereference.
    if (context.remote == nullptr) return std::unexpected(CommandError("remote connections are not available here"));
    return context.remote;
}

CommandResult<std::string> start_remote_tunnel_on_desktop(const DesktopContext& context, const CommandCall& call) {
    auto input = TRY(read_desktop_input<models::StartRemoteTunnelCommand>("start_remote_tunnel", call.args()));
    // Comes after the record has been read, so a malformed call is reported as such even where
    // remote mode is absent.
    auto* remote = TRY(remote_mode(context));
    return desktop_form(remote->start_remote_tunnel(input));
}

// Takes no record, so the presence of remote mode is the only thing checked before the tunnel is
// stopped.
CommandResult<std::string> stop_remote_tunnel_on_desktop(const DesktopContext& context, const CommandCall&) {
    auto* remote = TRY(remote_mode(context));
    return desktop_form(remote->stop_remote_tunnel());
}

// The server's data travels on as it came (its keys sorted), like every remote answer.
CommandResult<std::string> remote_invoke_on_desktop(const DesktopContext& context, const CommandCall& call) {
    auto input = TRY(read_desktop_input<models::RemoteInvokeCommand>("remote_invoke", call.args()));
    auto* remote = TRY(remote_mode(context));
    // A failure leaves here with its own text, so the line below handles successful data only and
    // needs no desktop_form.
    auto data = TRY(remote->remote_invoke(input));
    return base::dump_compact(data);
}

// The terminal I/O commands take what the handler decoded (an id, an owner, a size) or the raw
// body and its headers, and reach the registry directly.
CommandResult<pty::PtyState*> terminal_registry(const DesktopContext& context) {
    // Gives each terminal command one shared test for the registry. A pointer that gets past TRY
    // in the callers is therefore never null.
    if (context.pty == nullptr) return std::unexpected(CommandError("terminal registry is not available"));
    return context.pty;
}

// Chosen by overload for operations that report only success or failure. The registry's error is
// wrapped in a CommandError, and success becomes the JSON literal null.
CommandResult<std::string> terminal_answer(pty::PtyResult<void> result) {
    if (!result) return std::unexpected(CommandError(std::move(result.error())));
    return std::string("null");
}

// The overload for results with content: the scrollback is written through its own to_json in
// compact form.
CommandResult<std::string> terminal_answer(pty::PtyResult<pty::PtyScrollback> result) {
    if (!result) return std::unexpected(CommandError(std::move(result.error())));
    return base::dump_compact(result->to_json());
}

// Builds the registry's request from the call without reading any JSON arguments. Both the raw
// marker and the body are passed along, and pty_write works out the input from them.
CommandResult<std::string> pty_write_on_desktop(const DesktopContext& context, const CommandCall& call) {
    auto* registry = TRY(terminal_registry(context));
    pty::PtyWriteRequest request;
    request.raw_body = call.raw;
    request.body = call.body;
    // Headers are optional in a call. Without them the request keeps its default-constructed
    // headers, and pty_write decides what that means.
    if (call.headers != nullptr) request.headers = *call.headers;
    return terminal_answer(pty::pty_write(*registry, request));
}

// The id and owner are taken as the handler left them in the call. Nothing here can tell an
// omitted value from a default one, so checking them belongs to the handler.
CommandResult<std::string> pty_claim_input_on_desktop(const DesktopContext& context, const CommandCall& call) {
    auto* registry = TRY(terminal_registry(context));
    return terminal_answer(pty::pty_claim_input(*registry, call.id, call.owner));
}

// Passes the same pair of id and owner as the claim, so the registry can compare the two.
CommandResult<std::string> pty_release_input_on_desktop(const DesktopContext& context, const CommandCall& call) {
    auto* registry = TRY(terminal_registry(context));
    return terminal_answer(pty::pty_release_input(*registry, call.id, call.owner));
}

// Columns come before rows, in the call, in pty_resize and in the row's parameter list; keep that
// order when changing any of them.
CommandResult<std::string> pty_resize_on_desktop(const DesktopContext& context, const CommandCall& call) {
    auto* registry = TRY(terminal_registry(context));
    return terminal_answer(pty::pty_resize(*registry, call.id, call.cols, call.rows));
}

// Shares the null answer of the other operations. Its row is marked kAsync, so this can run on a
// thread other than the window's.
CommandResult<std::string> pty_close_on_desktop(const DesktopContext& context, const CommandCall& call) {
    auto* registry = TRY(terminal_registry(context));
    return terminal_answer(pty::pty_close(*registry, call.id));
}

// The only terminal command here that answers with content, which selects the second
// terminal_answer overload.
CommandResult<std::string> pty_scrollback_on_desktop(const DesktopContext& context, const CommandCall& call) {
    auto* registry = TRY(terminal_registry(context));
    return terminal_answer(pty::pty_scrollback(*registry, call.id));
}

using P = Param;
// Gives the bare flag a name, so that a row reads as kAsync where it would otherwise show an
// unexplained true.
constexpr bool kAsync = true;
// The parameters of the commands that start terminals: application, store, registry, record.
constexpr Params kWithTerminals{P::App, P::Store, P::Terminals, P::Input};

// A full row lists name, store half, desktop half, thread flag and parameters, in that order.
// Trailing fields may be left out and then take the descriptor's defaults. Names should stay
// unique, since find_command returns the first match and a second row of the same name would never
// be reached through it. The array is a constant with static lifetime, so pointers and spans into
// it stay valid.
constexpr auto kTable = std::to_array<CommandDescriptor>({
    // Snapshot, settings and layout.
    {"app_snapshot", &app_snapshot_in_db, &app_snapshot_on_desktop, kAsync, {P::Store}},
    {"app_settings", &store_without_args<&load_app_settings_from_db>, &app_settings_on_desktop, false, {P::Store}},
    {"update_app_settings", &store_with_input<"update_app_settings", models::UpdateAppSettingsCommand,
                                             &update_app_settings_in_db>,
     &update_app_settings_on_desktop, false, {P::App, P::Store, P::Mcp, P::Input}},
    {"regenerate_mcp_token", &store_without_args<&regenerate_mcp_token_in_db>,
     &desktop_without_args<&regenerate_mcp_token>, false, {P::App, P::Store}},
    served<"set_task_list_width", models::SetTaskListWidthCommand, &set_task_list_width_in_db,
           &set_task_list_width>(),
    served<"set_task_detail_description_width", models::SetTaskDetailDescriptionWidthCommand,
           &set_task_detail_description_width_in_db, &set_task_detail_description_width>(),
    served<"set_task_details_rail_hidden", models::SetTaskDetailsRailHiddenCommand,
           &set_task_details_rail_hidden_in_db, &set_task_details_rail_hidden>(),
    served<"set_markdown_toc_width", models::SetMarkdownTocWidthCommand, &set_markdown_toc_width_in_db,
           &set_markdown_toc_width>(),
    served<"set_markdown_toc_hidden", models::SetMarkdownTocHiddenCommand, &set_markdown_toc_hidden_in_db,
           &set_markdown_toc_hidden>(),
    served<"set_markdown_editor_mode", models::SetMarkdownEditorModeCommand, &set_markdown_editor_mode_in_db,
           &set_markdown_editor_mode>(),
    {"append_slowdown_profile_records", nullptr,
     &desktop_app_input<"append_slowdown_profile_records", models::AppendSlowdownProfileRecordsCommand,
                        &append_slowdown_profile_records>,
     false, {P::App, P::Input}},

    // Tasks. A task created without a title keeps its local placeholder on the task server: it
    // starts no title generation.
    {"create_todo",
     &store_with_input<"create_todo", models::CreateTodoCommand, &task_titles::create_todo_in_db>,
     &create_todo_on_desktop},
    served<"create_subtask", models::CreateSubtaskCommand, &create_subtask_in_db, &create_subtask>(),
    desktop_only<"delete_todo", models::DeleteTodoCommand, &delete_todo>(),
    desktop_only<"delete_todos", models::DeleteTodosCommand, &bulk_todos::delete_todos>(),
    served<"update_todo_state", models::UpdateTodoStateCommand, &update_todo_state_in_db, &update_todo_state>(),
    served<"update_todos_state", models::UpdateTodosStateCommand, &bulk_todos::update_todos_state_in_db,
           &bulk_todos::update_todos_state>(),
    served<"update_todo_title", models::UpdateTodoTitleCommand, &update_todo_title_in_db, &update_todo_title>(),
    {"generate_todo_title", nullptr, &generate_todo_title_on_desktop},
    served<"update_todo_description", models::UpdateTodoDescriptionCommand, &update_todo_description_in_db,
           &update_todo_description>(),
    served<"update_todo_journal", models::UpdateTodoJournalCommand, &update_todo_journal_in_db,
           &update_todo_journal>(),
    served<"update_todo_priority", models::UpdateTodoPriorityCommand, &update_todo_priority_in_db,
           &update_todo_priority>(),
    served<"update_todo_deadline", models::UpdateTodoDeadlineCommand, &update_todo_deadline_in_db,
           &update_todo_deadline>(),
    served<"set_todo_starred", models::SetTodoStarredCommand, &set_todo_starred_in_db, &set_todo_starred>(),
    served<"set_todo_tags", models::SetTodoTagsCommand, &set_todo_tags_in_db, &set_todo_tags>(),
    served<"update_todo_context_project", models::UpdateTodoContextProjectCommand,
           &update_todo_context_project_in_db, &update_todo_context_project>(),
    served<"record_prompt_copied", models::RecordPromptCopiedCommand, &record_prompt_copied_in_db,
           &record_prompt_copied>(),
    served<"update_todo_artifact", models::UpdateTodoArtifactCommand, &update_todo_artifact_in_db,
           &todo_artifacts::update_todo_artifact>(),
    desktop_only<"open_todo_artifact", models::OpenTodoArtifactCommand, &todo_artifacts::open_todo_artifact>(),
    desktop_only<"set_todo_toc_visibility", models::SetTodoTocVisibilityCommand,
                 &todo_panels::set_todo_toc_visibility>(),
    desktop_only<"set_todo_panel_visibility", models::SetTodoPanelVisibilityCommand,
                 &todo_panels::set_todo_panel_visibility>(),
    desktop_only<"link_todo", models::LinkTodoCommand, &link_todo>(),
    served<"reorder_todo", models::ReorderTodoCommand, &reorder_todo_in_db, &reorder_todo>(),
    served<"add_todo_dependency", models::AddTodoDependencyCommand, &add_todo_dependency_in_db,
           &add_todo_dependency>(),
    served<"remove_todo_dependency", models::RemoveTodoDependencyCommand, &remove_todo_dependency_in_db,
           &remove_todo_dependency>(),
    desktop_only<"save_editor_image", models::SaveEditorImageCommand, &save_editor_image>(),

    // Execution terminals, external terminals and agent sessions.
    {"open_external_terminal", nullptr,
     &desktop_context_input<"open_external_terminal", models::OpenExternalTerminalCommand,
                            &open_external_terminal_on_desktop>,
     false, kWithTerminals},
    {"start_execution_terminal", nullptr,
     &desktop_context_input<"start_execution_terminal", models::StartExecutionTerminalCommand,
                            &start_execution_terminal_on_desktop>,
     kAsync, kWithTerminals},
    {"close_execution_terminal", nullptr,
     &desktop_context_input<"close_execution_terminal", models::CloseExecutionTerminalCommand,
                            &close_execution_terminal_on_desktop>,
     kAsync, kWithTerminals},
    {"rename_execution_terminal", nullptr,
     &desktop_context_input<"rename_execution_terminal", models::RenameExecutionTerminalCommand,
                            &rename_execution_terminal_on_desktop>},
    {"start_agent_session", nullptr,
     &desktop_context_input<"start_agent_session", models::StartAgentSessionCommand,
                            &start_agent_session_on_desktop>,
     false, kWithTerminals},
    {"stop_agent_session", nullptr,
     &desktop_context_input<"stop_agent_session", models::StopAgentSessionCommand, &stop_agent_session_on_desktop>,
     false, kWithTerminals},

    // Messages and time.
    {"message_todo", &store_with_input<"message_todo", models::MessageTodoCommand, &message_todo_in_db>,
     &message_todo_on_desktop, false, kWithTerminals},
    served<"delete_message", models::DeleteMessageCommand, &delete_message_in_db, &delete_message>(),
    served<"clear_todo_messages", models::ClearTodoMessagesCommand, &clear_todo_messages_in_db,
           &clear_todo_messages>(),
    served<"mark_todo_messages_read", models::MarkTodoMessagesReadCommand, &messages::mark_todo_messages_read_in_db,
           &messages::mark_todo_messages_read>(),
    served<"start_timer", models::StartTimerCommand, &start_timer_in_db, &start_timer>(),
    {"stop_timer", &store_without_args<&stop_timer_in_db>, &desktop_without_args<&stop_timer>, false, {P::App, P::Store}},
    served<"add_manual_time_log", models::AddManualTimeLogCommand, &add_manual_time_log_in_db,
           &add_manual_time_log>(),
    served<"delete_time_log", models::DeleteTimeLogCommand, &delete_time_log_in_db, &delete_time_log>(),
    served<"update_time_log_duration", models::UpdateTimeLogDurationCommand, &update_time_log_duration_in_db,
           &update_time_log_duration>(),

    // Projects.
    served<"create_project", models::CreateProjectCommand, &create_project_in_db, &create_project>(),
    served<"link_project", models::LinkProjectCommand, &link_project_in_db, &link_project>(),
    served<"unlink_project", models::UnlinkProjectCommand, &unlink_project_in_db, &unlink_project>(),
    served<"reorder_project_link", models::ReorderProjectLinkCommand, &reorder_project_link_in_db,
           &reorder_project_link>(),
    served<"record_project_use", models::RecordProjectUseCommand, &record_project_use_in_db,
           &record_project_use>(),
    served<"update_project_notes", models::UpdateProjectNotesCommand, &update_project_notes_in_db,
           &update_project_notes>(),
    served<"update_project_status", models::UpdateProjectStatusCommand, &update_project_status_in_db,
           &update_project_status>(),
    served<"update_project_settings", models::UpdateProjectSettingsCommand, &update_project_settings_in_db,
           &update_project_settings>(),
    served<"update_project_prompt_settings", models::UpdateProjectPromptSettingsCommand,
           &update_project_prompt_settings_in_db, &update_project_prompt_settings>(),
    desktop_only<"choose_project_background_image", models::ProjectBackgroundImageCommand,
                 &project_backgrounds::choose_project_background_image, true>(),
    desktop_only<"clear_project_background_image", models::ProjectBackgroundImageCommand,
                 &project_backgrounds::clear_project_background_image>(),

    // Git, GitHub, files and working folders.
    {"get_project_git_repository", nullptr,
     &desktop_store_input<"get_project_git_repository", models::ProjectGitRepositoryCommand,
                          &git_repository>,
     false, {P::Store, P::Input}},
    // Runs gh twice over the network; the page asks for it at every start.
    {"list_project_github_owners", nullptr, &list_github_owners_on_desktop, kAsync, {}},
    desktop_only<"push_project_git_repository", models::ProjectGitRepositoryCommand, &push_git_repository, true>(),
    desktop_only<"connect_project_github_repository", models::ConnectProjectGitHubRepositoryCommand,
                 &project_git::connect_project_github_repository, true>(),
    {"get_working_directory", nullptr,
     &desktop_input_only<"get_working_directory", models::WorkingDirectoryCommand,
                         &working_directories::working_directory_status>,
     false, {P::Input}},
    {"create_working_directory", nullptr,
     &desktop_input_only<"create_working_directory", models::WorkingDirectoryCommand,
                         &working_directories::create_working_directory>,
     false, {P::Input}},
    {"choose_working_directory", nullptr,
     &desktop_app_input<"choose_working_directory", models::ChooseWorkingDirectoryCommand,
                        &working_directories::choose_working_directory>,
     kAsync, {P::App, P::Input}},
    {"open_file_path", nullptr,
     &desktop_app_input<"open_file_path", models::OpenFilePathCommand, &file_paths::open_file_path>, false,
     {P::App, P::Input}},

    // Project actions and task worktrees.
    {"list_project_actions", nullptr,
     &desktop_store_input<"list_project_actions", models::ListProjectActionsCommand, &list_project_actions_in_db>,
     false, {P::Store, P::Input}},
    desktop_only<"create_project_action", models::CreateProjectActionCommand,
                 &project_actions::create_project_action>(),
    desktop_only<"delete_project_action", models::ProjectActionFileCommand,
                 &project_actions::delete_project_action>(),
    desktop_only<"open_project_action", models::ProjectActionFileCommand, &project_actions::open_project_action>(),
    desktop_only<"open_project_folder", models::ProjectActionsDirectoryCommand,
                 &project_actions::open_project_folder>(),
    {"get_project_actions_directory", nullptr,
     &desktop_store_input<"get_project_actions_directory", models::ProjectActionsDirectoryCommand,
                          &get_project_actions_directory_from_db>,
     false, {P::Store, P::Input}},
    desktop_only<"open_project_actions_directory", models::ProjectActionsDirectoryCommand,
                 &project_actions::open_project_actions_directory>(),
    desktop_only<"create_project_actions_directory", models::ProjectActionsDirectoryCommand,
                 &project_actions::create_project_actions_directory>(),
    {"run_project_action", nullptr,
     &desktop_with_terminals<"run_project_action", models::RunProjectActionCommand,
                             &project_actions::run_project_action>,
     false, kWithTerminals},
    desktop_only<"enable_todo_worktree", models::EnableTodoWorktreeCommand, &worktrees::enable_todo_worktree>(),
    desktop_only<"delete_todo_worktree", models::DeleteTodoWorktreeCommand, &worktrees::delete_todo_worktree>(),
    desktop_only<"open_todo_worktree_folder", models::TodoWorktreeCommand, &worktrees::open_todo_worktree_folder>(),
    {"todo_worktree_status", nullptr,
     &desktop_store_input<"todo_worktree_status", models::TodoWorktreeCommand, &todo_worktree_status_in_db>, false,
     {P::Store, P::Input}},
    {"suggest_todo_worktree_name", nullptr,
     &desktop_store_input<"suggest_todo_worktree_name", models::SuggestTodoWorktreeNameCommand,
                          &suggest_todo_worktree_name_in_db>,
     false, {P::Store, P::Input}},
    {"open_todo_worktree_diff", nullptr,
     &desktop_with_terminals<"open_todo_worktree_diff", models::TodoWorktreeCommand,
                             &worktrees::open_todo_worktree_diff>,
     false, kWithTerminals},
    {"commit_and_merge_todo_worktree", nullptr,
     &desktop_with_terminals<"commit_and_merge_todo_worktree", models::TodoWorktreeCommand,
                             &worktrees::commit_and_merge_todo_worktree>,
     false, kWithTerminals},

    // Remote mode. Starting waits for ssh to log in and a remote command for the task server,
    // so neither may hold the window's thread.
    {"start_remote_tunnel", nullptr, &start_remote_tunnel_on_desktop, kAsync, {P::TunnelAsState, P::Input}},
    {"stop_remote_tunnel", nullptr, &stop_remote_tunnel_on_desktop, false, {P::TunnelAsState}},
    {"remote_invoke", nullptr, &remote_invoke_on_desktop, kAsync, {P::Input}},

    // Terminal input, size and output. The window's typing waits at most the registry's write
    // limit; closing and reading the scrollback may take longer and run off the window's thread.
    {"pty_write", nullptr, &pty_write_on_desktop, false, {P::TerminalsAsState, P::Raw}},
    {"pty_claim_input", nullptr, &pty_claim_input_on_desktop, false, {P::TerminalsAsState, P::Id, P::Owner}},
    {"pty_release_input", nullptr, &pty_release_input_on_desktop, false, {P::TerminalsAsState, P::Id, P::Owner}},
    {"pty_resize", nullptr, &pty_resize_on_desktop, false, {P::TerminalsAsState, P::Id, P::Cols, P::Rows}},
    {"pty_close", nullptr, &pty_close_on_desktop, kAsync, {P::TerminalsAsState, P::Id}},
    {"pty_scrollback", nullptr, &pty_scrollback_on_desktop, kAsync, {P::TerminalsAsState, P::Id}},
});

// Reads a whole number that fits a signed 64-bit integer and gives nothing for anything else: a
// missing key, a string such as "7", a fraction, null or a number that is too large. The caller
// cannot tell these cases apart.
std::optional<std::int64_t> as_int64(const base::Json& args, const char* key) {
    const auto it = args.find(key);
    if (it == args.end()) return std::nullopt;
    // An unsigned number also counts as an integer, so it is excluded here and range-checked
    // below. A value of -5 is taken by this line.
    if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        // Compared as unsigned before the cast, so a large value cannot wrap to a negative id:
        // 9223372036854775807 passes, while 9223372036854775808 falls through to nothing.
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(value);
        }
    }
    return std::nullopt;
}

}  // namespace

// Gives the key under which a parameter is known to callers. The mapping cannot be reversed,
// because several parameters share one key.
std::string_view param_key(Param param) {
    switch (param) {
        case Param::App: return "app";
        // These three differ in what the handler supplies but share the key "state", so a text
        // built from the key does not show which one was meant.
        case Param::Store:
        case Param::TerminalsAsState:
        case Param::TunnelAsState: return "state";
        case Param::Terminals: return "pty";
        case Param::Mcp: return "mcp";
        case Param::Input: return "input";
        case Param::Id: return "id";
        case Param::Owner: return "owner";
        case Param::Cols: return "cols";
        case Param::Rows: return "rows";
        case Param::Raw: return "request";
    }
    // Reached only by a value without a case above. A new parameter needs its case there, or its
    // key comes out empty.
    return "";
}

// Lets readers use the arguments without testing the pointer. A call without JSON gives a JSON
// null, which the record readers then judge like any other input.
const base::Json& CommandCall::args() const {
    // Static, because the function returns a reference; a local object would be gone by the time
    // the caller used it.
    static const base::Json kNothing;
    return json != nullptr ? *json : kNothing;
}

std::span<const CommandDescriptor> command_table() { return kTable; }

// Compares names exactly, case included, in a scan from the first row. The pointer leads into the
// constant table, so callers may keep it and must not free it; an unknown name gives null.
const CommandDescriptor* find_command(std::string_view name) {
    for (const auto& row : kTable) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

// For a fault in one named parameter: the key comes first in the text, then the command, then the
// reason. The arguments are passed in a different order, command before key, and all three are
// string views that a swap would not make fail to compile.
std::string invalid_key_text(std::string_view name, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(name) + "`: " + std::string(reason);
}

// For a fault in the arguments as a whole, without naming a key. With stop_timer and "expected an
// object" it gives: invalid args for stop_timer: expected an object.
std::string invalid_args_text(std::string_view name, std::string_view description) {
    return "invalid args for " + std::string(name) + ": " + std::string(description);
}

// Picks out the record that a command's reader parses. The result is a copy, so it does not depend
// on the arguments staying alive.
base::Json input_value(const base::Json& args) {
    // Arguments that are no object, such as a list or null, count as having no input and raise no
    // error here.
    if (!args.is_object()) return nullptr;
    const auto it = args.find("input");
    // A missing key and an explicit null give the same result, so whoever reads the record cannot
    // distinguish them.
    return it == args.end() ? base::Json(nullptr) : *it;
}

SnapshotSelection snapshot_selection(const base::Json& args) {
    if (!args.is_object()) return {};
    return {as_int64(args, "projectId"), as_int64(args, "todoId")};
}

// Takes the snapshot over and keeps it behind a shared pointer to const, so it cannot be changed
// through the answer. value_ stays empty until value() is called, and the members below rely on at
// least one of the two being set.
StoreAnswer::StoreAnswer(core::SnapshotAnswer snapshot)
    : snapshot_(std::make_shared<const core::SnapshotAnswer>(std::move(snapshot))) {}
// Moving empties snapshot_ in the source, so an answer that has been moved from may have nothing
// left to write and should not be read again.
StoreAnswer::StoreAnswer(StoreAnswer&&) noexcept = default;
StoreAnswer& StoreAnswer::operator=(StoreAnswer&&) noexcept = default;
StoreAnswer::~StoreAnswer() = default;

// Appends to what the caller already has in the string, so an answer can be placed inside a larger
// text without an extra copy.
void StoreAnswer::append_text(std::string& out) const {
    // The snapshot is preferred even when value() has filled value_ in the meantime. It writes its
    // own key-sorted text, matching the sorted keys of the dynamic form, and needs no JSON tree.
    // Without a snapshot value_ must be set.
    if (snapshot_)
        snapshot_->append_sorted_text(out);
    else
        out += base::dump_compact(*value_);
}

// Convenience for callers that want the answer alone; it starts from an empty string and leaves
// the choice of form to append_text.
std::string StoreAnswer::text() const {
    std::string out;
    append_text(out);
    return out;
}

// Builds the JSON tree of a snapshot at the first call and keeps it, so later calls return the
// same object. The reference stays good only as long as this answer does.
const base::Json& StoreAnswer::value() const {
    // Runs only for an answer made from a snapshot, since one made from JSON has value_ from the
    // start. The snapshot is kept afterwards, and append_text goes on using it. This fills a
    // member inside a const method without a lock, so threads that share one answer have to
    // coordinate the first call.
    if (!value_) value_ = core::json_value(snapshot_->records());
    return *value_;
}

}  // namespace commands
