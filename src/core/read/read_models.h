#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/store/base_types.h"
#include "base/error.h"
#include "core/read/read_records.h"
#include "core/store/sqlite.h"
#include "core/tasks/todo_state.h"

namespace core {

// One task as the store's operations use it; never written as JSON.
struct Todo {
    std::int64_t id = 0;
    std::int64_t project_id = 0;
    std::int64_t seq = 0;
    std::string display_id;
    std::string title;
    std::string description_markdown;
    TodoState state = TodoState::ToDo;
    bool starred = false;
    std::optional<std::int64_t> parent_id;
    std::optional<std::string> worktree_name;
    std::optional<std::string> worktree_path;
    std::optional<std::int64_t> context_project_id;

    bool operator==(const Todo&) const = default;
};

// Reads of tasks, sessions, terminals and messages. Every function takes the connection its
// caller has locked and only reads.
namespace read_models {

// The columns `todo_from_row` expects, in its order, for "SELECT <this> FROM todos".
inline constexpr std::string_view kTodoColumns =
    "id, project_id, seq, display_id, title, description_markdown, state, starred, parent_id, "
    "worktree_name, worktree_path, context_project_id";

// A stored state label that does not parse is a Database error carrying "unknown todo state: ".
Result<TodoState> state_from_column(std::string_view label);
Result<Todo> todo_from_row(const sql::Row& row);

// A missing task is `todo_not_found`.
Result<Todo> todo_by_id_locked(sql::Connection& conn, std::int64_t todo_id);

// One task's tags, by name.
Result<std::vector<std::string>> tags_for_todo(sql::Connection& conn, std::int64_t todo_id);

// Every task, ascending id, with every computed value; `events` is left empty. Reads each
// table once for all tasks, takes the current time once, and reads each artifact file.
Result<std::vector<TodoSummary>> todo_summaries(sql::Connection& conn, const std::filesystem::path& data_dir);

// Agent sessions of one project (0: every project), most recently updated first.
Result<std::vector<AgentSessionSummary>> agent_session_summaries(sql::Connection& conn, std::int64_t project_id);
// Every terminal, oldest first.
Result<std::vector<ExecutionTerminalSummary>> execution_terminal_summaries(sql::Connection& conn);

// The nine columns a message row carries, in order, for queries over "events e JOIN todos t"
// left-joined to "todo_message_reads r".
inline constexpr std::string_view kMessageColumns =
    "e.id, e.todo_id, e.actor_name, e.actor_type, e.created_at, e.message, e.conversation_id, e.link, "
    "COALESCE(r.last_read_event_id, 0)";

// The running agent sessions of one task (all tasks for nullopt), per task, most recently
// updated first: what decides where a person's message goes.
struct RunningSession {
    std::string id;
    std::string conversation_id;
    std::string provider;
};
using RunningSessions = std::unordered_map<std::int64_t, std::vector<RunningSession>>;
Result<RunningSessions> running_agent_sessions(sql::Connection& conn, std::optional<std::int64_t> todo_id);

MessageSummary message_summary_from_row(const sql::Row& row, const RunningSessions& sessions);
// "Sent to {provider} session" while a matching agent session runs, else
// "Pending for next session". Judged at reading time.
std::string message_delivery(const RunningSessions& sessions, std::int64_t todo_id,
                             std::optional<std::string_view> conversation_id);
// What waits for someone: messages of people that no running session takes, and unread
// messages of everyone else; oldest first.
Result<std::vector<MessageSummary>> snapshot_message_summaries(sql::Connection& conn);

}  // namespace read_models
}  // namespace core
