/*
 * Ties each JSON key to the struct member it carries, as compile-time tuples that the generic code
 * can walk without naming any record. Each list specialises `Fields` for one record, and a field's
 * place in the tuple is its index everywhere else: `Layout` in read_records.cpp derives key
 * lengths and slots from it, and `RecordText::value_at` is indexed by it. Records that contain
 * other records, such as a task with its subtasks, rely on the inner record having a list of its
 * own. Code that uses a record's list has to include this header first, so that it sees the
 * specialisation.
 */
#pragma once

// The field list of every read record, in declaration order: the one place the JSON keys of
// the records are named. Every writer and reader in record_fields.h walks these lists.

#include "core/read/read_records.h"
#include "core/read/record_fields.h"

namespace core::record_fields {

// `R` is declared before the list so that entries can say `&R::id` whatever the record is called.
// The variadic part passes the commas between entries through to `std::make_tuple`. A tuple is
// needed rather than an array because the member pointers differ in type, which is also why
// readers fetch entries with `std::get` and a compile-time index. The list is `constexpr`, so key
// lengths, slots and the position of `events` are worked out while compiling. No semicolon follows
// a use, as the struct already ends with one.
#define KESTROVAN_FIELDS(Record, ...)                              \
    template <>                                                    \
    struct Fields<Record> {                                        \
        using R = Record;                                          \
        static constexpr auto list = std::make_tuple(__VA_ARGS__); \
    };

// Keys are written by hand, not derived from member names, so renaming a member leaves the JSON
// unchanged while editing a key changes it for every consumer. A member left out of its list still
// takes part in `operator==` but never reaches the JSON. Moving an entry changes the field-order
// text and the indexes, but not the sorted form. For this record, child 5 of kind "link" is
// written as `{"childProjectId":5,"kind":"link"}`. In the task list, `events` is entry 39 of 40,
// and read_records.cpp looks it up by that exact key.
KESTROVAN_FIELDS(ProjectLinkSummary, field("childProjectId", &R::child_project_id), field("kind", &R::kind))

KESTROVAN_FIELDS(ProjectSummary, field("id", &R::id), field("name", &R::name), field("client", &R::client),
                 field("workingDirectory", &R::working_directory), field("displayIdPrefix", &R::display_id_prefix),
                 field("actionsDirectory", &R::actions_directory),
                 field("projectFolderOpenApp", &R::project_folder_open_app), field("mainBranch", &R::main_branch),
                 field("terminalWslEnabled", &R::terminal_wsl_enabled),
                 field("backgroundImagePath", &R::background_image_path), field("notesMarkdown", &R::notes_markdown),
                 field("aiDefaultIncludeProjectNotes", &R::ai_default_include_project_notes),
                 field("aiTaskDescriptionMode", &R::ai_task_description_mode),
                 field("aiDefaultProvider", &R::ai_default_provider), field("activeTodoCount", &R::active_todo_count),
                 field("status", &R::status), field("inheritParent", &R::inherit_parent),
                 field("subprojects", &R::subprojects))

KESTROVAN_FIELDS(TodoDependencySummary, field("id", &R::id), field("displayId", &R::display_id),
                 field("title", &R::title), field("state", &R::state))

KESTROVAN_FIELDS(SubtaskSummary, field("id", &R::id), field("displayId", &R::display_id), field("title", &R::title),
                 field("state", &R::state), field("done", &R::done))

KESTROVAN_FIELDS(LinkedTaskSummary, field("id", &R::id), field("displayId", &R::display_id), field("title", &R::title),
                 field("state", &R::state), field("done", &R::done), field("sourceProjectId", &R::source_project_id),
                 field("targetProjectId", &R::target_project_id), field("parentTodoId", &R::parent_todo_id),
                 field("position", &R::position))

KESTROVAN_FIELDS(TimeLogSummary, field("id", &R::id), field("startedAt", &R::started_at),
                 field("endedAt", &R::ended_at), field("durationSeconds", &R::duration_seconds),
                 field("source", &R::source), field("running", &R::running))

KESTROVAN_FIELDS(EventSummary, field("id", &R::id), field("eventType", &R::event_type),
                 field("actorType", &R::actor_type), field("actorName", &R::actor_name), field("before", &R::before),
                 field("after", &R::after), field("message", &R::message), field("link", &R::link),
                 field("createdAt", &R::created_at))

KESTROVAN_FIELDS(TodoSummary, field("id", &R::id), field("projectId", &R::project_id), field("parentId", &R::parent_id),
                 field("contextProjectId", &R::context_project_id),
                 field("effectiveContextProjectId", &R::effective_context_project_id), field("position", &R::position),
                 field("displayId", &R::display_id), field("title", &R::title),
                 field("descriptionMarkdown", &R::description_markdown), field("journalMarkdown", &R::journal_markdown),
                 field("artifactMarkdown", &R::artifact_markdown),
                 field("artifactMarkdownPath", &R::artifact_markdown_path),
                 field("descriptionPanelHidden", &R::description_panel_hidden),
                 field("executionPanelHidden", &R::execution_panel_hidden),
                 field("descriptionTocHidden", &R::description_toc_hidden),
                 field("artifactTocHidden", &R::artifact_toc_hidden), field("state", &R::state),
                 field("starred", &R::starred), field("priority", &R::priority), field("deadline", &R::deadline),
                 field("worktreeName", &R::worktree_name), field("worktreePath", &R::worktree_path),
                 field("worktreeMergedAt", &R::worktree_merged_at), field("ompSessionId", &R::omp_session_id),
                 field("codexSessionId", &R::codex_session_id), field("claudeSessionId", &R::claude_session_id),
                 field("activeWorkingDirectory", &R::active_working_directory), field("createdAt", &R::created_at),
                 field("updatedAt", &R::updated_at), field("tags", &R::tags),
                 field("ownTimeSeconds", &R::own_time_seconds),
                 field("rolledUpTimeSeconds", &R::rolled_up_time_seconds), field("stateAgeLabel", &R::state_age_label),
                 field("stale", &R::stale), field("dependency", &R::dependency),
                 field("dependencies", &R::dependencies), field("subtasks", &R::subtasks),
                 field("linkedTasks", &R::linked_tasks), field("timeLogs", &R::time_logs), field("events", &R::events))

KESTROVAN_FIELDS(MessageSummary, field("id", &R::id), field("todoId", &R::todo_id), field("actorName", &R::actor_name),
                 field("actorType", &R::actor_type), field("createdLabel", &R::created_label), field("body", &R::body),
                 field("conversationId", &R::conversation_id), field("delivery", &R::delivery), field("link", &R::link),
                 field("unread", &R::unread))

KESTROVAN_FIELDS(AgentSessionSummary, field("id", &R::id), field("todoId", &R::todo_id),
                 field("conversationId", &R::conversation_id), field("provider", &R::provider),
                 field("providerSessionId", &R::provider_session_id), field("ptyId", &R::pty_id),
                 field("command", &R::command), field("state", &R::state),
                 field("pendingReplyCount", &R::pending_reply_count), field("elapsedLabel", &R::elapsed_label),
                 field("workingDirectory", &R::working_directory), field("lastActivity", &R::last_activity))

KESTROVAN_FIELDS(ExecutionTerminalSummary, field("todoId", &R::todo_id), field("ptyId", &R::pty_id),
                 field("label", &R::label), field("kind", &R::kind), field("state", &R::state),
                 field("exitCode", &R::exit_code))

KESTROVAN_FIELDS(RunningTimerSummary, field("todoId", &R::todo_id), field("projectId", &R::project_id),
                 field("displayId", &R::display_id), field("title", &R::title),
                 field("elapsedSeconds", &R::elapsed_seconds))

KESTROVAN_FIELDS(ProjectActionArgument, field("name", &R::name), field("kind", &R::kind),
                 field("required", &R::required), field("label", &R::label), field("choices", &R::choices))

KESTROVAN_FIELDS(ProjectActionSummary, field("fileName", &R::file_name), field("path", &R::path),
                 field("title", &R::title), field("description", &R::description), field("icon", &R::icon),
                 field("iconConfigured", &R::icon_configured), field("runtime", &R::runtime),
                 field("arguments", &R::arguments), field("validationError", &R::validation_error))

KESTROVAN_FIELDS(ActionRunSummary, field("id", &R::id), field("projectId", &R::project_id),
                 field("todoId", &R::todo_id), field("actionFileName", &R::action_file_name),
                 field("actionTitle", &R::action_title), field("runtime", &R::runtime), field("ptyId", &R::pty_id),
                 field("command", &R::command), field("workingDirectory", &R::working_directory),
                 field("state", &R::state), field("exitCode", &R::exit_code), field("startedAt", &R::started_at),
                 field("endedAt", &R::ended_at))

KESTROVAN_FIELDS(AppSnapshot, field("projects", &R::projects), field("selectedProjectId", &R::selected_project_id),
                 field("selectedTodoId", &R::selected_todo_id), field("todos", &R::todos),
                 field("runningTimer", &R::running_timer), field("sessions", &R::sessions),
                 field("executionTerminals", &R::execution_terminals), field("messages", &R::messages),
                 field("kestrovanBinaryPath", &R::kestrovan_binary_path))

KESTROVAN_FIELDS(TodoWorktreeStatus, field("todoId", &R::todo_id), field("dirty", &R::dirty))

KESTROVAN_FIELDS(WorktreeNameSuggestion, field("name", &R::name))

KESTROVAN_FIELDS(SavedEditorImage, field("absolutePath", &R::absolute_path), field("markdownPath", &R::markdown_path))

KESTROVAN_FIELDS(DirectoryStatus, field("path", &R::path), field("exists", &R::exists))

KESTROVAN_FIELDS(ProjectGitRepositorySummary, field("fullName", &R::full_name), field("htmlUrl", &R::html_url),
                 field("remoteUrl", &R::remote_url))

#undef KESTROVAN_FIELDS

}  // namespace core::record_fields
