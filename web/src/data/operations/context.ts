// What every area of the application view's operations shares: the page's context, the displayed
// snapshot, the mutation set, what a failed write does, and the few helpers all of them use.

import type { QueryClient } from '@tanstack/react-query';
import { errorText, defaultTransport, type CommandTransport } from '../../client/transport';
import type { AppSettingsSummary, AppSnapshot, ProjectSummary, TodoSummary } from '../../client/records';
import { createAppMutations, type AppMutations } from '../appMutations';
import { showToast, type AppStore } from '../appState';
import { isPreviewUnavailable } from '../previewTransport';
import { placeholderSettings, placeholderSnapshot } from '../queries';
import { queryKeys } from '../queryKeys';
import type { RouteQuery } from '../route';
import type { Selection } from '../selection';
import * as t from '../snapshotTransforms';

export type ResolvedTheme = 'light' | 'dark';

export interface TerminalWindowAttachment {
  projectId: number;
  todoId: number;
}

export interface OperationContext {
  queryClient: QueryClient;
  store: AppStore;
  selection(): Selection;
  query(): RouteQuery;
  navigate(query: RouteQuery): void;
  // The task that follows this one in the task list's current order.
  followingTodoId(todoId: number): number | null;
  confirm(message: string): boolean;
  copyText(text: string): Promise<void>;
  agentPrompt(todo: TodoSummary, project: ProjectSummary | null): string;
  openTerminalWindow(ptyId: number, title: string, attachment?: TerminalWindowAttachment): Promise<unknown>;
  // Brings an open terminal window forward, or opens it again when it was closed.
  showTerminalWindow(ptyId: number, title: string, attachment?: TerminalWindowAttachment): Promise<unknown>;
  resolvedTheme(): ResolvedTheme;
  transport?: CommandTransport;
}

export const NO_TASK_SELECTED = 'No task selected.';
export const EXECUTION_START_CANCELED = 'Execution start canceled.';

// What a write that fails did not do, as its error toast's title says; the body is the command's
// own text. One entry per operation that reports its own failure.
export const FAILURE_TITLES = {
  updateState: 'Could not update task state',
  deleteTodos: 'Could not delete tasks',
  closeTerminals: 'Could not close terminal tabs',
  commitAndMerge: 'Could not start Commit & Merge',
  moveTodo: 'Could not move task',
  linkTodo: 'Could not link task',
  createTodo: 'Task not created',
  createWorktree: 'Worktree creation failed',
  createProject: 'Project not created',
  updateTitle: 'Title not saved',
  updateDescription: 'Description not saved',
  updateJournal: 'Journal not saved',
  updateArtifact: 'Artifact not saved',
  updatePriority: 'Priority not saved',
  updateContextProject: 'Context project not saved',
  setStarred: 'Star not saved',
  updateDeadline: 'Deadline not saved',
  setTags: 'Tags not saved',
  addDependency: 'Dependency not added',
  removeDependency: 'Dependency not removed',
  addManualTimeLog: 'Time log not added',
  updateTimeLogDuration: 'Time log not changed',
  deleteTimeLog: 'Time log not deleted',
  startTimer: 'Timer not started',
  stopTimer: 'Timer not stopped',
  requestChanges: 'Change request not sent',
  recordPromptCopied: 'Copied prompt not recorded',
  markMessagesRead: 'Messages not marked read',
  updateProjectPromptSettings: 'Prompt settings not saved',
  saveProjectNotes: 'Project notes not saved',
  saveProjectSettings: 'Project settings not saved',
  createActionsDirectory: 'Actions folder not created',
  chooseBackgroundImage: 'Background image not set',
  clearBackgroundImage: 'Background image not removed',
  connectGitHubRepository: 'GitHub repository not created',
  pushRepository: 'Project not pushed',
  deleteAction: 'Action not deleted',
  setPanelVisibility: 'Panel layout not saved',
  setTocVisibility: 'Outline layout not saved',
  saveLayout: 'Layout not saved',
  saveTheme: 'Theme not saved',
  saveAppSettings: 'Settings not saved',
  regenerateMcpToken: 'MCP token not regenerated',
} as const;

export type FailingOperation = keyof typeof FAILURE_TITLES;

