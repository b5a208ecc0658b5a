#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/store/base_types.h"
#include "base/error.h"
#include "base/json.h"
#include "core/store/models.h"
#include "core/store/sqlite.h"

namespace core {

// Every event type the store writes.
namespace event_types {
// These texts are stored data, kept in the event_type column. That column has no CHECK, so the
// database accepts a misspelt type without complaint. Changing a value here leaves the rows
// already written under the old text, and the migration rewrites only the state member inside the
// event JSON, not the type.
inline constexpr std::string_view kCreated = "created";
inline constexpr std::string_view kTodoLinked = "todo_linked";
inline constexpr std::string_view kStateChanged = "state_changed";
// Depends on both ends of the change: "To Do" to "Done" writes one such row, while "Done" to
// "Done" and "Done" to "To Do" write none.
inline constexpr std::string_view kMarkedDone = "marked_done";
inline constexpr std::string_view kMessageReceived = "message_received";
inline constexpr std::string_view kTitleChanged = "title_changed";
inline constexpr std::string_view kDescriptionChanged = "description_changed";
inline constexpr std::string_view kJournalChanged = "journal_changed";
inline constexpr std::string_view kStarredChanged = "starred_changed";
inline constexpr std::string_view kDeadlineChanged = "deadline_changed";
inline constexpr std::string_view kPriorityChanged = "priority_changed";
inline constexpr std::string_view kContextProjectChanged = "context_project_changed";
inline constexpr std::string_view kPromptCopied = "prompt_copied";
inline constexpr std::string_view kArtifactChanged = "artifact_changed";
inline constexpr std::string_view kTagAdded = "tag_added";
inline constexpr std::string_view kTagRemoved = "tag_removed";
inline constexpr std::string_view kDependencyAdded = "dependency_added";
inline constexpr std::string_view kDependencyRemoved = "dependency_removed";
inline constexpr std::string_view kTimerStarted = "timer_started";
inline constexpr std::string_view kTimerStopped = "timer_stopped";
inline constexpr std::string_view kTimeLogAdded = "time_log_added";
inline constexpr std::string_view kTimeLogUpdated = "time_log_updated";
inline constexpr std::string_view kTimeLogDeleted = "time_log_deleted";
inline constexpr std::string_view kActionRunStarted = "action_run_started";
inline constexpr std::string_view kAiSessionSpawned = "ai_session_spawned";
inline constexpr std::string_view kAiSessionStopped = "ai_session_stopped";
inline constexpr std::string_view kAiSessionExited = "ai_session_exited";
inline constexpr std::string_view kAiSessionProviderDiscovered = "ai_session_provider_discovered";
inline constexpr std::string_view kProviderSessionSaved = "provider_session_saved";
inline constexpr std::string_view kWorktreeCreated = "worktree_created";
inline constexpr std::string_view kWorktreeDeleted = "worktree_deleted";
inline constexpr std::string_view kWorktreeMerged = "worktree_merged";

}  // namespace event_types

// The text an event's before/after value is stored as: compact, keys in ascending byte order.
std::string event_json_text(const Json& value);

// Appends one event row, stamped now. Checks nothing: callers run it inside the transaction of
// the change it records, after the change's own statements, so a failure undoes both.
Unit insert_event_tx(sql::Connection& conn, std::int64_t todo_id, std::string_view event_type, const Actor& actor,
                     std::optional<std::string_view> conversation_id, const Json& before, const Json& after,
                     std::optional<std::string_view> message, std::optional<std::string_view> link);

// Writes "marked_done" when a state change enters Done from another state; nothing otherwise.
Unit insert_marked_done_event_if_needed(sql::Connection& conn, std::int64_t todo_id, const Actor& actor,
                                        std::optional<std::string_view> conversation_id,
                                        std::string_view previous_state, std::string_view new_state,
                                        std::optional<std::string_view> message,
                                        std::optional<std::string_view> link);

}  // namespace core
