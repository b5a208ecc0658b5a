#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/worktrees/actions.h"
#include "core/sessions/agent_sessions.h"
#include "core/store/base_types.h"
#include "base/error.h"
#include "core/store/models.h"
#include "core/projects/project_links.h"
#include "core/read/read_models.h"
#include "core/projects/settings.h"
#include "core/read/snapshot.h"
#include "core/read/snapshot_answer.h"
#include "core/store/sqlite.h"
#include "core/tasks/time_tracking.h"
#include "core/tasks/todo_fields.h"
#include "core/worktrees/worktrees.h"

namespace core {

class AppDb;

// Tasks: creation, order and links, deletion, every field, time tracking, messages and artifacts.
// Part of `AppDb`: every method takes the store lock once for its whole run.
class TaskStore {
public:
    // Artifacts
    // Writes the file first, then the row and an "artifact_changed" event in one transaction.
    Unit update_todo_artifact(std::int64_t todo_id, std::string_view markdown, const Actor& actor);
    // Makes sure the task's artifact file exists so it can be opened; yields its path.
    Result<std::filesystem::path> ensure_todo_artifact_file(std::int64_t todo_id);
    // The task an artifact file belongs to; none on no match and on any failure.
    // None when no task of the project has that display id; a failed query is an error.
    Result<std::optional<std::int64_t>> todo_id_for_artifact(std::int64_t project_id, std::string_view display_id);

    // Tasks: creation, order, links, deletion
    // Places the new task at `position` among its siblings (clamped; appended when absent) and
    // shifts the rest. The parent must be a task of the same project.
    Result<Todo> create_todo_with_position(std::int64_t project_id, std::string_view title,
                                           std::string_view description_markdown,
                                           std::optional<std::int64_t> parent_id,
                                           std::optional<std::int64_t> position);
    // A child of `parent_todo_id` in the parent's project, after its existing children.
    Result<Todo> create_subtask(std::int64_t parent_todo_id, std::string_view title);
    // Moves a task among its siblings, under another parent or (with its whole subtree) into
    // another project; `new_index` is clamped to the target group.
    Unit reorder_todo_with_project(std::int64_t todo_id, std::optional<std::int64_t> new_project_id,
                                   std::optional<std::int64_t> new_parent_id, std::int64_t new_index);
    // Mounts a task under another task as a linked task.
    Unit link_todo_under_parent(std::int64_t source_todo_id, std::int64_t target_parent_todo_id,
                                std::optional<std::int64_t> position);
    // Lifts the task's children to its own parent, then deletes it; a missing task is no error.
    Unit delete_todo(std::int64_t todo_id);
    // All or nothing: a missing id anywhere undoes the whole batch.
    Unit delete_todos(std::span<const std::int64_t> todo_ids);

    // Task fields
    // Every write below but the dependencies and an unchanged context project moves
    // `updated_at` and records one event per change, in the same transaction.
    Unit update_todo_state(const UpdateTodoState& input);
    Unit update_todos_state(const UpdateTodosState& input);
    // With an expected title, writes only while the stored title still equals it; yields
    // whether the title was written.
    Result<bool> update_todo_title_guarded(std::int64_t todo_id, std::optional<std::string_view> expected_title,
                                           std::string_view title, const Actor& actor);
    Unit update_todo_description(std::int64_t todo_id, std::string_view markdown, const Actor& actor);
    Unit update_todo_journal(std::int64_t todo_id, std::string_view markdown, const Actor& actor);
    Unit update_todo_starred(std::int64_t todo_id, bool starred, const Actor& actor);
    Unit update_todo_deadline(std::int64_t todo_id, std::optional<std::string_view> deadline, const Actor& actor);
    Unit update_todo_priority(std::int64_t todo_id, std::string_view priority, const Actor& actor);
    // The task's own project counts as none; an unchanged value writes nothing.
    Unit update_todo_context_project(std::int64_t todo_id, std::optional<std::int64_t> context_project_id,
                                     const Actor& actor);
    Unit set_todo_tags(std::int64_t todo_id, const std::vector<std::string>& tags, const Actor& actor);
    // Recorded by the system actor; `updated_at` stays.
    Unit add_dependency(std::int64_t todo_id, std::int64_t depends_on_todo_id);
    Unit remove_dependency(std::int64_t todo_id, std::int64_t depends_on_todo_id);
    Unit record_prompt_copied(std::int64_t todo_id, const Actor& actor);
    // View flags: one autocommit write, no event, `updated_at` stays. They release the lock and
    // then return a fresh snapshot with the task selected.
    Result<SnapshotAnswer> set_todo_toc_visibility(std::int64_t todo_id, bool description_toc_hidden,
                                                bool artifact_toc_hidden);
    Result<SnapshotAnswer> set_todo_panel_visibility(std::int64_t todo_id, bool description_panel_hidden,
                                                  bool execution_panel_hidden);

    // Time tracking
    // One running timer for the whole store: starting one closes every open log first.
    Result<TimeLog> start_timer(std::int64_t todo_id);
    // The newest open log, closed now; nothing when no timer runs.
    Result<std::optional<TimeLog>> stop_running_timer();
    Result<TimeLog> add_manual_time_log(std::int64_t todo_id, std::int64_t duration_seconds);
    // Finished logs only; `started_at` stays and `ended_at` follows the new duration.
    Result<TimeLog> update_time_log_duration(std::int64_t time_log_id, std::int64_t duration_seconds);
    // Yields the task the log belonged to.
    Result<std::int64_t> delete_time_log(std::int64_t time_log_id);

    // Messages
    // Leaves a message (trimmed, required) and, with a state, changes the state in the same
    // transaction: "message_received", then "state_changed" and possibly "marked_done", each
    // carrying the message.
    Unit message_todo_with_state(std::int64_t todo_id, const Actor& actor, std::string_view message,
                                 std::optional<TodoState> state, std::optional<std::string_view> conversation_id,
                                 std::optional<std::string_view> link);
    // Every message row of the task goes, whatever its event type; the read marker stays.
    Unit clear_todo_messages(std::int64_t todo_id);
    // Yields the task the message belonged to.
    Result<std::int64_t> delete_message_event(std::int64_t event_id);
    Result<std::vector<MessageSummary>> todo_messages(std::int64_t todo_id);
    // Moves the read marker to the task's newest message (0 without messages).
    Unit mark_todo_messages_read(std::int64_t todo_id);
    // The task's latest session id for "omp", "codex" or "claude" (any case).
    Unit record_todo_provider_session_id(std::int64_t todo_id, std::string_view provider,
                                         std::string_view session_id);

protected:
    TaskStore() = default;
    ~TaskStore() = default;

private:
    AppDb& db();
};

}  // namespace core
