#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/worktrees/action_files.h"
#include "core/store/base_types.h"
#include "base/json.h"
#include "core/tasks/todo_state.h"

// The records the store answers reads with. They are plain values that own their texts and
// lists; each is written as JSON in two forms built from the same field list, so the forms can
// never disagree on keys, types or null rules:
//   - `ipc_json` / `ipc_text`: keys in declaration order (what the desktop front end receives);
//   - `json_value`: a dynamic value whose keys sort by bytes (MCP, command line, task server).
// Every key is always written; an absent optional value is null.
namespace core {

struct ProjectLinkSummary {
    std::int64_t child_project_id = 0;
    std::string kind;  // "subproject" or "link"

    bool operator==(const ProjectLinkSummary&) const = default;
};

struct ProjectSummary {
    std::int64_t id = 0;
    std::string name;
    std::string client;
    std::string working_directory;  // the effective one
    std::string display_id_prefix;
    std::string actions_directory;  // as stored, not resolved
    std::string project_folder_open_app;
    std::string main_branch;
    bool terminal_wsl_enabled = false;
    std::string background_image_path;
    std::string notes_markdown;  // the effective notes
    bool ai_default_include_project_notes = false;
    std::string ai_task_description_mode;
    std::optional<std::string> ai_default_provider;
    std::int64_t active_todo_count = 0;
    std::string status;
    bool inherit_parent = false;
    std::vector<ProjectLinkSummary> subprojects;

    bool operator==(const ProjectSummary&) const = default;
};

struct TodoDependencySummary {
    std::int64_t id = 0;
    std::string display_id;
    std::string title;
    TodoState state = TodoState::ToDo;

    bool operator==(const TodoDependencySummary&) const = default;
};

struct SubtaskSummary {
    std::int64_t id = 0;
    std::string display_id;
    std::string title;
    TodoState state = TodoState::ToDo;
    bool done = false;

    bool operator==(const SubtaskSummary&) const = default;
};

struct LinkedTaskSummary {
    std::int64_t id = 0;
    std::string display_id;
    std::string title;
    TodoState state = TodoState::ToDo;
    bool done = false;
    std::int64_t source_project_id = 0;
    std::int64_t target_project_id = 0;
    std::optional<std::int64_t> parent_todo_id;
    std::int64_t position = 0;

    bool operator==(const LinkedTaskSummary&) const = default;
};

struct TimeLogSummary {
    std::int64_t id = 0;
    std::string started_at;
    std::optional<std::string> ended_at;  // none while the log runs
    std::int64_t duration_seconds = 0;
    std::string source;  // "timer" or "manual"
    bool running = false;

    bool operator==(const TimeLogSummary&) const = default;
};

struct EventSummary {
    std::string id;  // "M-" and the row id
    std::string event_type;
    std::string actor_type;
    std::string actor_name;
    Json before;
    Json after;
    std::optional<std::string> message;
    std::optional<std::string> link;
    std::string created_at;

    bool operator==(const EventSummary&) const = default;
};

struct TodoSummary {
    std::int64_t id = 0;
    std::int64_t project_id = 0;
    std::optional<std::int64_t> parent_id;
    std::optional<std::int64_t> context_project_id;
    std::optional<std::int64_t> effective_context_project_id;
    std::int64_t position = 0;
    std::string display_id;
    std::string title;
    std::string description_markdown;
    std::string journal_markdown;
    std::string artifact_markdown;
    std::string artifact_markdown_path;
    bool description_panel_hidden = false;
    bool execution_panel_hidden = false;
    bool description_toc_hidden = false;
    bool artifact_toc_hidden = false;
    TodoState state = TodoState::ToDo;
    bool starred = false;
    std::string priority;
    std::optional<std::string> deadline;
    std::optional<std::string> worktree_name;
    std::optional<std::string> worktree_path;
    std::optional<std::string> worktree_merged_at;
    std::optional<std::string> omp_session_id;
    std::optional<std::string> codex_session_id;
    std::optional<std::string> claude_session_id;
    std::string active_working_directory;
    std::string created_at;
    std::string updated_at;
    std::vector<std::string> tags;
    std::int64_t own_time_seconds = 0;
    std::int64_t rolled_up_time_seconds = 0;
    std::optional<std::string> state_age_label;
    bool stale = false;
    // A copy of the first of `dependencies`; none exactly when that list is empty.
    std::optional<TodoDependencySummary> dependency;
    std::vector<TodoDependencySummary> dependencies;
    std::vector<SubtaskSummary> subtasks;
    std::vector<LinkedTaskSummary> linked_tasks;
    std::vector<TimeLogSummary> time_logs;
    std::vector<EventSummary> events;

