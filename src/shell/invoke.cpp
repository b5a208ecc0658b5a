#include "shell/invoke.h"

#include <algorithm>
#include <initializer_list>
#include <limits>

#include "commands/command_table.h"

namespace shell {
namespace {

using commands::invalid_key_text;

using P = Param;

constexpr CommandSpec command(std::string_view name, std::initializer_list<Param> params, bool asynchronous = false) {
    CommandSpec launch;
    launch.name = name;
    for (const auto param : params) launch.param_slots[launch.param_count++] = param;
    launch.asynchronous = asynchronous;
    return launch;
}

constexpr bool kAsync = true;
// The shape most commands share: application, store, argument record.
constexpr std::initializer_list<Param> kASI = {P::App, P::Store, P::Input};
// A terminal-starting command: application, store, terminal registry, argument record.
constexpr std::initializer_list<Param> kASTI = {P::App, P::Store, P::Terminals, P::Input};

const std::array kCatalogue = {
    // Snapshot, settings and layout.
    command("app_snapshot", {P::Store}, kAsync),
    command("app_settings", {P::Store}),
    command("update_app_settings", {P::App, P::Store, P::Mcp, P::Input}),
    command("regenerate_mcp_token", {P::App, P::Store}),
    command("set_task_list_width", kASI),
    command("set_task_detail_description_width", kASI),
    command("set_task_details_rail_hidden", kASI),
    command("set_markdown_toc_width", kASI),
    command("set_markdown_toc_hidden", kASI),
    command("set_markdown_editor_mode", kASI),
    command("append_slowdown_profile_records", {P::App, P::Input}),
    // Tasks.
    command("create_todo", kASI),
    command("create_subtask", kASI),
    command("delete_todo", kASI),
    command("delete_todos", kASI),
    command("update_todo_state", kASI),
    command("update_todos_state", kASI),
    command("update_todo_title", kASI),
    command("generate_todo_title", kASI),
    command("update_todo_description", kASI),
    command("update_todo_journal", kASI),
    command("update_todo_priority", kASI),
    command("update_todo_deadline", kASI),
    command("set_todo_starred", kASI),
    command("set_todo_tags", kASI),
    command("update_todo_context_project", kASI),
    command("record_prompt_copied", kASI),
    command("update_todo_artifact", kASI),
    command("open_todo_artifact", kASI),
    command("set_todo_toc_visibility", kASI),
    command("set_todo_panel_visibility", kASI),
    command("link_todo", kASI),
    command("reorder_todo", kASI),
    command("add_todo_dependency", kASI),
    command("remove_todo_dependency", kASI),
    command("save_editor_image", kASI),
    // Messages and time.
    command("message_todo", kASTI),
    command("delete_message", kASI),
    command("clear_todo_messages", kASI),
    command("mark_todo_messages_read", kASI),
    command("start_timer", kASI),
    command("stop_timer", {P::App, P::Store}),
    command("add_manual_time_log", kASI),
    command("delete_time_log", kASI),
    command("update_time_log_duration", kASI),
    // Projects.
    command("create_project", kASI),
    command("link_project", kASI),
    command("unlink_project", kASI),
    command("reorder_project_link", kASI),
    command("record_project_use", kASI),
    command("update_project_notes", kASI),
    command("update_project_status", kASI),
    command("update_project_settings", kASI),
    command("update_project_prompt_settings", kASI),
    command("choose_project_background_image", kASI, kAsync),
    command("clear_project_background_image", kASI),
    // Git, GitHub, files and working folders.
    command("get_project_git_repository", {P::Store, P::Input}),
    // Runs gh twice over the network; the page asks for it at every start.
    command("list_project_github_owners", {}, kAsync),
    // A push or a repository's creation waits on the network for as long as it takes.
    command("push_project_git_repository", kASI, kAsync),
    command("connect_project_github_repository", kASI, kAsync),
    command("get_working_directory", {P::Input}),
    command("create_working_directory", {P::Input}),
    command("choose_working_directory", {P::App, P::Input}, kAsync),
    command("open_file_path", {P::App, P::Input}),
    // Terminal and agent sessions.
    command("pty_write", {P::TerminalsAsState, P::Raw}),
    command("pty_claim_input", {P::TerminalsAsState, P::Id, P::Owner}),
    command("pty_release_input", {P::TerminalsAsState, P::Id, P::Owner}),
    command("pty_resize", {P::TerminalsAsState, P::Id, P::Cols, P::Rows}),
    command("pty_close", {P::TerminalsAsState, P::Id}, kAsync),
    command("pty_scrollback", {P::TerminalsAsState, P::Id}, kAsync),
    command("open_external_terminal", kASTI),
    command("start_execution_terminal", kASTI, kAsync),
    command("close_execution_terminal", kASTI, kAsync),
    command("rename_execution_terminal", kASI),
    command("start_agent_session", kASTI),
    command("stop_agent_session", kASTI),
    // Project actions and worktrees.
    command("list_project_actions", {P::Store, P::Input}),
    command("create_project_action", kASI),
    command("delete_project_action", kASI),
    command("open_project_action", kASI),
    command("open_project_folder", kASI),
    command("get_project_actions_directory", {P::Store, P::Input}),
    command("open_project_actions_directory", kASI),
    command("create_project_actions_directory", kASI),
    command("run_project_action", kASTI),
    command("enable_todo_worktree", kASI),
    command("delete_todo_worktree", kASI),
    command("open_todo_worktree_folder", kASI),
    command("todo_worktree_status", {P::Store, P::Input}),
    command("suggest_todo_worktree_name", {P::Store, P::Input}),
    command("open_todo_worktree_diff", kASTI),
    command("commit_and_merge_todo_worktree", kASTI),
    // Remote task server.
    // Starting waits for ssh's login and a remote command for the server: neither may hold
    // the UI thread.
    command("start_remote_tunnel", {P::TunnelAsState, P::Input}, kAsync),
    command("stop_remote_tunnel", {P::TunnelAsState}),
    command("remote_invoke", {P::Input}, kAsync),
};

std::ptrdiff_t catalogue_index(std::string_view name) {
    const auto it = std::ranges::find(kCatalogue, name, &CommandSpec::name);
    return it == kCatalogue.end() ? -1 : it - kCatalogue.begin();
}

bool shared_present(const SharedObjects& shared, Param param) {
    switch (param) {
        case P::Store: return shared.desktop.db != nullptr;
        case P::TerminalsAsState:
        case P::Terminals: return shared.desktop.pty != nullptr;
        case P::TunnelAsState: return shared.tunnel != nullptr;
        case P::Mcp: return shared.desktop.mcp != nullptr;
        default: return true;
    }
}

bool is_named_argument(Param param) {
    return param == P::Input || param == P::Id || param == P::Owner || param == P::Cols || param == P::Rows;
}

// Takes the parameters in order; the first that cannot be taken answers for the command.
std::expected<CommandArgs, std::string> take_params(const CommandSpec& launch, const SharedObjects& shared,
                                                    const Invocation& invocation) {
    CommandArgs args;
    args.invocation = &invocation;
    for (const auto param : launch.params()) {
        const auto key = param_key(param);
        if (!shared_present(shared, param)) return std::unexpected(not_registered_text(launch.name, key));
        if (!is_named_argument(param)) continue;
        if (invocation.raw) return std::unexpected(bytes_payload_text(launch.name, key));
        const auto& payload = invocation.json;
        const auto member = payload.is_object() ? payload.find(std::string(key)) : payload.end();
        if (!payload.is_object() || member == payload.end()) {
            return std::unexpected(missing_key_text(launch.name, key));
        }
        switch (param) {
            case P::Input: args.input = &*member; break;
            case P::Id: {
                auto id = decode_id(*member);
                if (!id) return std::unexpected(invalid_key_text(launch.name, key, id.error()));
                args.id = *id;
                break;
            }
            case P::Owner:
                if (!member->is_string()) {
                    return std::unexpected(invalid_key_text(launch.name, key, "invalid type: expected a string"));
                }
                args.owner = member->get<std::string>();
                break;
            case P::Cols:
            case P::Rows: {
                auto size = decode_u16(*member);
                if (!size) return std::unexpected(invalid_key_text(launch.name, key, size.error()));
                (param == P::Cols ? args.cols : args.rows) = *size;
                break;
            }
            default: break;
        }
    }
    return args;
}

std::string S(std::string_view text) {
    return std::string(text);
}

// What a refused value was, as the decoders' texts name it.
std::string json_kind(const base::Json& value) {
    if (value.is_number_float()) return "floating point `" + value.dump() + "`";
    if (value.is_string()) return "string " + value.dump();
    return value.type_name();
}

}  // namespace

std::string_view param_key(Param param) {
    switch (param) {
        case P::App: return "app";
        case P::Store:
        case P::TerminalsAsState:
        case P::TunnelAsState: return "state";
        case P::Terminals: return "pty";
        case P::Mcp: return "mcp";
        case P::Input: return "input";
        case P::Id: return "id";
        case P::Owner: return "owner";
        case P::Cols: return "cols";
        case P::Rows: return "rows";
        case P::Raw: return "request";
    }
    return "";
}

std::span<const CommandSpec> command_catalogue() {
    return kCatalogue;
}

const CommandSpec* find_command(std::string_view name) {
    const auto index = catalogue_index(name);
    return index < 0 ? nullptr : &kCatalogue[static_cast<std::size_t>(index)];
}

InvokeTable::InvokeTable() : runners_(kCatalogue.size()) {}

bool InvokeTable::set(std::string_view name, Runner runner) {
    const auto index = catalogue_index(name);
    if (index < 0) return false;
    runners_[static_cast<std::size_t>(index)] = std::move(runner);
    return true;
}

const Runner* InvokeTable::runner(std::string_view name) const {
    const auto index = catalogue_index(name);
    if (index < 0) return nullptr;
    const auto& runner = runners_[static_cast<std::size_t>(index)];
    return runner ? &runner : nullptr;
}

std::optional<Answer> dispatch(const InvokeTable& table, SharedObjects& shared, const Invocation& invocation) {
    const auto* launch = find_command(invocation.command);
    if (launch == nullptr) return std::nullopt;
    const auto* runner = table.runner(launch->name);
    if (runner == nullptr) return Answer(std::unexpected(not_available_text(launch->name)));
    auto args = take_params(*launch, shared, invocation);
    if (!args) return Answer(std::unexpected(std::move(args.error())));
    return (*runner)(shared, *args);
}

std::string not_found_text(std::string_view command) {
    return "command " + S(command) + " not found";
}

std::string missing_key_text(std::string_view command, std::string_view key) {
    return "invalid args `" + S(key) + "` for command `" + S(command) + "`: command " + S(command) +
           " missing required key " + S(key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
    return invalid_key_text(command, key, "the call used a bytes payload, not a JSON object");
}

std::string not_registered_text(std::string_view command, std::string_view key) {
    return "state not registered for `" + S(key) + "` on command `" + S(command) + "`";
}

std::string not_available_text(std::string_view command) {
    return S(command) + " is not available in this build yet";
}

std::expected<std::int64_t, std::string> decode_id(const base::Json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected("invalid value: integer `" + std::to_string(number) + "`, expected i64");
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::unexpected("invalid type: " + json_kind(value) + ", expected i64");
}

std::expected<std::uint16_t, std::string> decode_u16(const base::Json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::numeric_limits<std::uint16_t>::max()) {
            return std::unexpected("invalid value: integer `" + std::to_string(number) + "`, expected u16");
        }
        return static_cast<std::uint16_t>(number);
    }
    if (value.is_number_integer()) {
        return std::unexpected("invalid value: integer `" + std::to_string(value.get<std::int64_t>()) + "`, expected u16");
    }
    return std::unexpected("invalid type: " + json_kind(value) + ", expected u16");
}

}  // namespace shell