// How an operation tells its caller whether the write was saved, so an editor can keep its text.
export type SaveResult = { ok: true } | { ok: false; error: string };
export const SAVED: SaveResult = { ok: true };

export function unique(ids: readonly number[]): number[] {
  return [...new Set(ids)];
}

export function createDataContext(ctx: OperationContext) {
  const { queryClient, store } = ctx;
  const transport = ctx.transport ?? defaultTransport;

  const cached = () => queryClient.getQueryData<AppSnapshot>(queryKeys.appSnapshot());
  const displayedSnapshot = (): AppSnapshot => cached() ?? placeholderSnapshot();
  const currentSettings = (): AppSettingsSummary =>
    queryClient.getQueryData<AppSettingsSummary>(queryKeys.appSettings()) ?? placeholderSettings();

  const applySnapshot = (snapshot: AppSnapshot) => {
    queryClient.setQueryData(queryKeys.appSnapshot(), snapshot);
    store.set({ localSnapshot: snapshot });
  };
  const setLocalSnapshot = (snapshot: AppSnapshot | null) => store.set({ localSnapshot: snapshot });
  const invalidateSnapshot = () => queryClient.invalidateQueries({ queryKey: queryKeys.appSnapshot() });

  const navigateToSnapshotSelection = (snapshot: AppSnapshot) => {
    const query: RouteQuery = { projectId: snapshot.selectedProjectId };
    if (snapshot.selectedTodoId > 0) query.todoId = snapshot.selectedTodoId;
    ctx.navigate(query);
  };
  const selectTodoAfterMutation = (snapshot: AppSnapshot, todoId: number | null) => {
    if (todoId === null || !snapshot.todos.some((todo) => todo.id === todoId)) return;
    const selection = ctx.selection();
    const { focusedProjectId: _dropped, ...rest } = ctx.query();
    ctx.navigate({ ...rest, projectId: selection.allProjects ? 0 : selection.shownProject?.id ?? rest.projectId, todoId });
  };
  // A command the browser preview cannot answer is no failure of the user's: it says nothing.
  const toastError = (title: string, failure: unknown) => {
    if (!isPreviewUnavailable(failure)) showToast(store, { kind: 'error', title, body: errorText(failure) });
  };
  // For a menu entry, which names what was asked for: the failure's text alone.
  const toastFailureText = (failure: unknown) => {
    if (!isPreviewUnavailable(failure)) showToast(store, { kind: 'error', title: errorText(failure) });
  };
  // A failed write puts back what was shown before it (when anything was), says what was not saved
  // in the command's own words, and tells the caller.
  const failed = (operation: FailingOperation, failure: unknown, rollback?: () => void): SaveResult => {
    rollback?.();
    toastError(FAILURE_TITLES[operation], failure);
    return { ok: false, error: errorText(failure) };
  };
  const save = async (operation: FailingOperation, send: () => Promise<unknown>, rollback?: () => void): Promise<SaveResult> => {
    try {
      await send();
      return SAVED;
    } catch (failure) {
      return failed(operation, failure, rollback);
    }
  };

  const mutations: AppMutations = createAppMutations({
    applySnapshot,
    getProject: () => ctx.selection().shownProject,
    navigateToSnapshotSelection,
    queryClient,
    setLocalSnapshot,
    getLocalSnapshot: () => store.get().localSnapshot,
    transport,
  });

  const todoOf = (id: number) => displayedSnapshot().todos.find((todo) => todo.id === id) ?? null;
  const restoreStates = (states: ReadonlyArray<readonly [number, string]>) => {
    applySnapshot(states.reduce((snapshot, [id, state]) => t.withTodoState(snapshot, id, state), displayedSnapshot()));
  };

  return {
    ctx,
    queryClient,
    store,
    transport,
    cached,
    displayedSnapshot,
    currentSettings,
    applySnapshot,
    setLocalSnapshot,
    invalidateSnapshot,
    navigateToSnapshotSelection,
    selectTodoAfterMutation,
    toastError,
    toastFailureText,
    failed,
    save,
    mutations,
    todoOf,
    restoreStates,
  };
}

export type DataContext = ReturnType<typeof createDataContext>;