    bool operator==(const TodoSummary&) const = default;
};

struct MessageSummary {
    std::string id;  // "m-" and the event's row id
    std::int64_t todo_id = 0;
    std::string actor_name;
    std::string actor_type;
    std::string created_label;
    std::string body;
    std::optional<std::string> conversation_id;
    std::optional<std::string> delivery;  // messages of people only
    std::optional<std::string> link;
    std::optional<bool> unread;  // none for messages of people

    bool operator==(const MessageSummary&) const = default;
};

struct AgentSessionSummary {
    std::string id;
    std::int64_t todo_id = 0;
    std::string conversation_id;
    std::string provider;
    std::optional<std::string> provider_session_id;
    std::optional<std::int64_t> pty_id;
    std::string command;
    std::string state;
    std::int64_t pending_reply_count = 0;
    std::string elapsed_label;
    std::string working_directory;
    std::string last_activity;

    bool operator==(const AgentSessionSummary&) const = default;
};

struct ExecutionTerminalSummary {
    std::int64_t todo_id = 0;
    std::int64_t pty_id = 0;
    std::string label;
    std::string kind;
    std::string state;
    std::optional<std::int64_t> exit_code;

    bool operator==(const ExecutionTerminalSummary&) const = default;
};

struct RunningTimerSummary {
    std::int64_t todo_id = 0;
    std::int64_t project_id = 0;
    std::string display_id;
    std::string title;
    std::int64_t elapsed_seconds = 0;

    bool operator==(const RunningTimerSummary&) const = default;
};

// The action records are declared with the action files that produce them.
using ProjectActionArgument = actions::ProjectActionArgument;
using ProjectActionSummary = actions::ProjectActionSummary;

struct ActionRunSummary {
    std::int64_t id = 0;
    std::int64_t project_id = 0;
    std::optional<std::int64_t> todo_id;
    std::string action_file_name;
    std::string action_title;
    std::string runtime;
    std::optional<std::int64_t> pty_id;
    std::optional<std::string> command;
    std::string working_directory;
    std::string state;
    std::optional<std::int64_t> exit_code;
    std::string started_at;
    std::optional<std::string> ended_at;

    bool operator==(const ActionRunSummary&) const = default;
};

struct AppSnapshot {
    std::vector<ProjectSummary> projects;  // most recently used first
    std::int64_t selected_project_id = 0;  // 0: all projects
    std::int64_t selected_todo_id = 0;     // 0: no task
    std::vector<TodoSummary> todos;        // ascending id
    std::optional<RunningTimerSummary> running_timer;
    std::vector<AgentSessionSummary> sessions;
    std::vector<ExecutionTerminalSummary> execution_terminals;
    std::vector<MessageSummary> messages;
    std::string kestrovan_binary_path;

    bool operator==(const AppSnapshot&) const = default;
};

// Small results of single desktop commands.
struct TodoWorktreeStatus {
    std::int64_t todo_id = 0;
    bool dirty = false;

    bool operator==(const TodoWorktreeStatus&) const = default;
};

struct WorktreeNameSuggestion {
    std::string name;

    bool operator==(const WorktreeNameSuggestion&) const = default;
};

struct SavedEditorImage {
    std::string absolute_path;
    std::string markdown_path;

    bool operator==(const SavedEditorImage&) const = default;
};

struct DirectoryStatus {
    std::string path;
    bool exists = false;

    bool operator==(const DirectoryStatus&) const = default;
};

struct ProjectGitRepositorySummary {
    std::string full_name;  // owner/name
    std::string html_url;
    std::string remote_url;

