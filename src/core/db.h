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

#include "core/actions.h"
#include "core/agent_sessions.h"
#include "core/base_types.h"
#include "base/error.h"
#include "core/models.h"
#include "core/project_links.h"
#include "core/read_models.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "core/sqlite.h"
#include "core/time_tracking.h"
#include "core/todo_fields.h"
#include "core/worktrees.h"

namespace core {

// The task store handle: one SQLite connection behind one mutex, and the folder of the file.
// Every public operation takes the mutex once for its whole run and hands the connection to
// `*_locked` helpers, which never lock. The mutex is not re-entrant: a public operation never
// calls another one while holding it.
class AppDb {
public:
    // Opens (creating the file, not its folder), migrates, then repairs the terminal and
    // agent-session rows a previous run of the program left behind.
    static Result<AppDb> open_path(const std::filesystem::path& path);
    // As `open_path` without the repair: the desktop application may be running meanwhile.
    static Result<AppDb> connect_path(const std::filesystem::path& path);

    AppDb(AppDb&&) noexcept = default;
    AppDb& operator=(AppDb&&) noexcept = default;
    AppDb(const AppDb&) = delete;
    AppDb& operator=(const AppDb&) = delete;
    ~AppDb() = default;

    // The folder part of the path the handle was opened with: empty for a bare file name,
    // "." when the path has no parent at all.
    const std::filesystem::path& data_dir() const { return data_dir_; }

    // The connection, held under the store mutex for the life of the object.
    class Locked {
    public:
        sql::Connection& conn() { return *conn_; }

    private:
        friend class AppDb;
        Locked(std::mutex& mutex, sql::Connection& conn) : lock_(mutex), conn_(&conn) {}
        std::unique_lock<std::mutex> lock_;
        sql::Connection* conn_;
    };
    Locked lock_conn() const { return Locked(shared_->mutex, shared_->conn); }

    // Task reads
    // A missing task is the no-rows Database error.
    Result<Todo> get_todo(std::int64_t todo_id);
    // Cleaned with `unique_todo_ids`, then read in that order; the first failure is returned.
    Result<std::vector<Todo>> get_todos(std::span<const std::int64_t> todo_ids);

    // Projects and project links
    Result<Project> get_project(std::int64_t project_id);
    // Creates the project "Active" and most recently used, under its parent when one is given.
    Result<Project> create_project(const NewProject& input);
    // Shows an existing project under a further parent; refuses cycles and subprojects.
    Unit link_project(std::int64_t parent_project_id, std::int64_t child_project_id);
    // Removing a "subproject" edge ends inheritance: the child keeps the folder it used.
    Unit unlink_project(std::int64_t parent_project_id, std::int64_t child_project_id);
    Unit reorder_project_link(std::int64_t parent_project_id, std::int64_t child_project_id, std::int64_t new_index);
    Unit record_project_use(std::int64_t project_id);
    // Lands on the project that owns the notes the project shows.
    Unit update_project_notes(std::int64_t project_id, std::string_view notes_markdown);
    Unit update_project_status(std::int64_t project_id, std::string_view status);
    Unit update_project_settings(const ProjectSettingsUpdate& input);
    Unit update_project_prompt_settings(const ProjectPromptSettingsUpdate& input);
    Unit update_project_background_image(std::int64_t project_id, std::string_view path);
    // Compared without regard to ASCII case, after normalising the prefix.
    Result<bool> display_id_prefix_exists(std::string_view prefix);

    // Settings
    // Every settings operation first creates the row (with a fresh MCP token) when missing and
    // returns the settings as they are after its write.
    Result<AppSettingsSummary> app_settings();
    Result<AppSettingsSummary> update_app_settings(const AppSettingsUpdate& input);
    Result<AppSettingsSummary> set_mcp_port(std::int64_t port);
    Result<AppSettingsSummary> regenerate_mcp_token();
    Result<AppSettingsSummary> set_task_list_width(std::int64_t width);
    // `target` is "description" or "artifact".
    Result<AppSettingsSummary> set_markdown_toc_width(std::string_view target, std::int64_t width);
    Result<AppSettingsSummary> set_markdown_toc_hidden(bool hidden);
    Result<AppSettingsSummary> set_markdown_editor_mode(std::string_view mode);
    Result<AppSettingsSummary> set_task_details_rail_hidden(bool hidden);
    Result<AppSettingsSummary> set_task_detail_description_width(std::int64_t width);

