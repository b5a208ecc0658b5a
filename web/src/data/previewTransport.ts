// The browser preview's stand-in for the desktop: one command transport that answers what the
// preview can answer from a sample workspace kept in the page, so the views and operations work the
// same with or without the shell. A change answers the snapshot (or settings) the desktop would,
// made with the snapshot transforms; a command with no answer here fails with PreviewUnavailable,
// which is no failure of the user's and is shown nowhere. A reload starts from the sample again.

import { hasDesktopBridge } from '../bridge';
import { NO_DESKTOP_MESSAGE } from '../bridge/browserBridge';
import { builtinProjectActions } from '../client/builtinActions';
import type * as commands from '../client/commands';
import type { AppSettingsSummary, AppSnapshot, DirectoryStatus, ProjectSummary } from '../client/records';
import { previewActionsDirectory, previewActionsDirectoryPath, previewSettings, previewSnapshot } from '../client/sampleWorkspace';
import { setLocalTransport, type CommandArgs, type CommandTransport } from '../client/transport';
import { placeholderSettings, placeholderSnapshot } from './queries';
import * as t from './snapshotTransforms';

export class PreviewUnavailable extends Error {
  constructor() {
    super(NO_DESKTOP_MESSAGE);
    this.name = 'PreviewUnavailable';
  }
}

export function isPreviewUnavailable(failure: unknown): boolean {
  return failure instanceof PreviewUnavailable;
}

export interface PreviewTransportOptions {
  // The workspace and settings it starts from; the sample's by default.
  snapshot?: () => AppSnapshot;
  settings?: () => AppSettingsSummary;
  nowMs?: () => number;
}

type Answer = (input: Record<string, unknown>) => unknown;