    bool operator==(const ProjectGitRepositorySummary&) const = default;
};

// The writers, one set per record. `ipc_text` is written in one pass straight into the text
// and equals `dump_compact(ipc_json(...))`.
#define KESTROVAN_READ_RECORD_WRITERS(Record)   \
    OrderedJson ipc_json(const Record& record); \
    std::string ipc_text(const Record& record); \
    Json json_value(const Record& record);

KESTROVAN_READ_RECORD_WRITERS(ProjectLinkSummary)
KESTROVAN_READ_RECORD_WRITERS(ProjectSummary)
KESTROVAN_READ_RECORD_WRITERS(TodoDependencySummary)
KESTROVAN_READ_RECORD_WRITERS(SubtaskSummary)
KESTROVAN_READ_RECORD_WRITERS(LinkedTaskSummary)
KESTROVAN_READ_RECORD_WRITERS(TimeLogSummary)
KESTROVAN_READ_RECORD_WRITERS(EventSummary)
KESTROVAN_READ_RECORD_WRITERS(TodoSummary)
KESTROVAN_READ_RECORD_WRITERS(MessageSummary)
KESTROVAN_READ_RECORD_WRITERS(AgentSessionSummary)
KESTROVAN_READ_RECORD_WRITERS(ExecutionTerminalSummary)
KESTROVAN_READ_RECORD_WRITERS(RunningTimerSummary)
KESTROVAN_READ_RECORD_WRITERS(ProjectActionArgument)
KESTROVAN_READ_RECORD_WRITERS(ProjectActionSummary)
KESTROVAN_READ_RECORD_WRITERS(ActionRunSummary)
KESTROVAN_READ_RECORD_WRITERS(AppSnapshot)
KESTROVAN_READ_RECORD_WRITERS(TodoWorktreeStatus)
KESTROVAN_READ_RECORD_WRITERS(WorktreeNameSuggestion)
KESTROVAN_READ_RECORD_WRITERS(SavedEditorImage)
KESTROVAN_READ_RECORD_WRITERS(DirectoryStatus)
KESTROVAN_READ_RECORD_WRITERS(ProjectGitRepositorySummary)

#undef KESTROVAN_READ_RECORD_WRITERS

// The sorted-key text of a record, exactly what `dump_compact(json_value(record))` prints,
// written in one pass without a JSON tree.
std::string sorted_text(const TodoSummary& record);
std::string sorted_text(const ProjectSummary& record);
std::string sorted_text(const EventSummary& record);
std::string sorted_text(const AppSnapshot& record);

// A record's JSON text kept for reuse: written once in field order, with where each top-level
// value starts, and beside it the sorted-key text of the values that hold records (all that
// differs in the other order). Either form is then put together by concatenation alone.
struct RecordText {
    std::string text;
    std::vector<std::uint32_t> value_at;   // where each field's value starts in `text`
    std::string sorted_values;             // the sorted text of the record-holding values
    std::vector<std::uint32_t> sorted_at;  // where each of those starts, and where the last ends

    std::size_t bytes() const { return text.size() + sorted_values.size(); }
};

RecordText record_text(const TodoSummary& record);
RecordText record_text(const ProjectSummary& record);

// Appends the record kept in `text`, in field order or with sorted keys. A task's `events`,
// empty in the kept text, can be given here instead (the selected task's history).
void append_record_text(std::string& out, const RecordText& text, const TodoSummary*, bool sorted,
                        const std::vector<EventSummary>* events = nullptr);
void append_record_text(std::string& out, const RecordText& text, const ProjectSummary*, bool sorted);
// The same record written at `at`, which has room for its `text.size()` bytes (either order
// has as many); returns where it ends.
char* write_record_text(char* at, const RecordText& text, const TodoSummary*, bool sorted);

// The record read back from its kept text.
TodoSummary todo_from_text(const RecordText& text);
ProjectSummary project_from_text(const RecordText& text);

// Lists of records, as the commands that return several write them.
template <typename R>
OrderedJson ipc_json(const std::vector<R>& records) {
    OrderedJson out = OrderedJson::array();
    for (const auto& record : records) out.push_back(ipc_json(record));
    return out;
}
template <typename R>
std::string ipc_text(const std::vector<R>& records) {
    std::string out = "[";
    for (const auto& record : records) {
        if (out.size() > 1) out += ',';
        out += ipc_text(record);
    }
    out += ']';
    return out;
}
template <typename R>
Json json_value(const std::vector<R>& records) {
    Json out = Json::array();
    for (const auto& record : records) out.push_back(json_value(record));
    return out;
}

}  // namespace core
