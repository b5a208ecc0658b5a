/*
 * Defines the vocabulary of change events and the functions that send them. An event name says
 * which area changed, and a change type inside the payload says what happened there. The change
 * types are grouped in one namespace per event, each closing with a kAll array of its words, and a
 * sender passes one of them to the matching emit function. Notices stand apart: they carry display
 * text instead of a change type. The words are plain strings that receivers compare, so changing a
 * value changes what is sent even though the constant keeps its name.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/models/event_payloads.h"

namespace commands {

// These two names are aliases of the model constants, so the payload types and the senders share
// one definition. Change the text there, not here.
inline constexpr std::string_view kTodosChangedEvent = models::kTodosChangedEvent;
inline constexpr std::string_view kProjectsChangedEvent = models::kProjectsChangedEvent;
// Has no counterpart taken from the models header, so this is where the text is set. The part
// before the colon differs from the "settings_changed" change type, which travels inside the
// payload and is not an event name.
inline constexpr std::string_view kSettingsChangedEvent = "settings:changed";
inline constexpr std::string_view kNotificationsShowEvent = "notifications:show";

// The change types the desktop process sends, one word per emitting command. A window only
// re-reads its snapshot on them, but other processes send more words on the same events, so
// readers must treat unknown words as "something changed".
namespace todo_changes {
// The views point at string literals, which live as long as the program, so they can be stored or
// copied freely. A new word needs two edits: the constant here and an entry in kAll below, because
// nothing ties the two together at compile time.
inline constexpr std::string_view kStateChanged = "state_changed";
inline constexpr std::string_view kTitleChanged = "title_changed";
inline constexpr std::string_view kDescriptionChanged = "description_changed";
inline constexpr std::string_view kJournalChanged = "journal_changed";
inline constexpr std::string_view kPriorityChanged = "priority_changed";
inline constexpr std::string_view kDeadlineChanged = "deadline_changed";
inline constexpr std::string_view kStarredChanged = "starred_changed";
inline constexpr std::string_view kTagsChanged = "tags_changed";
inline constexpr std::string_view kContextProjectChanged = "context_project_changed";
inline constexpr std::string_view kPromptCopied = "prompt_copied";
inline constexpr std::string_view kArtifactChanged = "artifact_changed";
// Compare whole words when matching: this text is also the tail of
// "markdown_toc_visibility_changed", which belongs to the settings event.
inline constexpr std::string_view kTocVisibilityChanged = "toc_visibility_changed";
inline constexpr std::string_view kPanelVisibilityChanged = "panel_visibility_changed";
inline constexpr std::string_view kTodoCreated = "todo_created";
inline constexpr std::string_view kTodoDeleted = "todo_deleted";
inline constexpr std::string_view kSubtaskCreated = "subtask_created";
inline constexpr std::string_view kTodoLinked = "todo_linked";
inline constexpr std::string_view kTodoReordered = "todo_reordered";
inline constexpr std::string_view kDependencyAdded = "dependency_added";
inline constexpr std::string_view kDependencyRemoved = "dependency_removed";
// The singular words concern "message_" and the two after them "messages_", so a test for the
// prefix "message_" finds "message_deleted" but misses "messages_cleared" and "messages_read".
inline constexpr std::string_view kMessageReceived = "message_received";
inline constexpr std::string_view kMessageDeleted = "message_deleted";
inline constexpr std::string_view kMessagesCleared = "messages_cleared";
inline constexpr std::string_view kMessagesRead = "messages_read";
inline constexpr std::string_view kTimerChanged = "timer_changed";
inline constexpr std::string_view kTimeLogAdded = "time_log_added";
inline constexpr std::string_view kTimeLogUpdated = "time_log_updated";
inline constexpr std::string_view kTimeLogDeleted = "time_log_deleted";
inline constexpr std::string_view kTitleGenerationStarted = "title_generation_started";
inline constexpr std::string_view kTitleGenerationFinished = "title_generation_finished";
inline constexpr std::string_view kExecutionTerminalStarted = "execution_terminal_started";
// Closed and exited are separate words for terminals, as stopped and exited are for agent sessions
// further down. A reader interested in every ending has to handle both words of a pair.
inline constexpr std::string_view kExecutionTerminalClosed = "execution_terminal_closed";
inline constexpr std::string_view kExecutionTerminalRenamed = "execution_terminal_renamed";
inline constexpr std::string_view kAgentSessionStarted = "agent_session_started";
inline constexpr std::string_view kAgentSessionStopped = "agent_session_stopped";
inline constexpr std::string_view kExecutionTerminalExited = "execution_terminal_exited";
inline constexpr std::string_view kAgentSessionExited = "agent_session_exited";
inline constexpr std::string_view kAgentProviderSessionDiscovered = "agent_provider_session_discovered";
inline constexpr std::string_view kProviderSessionSaved = "provider_session_saved";
inline constexpr std::string_view kWorktreeCreated = "worktree_created";
inline constexpr std::string_view kWorktreeDeleted = "worktree_deleted";
inline constexpr std::string_view kWorktreeDiffStarted = "worktree_diff_started";
inline constexpr std::string_view kWorktreeMergeStarted = "worktree_merge_started";
// Sent by the database watcher without a task id.
inline constexpr std::string_view kDatabaseFileChanged = "database_file_changed";
// Distinct from "artifact_changed" above; neither text contains the other, so a reader that cares
// about both must name both.
inline constexpr std::string_view kArtifactFileChanged = "artifact_file_changed";

// Lists every constant of this namespace, in the order of declaration. The element type and the
// length are deduced from the entries, so adding a word needs no count to be updated, but a
// forgotten word goes unnoticed by the compiler.
inline constexpr std::array kAll = {
    kStateChanged,
    kTitleChanged,
    kDescriptionChanged,
    kJournalChanged,
    kPriorityChanged,
    kDeadlineChanged,
    kStarredChanged,
    kTagsChanged,
    kContextProjectChanged,
    kPromptCopied,
    kArtifactChanged,
    kTocVisibilityChanged,
    kPanelVisibilityChanged,
    kTodoCreated,
    kTodoDeleted,
    kSubtaskCreated,
    kTodoLinked,
    kTodoReordered,
    kDependencyAdded,
    kDependencyRemoved,
    kMessageReceived,
    kMessageDeleted,
    kMessagesCleared,
    kMessagesRead,
    kTimerChanged,
    kTimeLogAdded,
    kTimeLogUpdated,
    kTimeLogDeleted,
    kTitleGenerationStarted,
    kTitleGenerationFinished,
    kExecutionTerminalStarted,
    kExecutionTerminalClosed,
    kExecutionTerminalRenamed,
    kAgentSessionStarted,
    kAgentSessionStopped,
    kExecutionTerminalExited,
    kAgentSessionExited,
    kAgentProviderSessionDiscovered,
    kProviderSessionSaved,
    kWorktreeCreated,
    kWorktreeDeleted,
    kWorktreeDiffStarted,
    kWorktreeMergeStarted,
    kDatabaseFileChanged,
    kArtifactFileChanged,
};
}  // namespace todo_changes

namespace project_changes {
inline constexpr std::string_view kProjectCreated = "project_created";
// "project_linked" and "project_link_reordered" share the prefix "project_link", so a prefix test
// would mix up a new link with a change of order.
inline constexpr std::string_view kProjectLinked = "project_linked";
inline constexpr std::string_view kProjectUnlinked = "project_unlinked";
inline constexpr std::string_view kProjectLinkReordered = "project_link_reordered";
inline constexpr std::string_view kProjectUsed = "project_used";
inline constexpr std::string_view kNotesChanged = "notes_changed";
inline constexpr std::string_view kProjectStatusChanged = "project_status_changed";
// The same word as the application settings' change, told apart by the event name.
inline constexpr std::string_view kSettingsChanged = "settings_changed";
// Ends in "settings_changed", the full text of the constant before it, so a suffix or substring
// test would take one for the other.
inline constexpr std::string_view kPromptSettingsChanged = "prompt_settings_changed";
inline constexpr std::string_view kBackgroundImageChanged = "background_image_changed";
inline constexpr std::string_view kGitRepositoryPushed = "git_repository_pushed";
inline constexpr std::string_view kGitRepositoryConnected = "git_repository_connected";
inline constexpr std::string_view kActionRunCreated = "action_run_created";
inline constexpr std::string_view kActionsChanged = "actions_changed";
inline constexpr std::string_view kActionsDirectoryCreated = "actions_directory_created";
inline constexpr std::string_view kActionRunFinished = "action_run_finished";

// Holds each project word once. The name kAll repeats in all three namespaces, so qualify it, as
// in project_changes::kAll, rather than importing two of them into one scope.
inline constexpr std::array kAll = {
    kProjectCreated,        kProjectLinked,          kProjectUnlinked,         kProjectLinkReordered,
    kProjectUsed,           kNotesChanged,           kProjectStatusChanged,    kSettingsChanged,
    kPromptSettingsChanged, kBackgroundImageChanged, kGitRepositoryPushed,     kGitRepositoryConnected,
    kActionRunCreated,      kActionsChanged,         kActionsDirectoryCreated, kActionRunFinished,
};
}  // namespace project_changes

namespace settings_changes {
// Equal in text to project_changes::kSettingsChanged. Code that handles both events must look at
// the event name first, since the word alone cannot tell an application setting from a project's.
inline constexpr std::string_view kSettingsChanged = "settings_changed";
inline constexpr std::string_view kMcpTokenRegenerated = "mcp_token_regenerated";
inline constexpr std::string_view kTaskListWidthChanged = "task_list_width_changed";
inline constexpr std::string_view kMarkdownTocWidthChanged = "markdown_toc_width_changed";
inline constexpr std::string_view kMarkdownTocVisibilityChanged = "markdown_toc_visibility_changed";
inline constexpr std::string_view kMarkdownEditorModeChanged = "markdown_editor_mode_changed";
inline constexpr std::string_view kTaskDetailsRailVisibilityChanged = "task_details_rail_visibility_changed";
inline constexpr std::string_view kTaskDetailDescriptionWidthChanged = "task_detail_description_width_changed";
// Sent by the MCP server when it had to move to another port.
inline constexpr std::string_view kMcpPortChanged = "mcp_port_changed";

// Includes the port word that the MCP server sends, so the list covers the settings event's words
// from both senders declared here.
inline constexpr std::array kAll = {
    kSettingsChanged,
    kMcpTokenRegenerated,
    kTaskListWidthChanged,
    kMarkdownTocWidthChanged,
    kMarkdownTocVisibilityChanged,
    kMarkdownEditorModeChanged,
    kTaskDetailsRailVisibilityChanged,
    kTaskDetailDescriptionWidthChanged,
    kMcpPortChanged,
};
}  // namespace settings_changes

// Each sends its event to every window; a failure is the shell's display text.
CommandResult<void> emit_todo_changed(AppHandle& app, std::int64_t todo_id, std::string_view change_type);
CommandResult<void> emit_project_changed(AppHandle& app, std::int64_t project_id, std::string_view change_type);
// Takes no id, so receivers learn only which kind of setting changed and must read the new value
// themselves.
CommandResult<void> emit_settings_changed(AppHandle& app, std::string_view change_type);
// A toast in every window: {kind, title, body}, kind "warning", "error", "info" or "success".
CommandResult<void> emit_notice(AppHandle& app, std::string_view kind, std::string_view title, std::string_view body);

}  // namespace commands
