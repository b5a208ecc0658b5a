// What every area of the application view's operations shares: the page's context, the displayed
// snapshot, the mutation set and the few helpers all of them use.

import type { QueryClient } from '@tanstack/react-query';
import { errorText, defaultTransport, type CommandTransport } from '../../client/transport';
import type { AppSettingsSummary, AppSnapshot, ProjectSummary, TodoSummary } from '../../client/records';
import { createAppMutations, type AppMutations } from '../appMutations';
import { showToast, type AppStore } from '../appState';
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
  previewFallbacksEnabled: boolean;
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

export function unique(ids: readonly number[]): number[] {
  return [...new Set(ids)];
}

export function createDataContext(ctx: OperationContext) {
  const { queryClient, store } = ctx;
  const transport = ctx.transport ?? defaultTransport;
  const preview = ctx.previewFallbacksEnabled;

  const cached = () => queryClient.getQueryData<AppSnapshot>(queryKeys.appSnapshot());
  const displayedSnapshot = (): AppSnapshot => {
    const local = preview ? store.get().localSnapshot : null;
    return local ?? cached() ?? placeholderSnapshot();
  };
  const currentSettings = (): AppSettingsSummary =>
    queryClient.getQueryData<AppSettingsSummary>(queryKeys.appSettings()) ?? placeholderSettings();

  const applySnapshot = (snapshot: AppSnapshot) => {
    queryClient.setQueryData(queryKeys.appSnapshot(), snapshot);
    store.set({ localSnapshot: snapshot });
  };
  const setLocalSnapshot = (snapshot: AppSnapshot | null) => store.set({ localSnapshot: snapshot });
  const runPreviewFallback = (change: () => void) => {
    if (preview) change();
  };
  const setPreviewSnapshot = (update: (snapshot: AppSnapshot) => AppSnapshot) => {
    if (!preview) return;
    const base = store.get().localSnapshot ?? cached() ?? placeholderSnapshot();
    setLocalSnapshot(update(base));
  };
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
  const toastError = (title: string, failure: unknown) =>
    showToast(store, { kind: 'error', title, body: errorText(failure) });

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
    preview,
    cached,
    displayedSnapshot,
    currentSettings,
    applySnapshot,
    setLocalSnapshot,
    runPreviewFallback,
    setPreviewSnapshot,
    invalidateSnapshot,
    navigateToSnapshotSelection,
    selectTodoAfterMutation,
    toastError,
    mutations,
    todoOf,
    restoreStates,
  };
}

export type DataContext = ReturnType<typeof createDataContext>;