export function createPreviewTransport(options: PreviewTransportOptions = {}): CommandTransport {
  let snapshot: AppSnapshot | null = null;
  let settings: AppSettingsSummary | null = null;
  const nowMs = options.nowMs ?? Date.now;
  const currentSnapshot = () => (snapshot ??= (options.snapshot ?? previewSnapshot)());
  const currentSettings = () => (settings ??= (options.settings ?? previewSettings)());
  const project = (projectId: unknown): ProjectSummary | undefined =>
    currentSnapshot().projects.find((candidate) => candidate.id === projectId);

  // Each command's record is the one client/commands.ts sends for it.
  const change =
    <I>(apply: (current: AppSnapshot, input: I) => AppSnapshot): Answer =>
    (input) => {
      snapshot = apply(currentSnapshot(), input as I);
      return snapshot;
    };
  const changeSettings =
    <I>(apply: (current: AppSettingsSummary, input: I) => AppSettingsSummary): Answer =>
    (input) => {
      settings = apply(currentSettings(), input as I);
      return settings;
    };
  type TodoInput = { todoId: number };

  const answers: Record<string, Answer> = {
    // Reads.
    app_snapshot: () => currentSnapshot(),
    app_settings: () => currentSettings(),
    get_working_directory: (input) => ({ exists: true, path: String(input['path'] ?? '') }) satisfies DirectoryStatus,
    choose_working_directory: () => null,
    list_project_actions: (input) => builtinProjectActions(project(input['projectId'])),
    get_project_actions_directory: (input) => {
      const found = project(input['projectId']);
      return found ? previewActionsDirectory(found) : { exists: false, path: '' };
    },
    list_project_github_owners: () => [],
    get_project_git_repository: () => null,

    // Tasks.
    create_todo: change<commands.CreateTodoInput>((s, i) => t.withNewTodo(s, i)),
    delete_todos: change<{ todoIds: number[] }>((s, i) => i.todoIds.reduce((next, id) => t.withoutTodo(next, id), s)),
    update_todo_state: change<commands.UpdateTodoStateInput>((s, i) =>
      i.state === 'Done' && i.message ? t.withAcceptedDone(s, i.todoId) : t.withTodoState(s, i.todoId, i.state),
    ),
    update_todos_state: change<{ todoIds: number[]; state: string }>((s, i) =>
      i.todoIds.reduce((next, id) => t.withTodoState(next, id, i.state), s),
    ),
    update_todo_priority: change<TodoInput & { priority: string }>((s, i) => t.withTodoPriority(s, i.todoId, i.priority)),
    update_todo_context_project: change<TodoInput & { contextProjectId: number | null }>((s, i) =>
      t.withTodoContextProject(s, i.todoId, i.contextProjectId),
    ),
    set_todo_starred: change<TodoInput & { starred: boolean }>((s, i) => t.withTodoStarred(s, i.todoId, i.starred)),
    update_todo_title: change<TodoInput & { title: string }>((s, i) => t.withTodoTitle(s, i.todoId, i.title)),
    update_todo_deadline: change<TodoInput & { deadline: string | null }>((s, i) => t.withTodoDeadline(s, i.todoId, i.deadline)),
    set_todo_tags: change<TodoInput & { tags: string[] }>((s, i) => t.withTodoTags(s, i.todoId, i.tags)),
    update_todo_description: change<TodoInput & { descriptionMarkdown: string }>((s, i) =>
      t.withTodoDescription(s, i.todoId, i.descriptionMarkdown),
    ),
    update_todo_journal: change<TodoInput & { journalMarkdown: string }>((s, i) => t.withTodoJournal(s, i.todoId, i.journalMarkdown)),
    update_todo_artifact: change<TodoInput & { artifactMarkdown: string }>((s, i) =>
      t.withTodoArtifact(s, i.todoId, i.artifactMarkdown),
    ),
    set_todo_panel_visibility: change<TodoInput & { descriptionPanelHidden: boolean; executionPanelHidden: boolean }>((s, i) =>
      t.withPanelVisibility(s, i.todoId, i),
    ),
    set_todo_toc_visibility: change<TodoInput & { descriptionTocHidden: boolean; artifactTocHidden: boolean }>((s, i) =>
      t.withTocVisibility(s, i.todoId, i),
    ),
    add_todo_dependency: change<TodoInput & { dependsOnTodoId: number }>((s, i) => t.withDependency(s, i.todoId, i.dependsOnTodoId)),
    remove_todo_dependency: change<TodoInput & { dependsOnTodoId: number }>((s, i) =>
      t.withoutDependency(s, i.todoId, i.dependsOnTodoId),
    ),
    record_prompt_copied: change<TodoInput>((s, i) => t.withPromptCopied(s, i.todoId)),
    message_todo: change<TodoInput & { message: string }>((s, i) => t.withLocalMessage(s, i.todoId, i.message)),
    mark_todo_messages_read: change<TodoInput>((s, i) => t.withMessagesRead(s, i.todoId)),

    // Time.
    start_timer: change<TodoInput>((s, i) => t.withRunningTimer(s, i.todoId)),
    stop_timer: change<void>((s) => t.withoutRunningTimer(s)),
    add_manual_time_log: change<TodoInput & { durationSeconds: number }>((s, i) => t.withManualTimeLog(s, i.todoId, i.durationSeconds)),
    update_time_log_duration: change<{ timeLogId: number; durationSeconds: number }>((s, i) =>
      t.withTimeLogDuration(s, i.timeLogId, i.durationSeconds),
    ),
    delete_time_log: change<{ timeLogId: number }>((s, i) => t.withoutTimeLog(s, i.timeLogId)),

    // Projects.
    create_project: change<commands.CreateProjectInput>((s, i) => t.withNewProject(s, i)),
    link_project: change<{ parentProjectId: number; childProjectId: number }>((s, i) =>
      t.withProjectLink(s, i.parentProjectId, i.childProjectId),
    ),
    update_project_notes: change<{ projectId: number; notesMarkdown: string }>((s, i) =>
      t.withProjectNotes(s, i.projectId, i.notesMarkdown),
    ),
    update_project_settings: change<commands.UpdateProjectSettingsInput>((s, i) => t.withProjectSettings(s, i)),
    update_project_prompt_settings: change<{ projectId: number; aiTaskDescriptionMode: string; aiDefaultIncludeProjectNotes: boolean }>(
      (s, i) => t.withProjectPromptSettings(s, i),
    ),
    // There are no folders to make: the folder is shown as made.
    create_project_actions_directory: (input) => {
      const found = project(input['projectId']);
      return { exists: true, path: found ? previewActionsDirectoryPath(found) : '' } satisfies DirectoryStatus;
    },

    // Settings.
    update_app_settings: changeSettings<commands.UpdateAppSettingsInput>((s, i) => ({ ...s, ...i })),
    regenerate_mcp_token: changeSettings<void>((s) => ({ ...s, mcpToken: `local-${nowMs()}` })),
    set_task_list_width: changeSettings<{ width: number }>((s, i) => ({ ...s, taskListWidth: i.width })),
    set_task_detail_description_width: changeSettings<{ width: number }>((s, i) => ({ ...s, taskDetailDescriptionWidth: i.width })),
    set_task_details_rail_hidden: changeSettings<{ hidden: boolean }>((s, i) => ({ ...s, taskDetailsRailHidden: i.hidden })),
    set_markdown_toc_width: changeSettings<{ target: 'description' | 'artifact'; width: number }>((s, i) =>
      i.target === 'artifact' ? { ...s, markdownArtifactTocWidth: i.width } : { ...s, markdownDescriptionTocWidth: i.width },
    ),
  };

  return {
    invoke: async (command: string, args?: CommandArgs) => {
      const answer = answers[command];
      if (!answer) throw new PreviewUnavailable();
      const input = args?.['input'];
      return answer(typeof input === 'object' && input !== null ? (input as Record<string, unknown>) : {});
    },
  };
}

// A page without the desktop answers its own commands, starting from the placeholders its views
// already show, so the first read hands back those very objects.
export function installPreviewTransport(): void {
  if (hasDesktopBridge()) return;
  setLocalTransport(createPreviewTransport({ snapshot: placeholderSnapshot, settings: placeholderSettings }));
}