    // Artifacts
    // Writes the file first, then the row and an "artifact_changed" event in one transaction.
    Unit update_todo_artifact(std::int64_t todo_id, std::string_view markdown, const Actor& actor);
    // Makes sure the task's artifact file exists so it can be opened; yields its path.
    Result<std::filesystem::path> ensure_todo_artifact_file(std::int64_t todo_id);
    // The task an artifact file belongs to; none on no match and on any failure.
    std::optional<std::int64_t> todo_id_for_artifact(std::int64_t project_id, std::string_view display_id);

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
    Result<AppSnapshot> set_todo_toc_visibility(std::int64_t todo_id, bool description_toc_hidden,
                                                bool artifact_toc_hidden);
    Result<AppSnapshot> set_todo_panel_visibility(std::int64_t todo_id, bool description_panel_hidden,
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

    // Execution terminals
    // No event is written by these; rows live only while the desktop application runs.
    Result<ExecutionTerminalSummary> record_execution_terminal(std::int64_t todo_id, std::int64_t pty_id,
                                                               std::string_view kind, std::string_view label);
    // None when the PTY has no row.
    Result<std::optional<ExecutionTerminalSummary>> rename_execution_terminal(std::int64_t pty_id,
                                                                              std::string_view label);
    // The row as it was before deletion; none when there was none.
    Result<std::optional<ExecutionTerminalSummary>> close_execution_terminal_for_pty(std::int64_t pty_id);
    // Records how the process ended; a merge terminal that exits with 0 also stamps the task's
    // worktree as merged.
    Result<std::optional<ExecutionTerminalSummary>> finish_execution_terminal_for_pty(std::int64_t pty_id,
                                                                                      std::int64_t exit_code);

    // Agent sessions
    Result<AgentSessionSummary> create_agent_session(const NewAgentSession& input);
    // Deletes the running session's row; yields its task.
    Result<std::int64_t> stop_agent_session(std::string_view session_id, const Actor& actor);
    Result<std::optional<std::int64_t>> agent_session_pty_id(std::string_view session_id);
    // Ends every running session of the PTY; yields the most recently updated one.
    Result<std::optional<AgentSessionSummary>> finish_agent_session_for_pty(std::int64_t pty_id,
                                                                           std::int64_t exit_code);
    // Neither recording overwrites a provider session id that is already set.
    Result<std::optional<AgentSessionSummary>> record_agent_session_provider_session_for_todo(
        std::int64_t todo_id, std::string_view provider_session_id);
    Result<std::optional<AgentSessionSummary>> record_agent_session_provider_session_from_pty(
        std::int64_t pty_id, std::string_view provider_session_id);
    // The task's latest session id for "omp", "codex" or "claude" (any case).
    Unit record_todo_provider_session_id(std::int64_t todo_id, std::string_view provider,
                                         std::string_view session_id);

    // Snapshot
    // Everything the desktop front end renders, read in one pass under the lock; writes
    // nothing. The selection decides only the selected project and task and whose history is
    // loaded: no project named means the most recently used one, an explicit 0 means all.
    Result<AppSnapshot> app_snapshot(std::optional<std::int64_t> selected_project_id,
                                     std::optional<std::int64_t> selected_todo_id);

    // Worktrees
    // git runs without the store mutex: these hold it only while they read and write the store.
    // Under the mutex throughout; nothing is written.
    Result<std::string> suggest_todo_worktree_name(std::int64_t todo_id);
    // Records the worktree only while the task still has none when git is done.
    Result<TodoWorktreeSummary> enable_todo_worktree(std::int64_t todo_id, std::string_view worktree_name);
    // Removes the folder (the branch stays), then clears the task's worktree columns.
    Unit delete_todo_worktree(std::int64_t todo_id);
    Result<TodoWorktreeStatus> todo_worktree_status(std::int64_t todo_id);
    Result<TodoWorktreeTarget> todo_worktree_target(std::int64_t todo_id);
    // Where work on the task happens, as stored ("~/" not expanded).
    Result<std::string> todo_working_directory(std::int64_t todo_id);

    // Project actions
    // The file operations hold the store mutex only inside the store reads they make, never
    // while they read or write files.
    // The built-in action and the folder's action files, recently run first.
    Result<std::vector<ProjectActionSummary>> list_project_actions(std::int64_t project_id);
    Unit create_project_action(std::int64_t project_id, std::string_view file_name, std::string_view runtime,
                               std::string_view title, std::string_view description);
    Unit delete_project_action(std::int64_t project_id, std::string_view file_name);
    Result<std::filesystem::path> project_action_file_path(std::int64_t project_id, std::string_view file_name);
    Result<DirectoryStatus> project_actions_directory(std::int64_t project_id);
    Result<DirectoryStatus> create_project_actions_directory(std::int64_t project_id);
    // With a task, also records its terminal (given a PTY) and an "action_run_started" event.
    Result<ActionRunSummary> record_action_run(const NewActionRun& run);
    // Closes the newest "running" run of the PTY; none when there is none.
    Result<std::optional<ActionRunSummary>> finish_action_run_for_pty(std::int64_t pty_id, std::int64_t exit_code);

private:
    struct Shared {
        std::mutex mutex;
        sql::Connection conn;
    };

    static Result<AppDb> open_with(const std::filesystem::path& path, bool owner);
    AppDb(std::unique_ptr<Shared> shared, std::filesystem::path data_dir)
        : shared_(std::move(shared)), data_dir_(std::move(data_dir)) {}

    std::unique_ptr<Shared> shared_;
    std::filesystem::path data_dir_;
};

// The folder part of a database path, as `AppDb::data_dir` reports it.
std::filesystem::path data_dir_for(const std::filesystem::path& db_path);

// Removes every terminal row and closes agent sessions left "running" by a run of the program
// that ended without closing them. Two autocommit statements; the second is skipped when the
// first fails.
Unit clear_process_execution_terminals(sql::Connection& conn);

// The running executable's path (invalid UTF-8 replaced), or "kestrovan" when unknown.
std::string current_binary_path();

// Positive ids in order of first occurrence, repeats dropped; refuses a zero or negative id and
// an empty list.
Result<std::vector<std::int64_t>> unique_todo_ids(std::span<const std::int64_t> ids);

}  // namespace core
