// The application state of one page (one set per window). A tiny external store: operations read and
// change it outside React, views subscribe to the slices they show.

import { useSyncExternalStore } from 'react';
import { loadRecentRemoteServers } from '../client/recentRemoteServers';
import type { RemoteConnection, RemoteServer, RemoteStatus } from '../client/remoteConnection';
import type {
  AppSnapshot,
  ExecutionTerminalSummary,
  ProjectActionSummary,
  ProjectSummary,
  RunningTimerSummary,
} from '../client/records';
import { readStored } from '../shared/storage';
import { DEFAULT_TOAST_MS, toastId, withoutToast, withToast, type Toast, type ToastRequest } from './toasts';

export const DONE_TERMINAL_WARNING_DISMISSED_KEY = 'kestrovan.doneTerminalWarningDismissed';
export { REMOTE_SERVERS_KEY } from '../client/recentRemoteServers';

export interface NewTaskPlacement {
  parentId: number | null;
  position: number;
  projectId: number;
}

export type NewTaskDialog =
  | { kind: 'task'; placement?: NewTaskPlacement }
  | { kind: 'worktree-task' }
  | { kind: 'action' };

export interface PendingAction {
  action: ProjectActionSummary;
  options: { openInTask?: boolean };
}

export interface WorktreeWarningEntry {
  todoId: number;
  displayId: string;
  title: string;
  path: string;
  dirty: boolean | null;
}

// A Done change held back while the done-task warning is open.
export interface PendingDoneChange {
  todoIds: number[];
  // The single-task request, when the change came from one task.
  request: { todoId: number; state: string; actorName?: string; message?: string; conversationId?: string } | null;
  selectAfter: number | null;
  previousStates: Array<[number, string]>;
  terminalTabs: ExecutionTerminalSummary[];
  worktrees: WorktreeWarningEntry[];
  neverShowAgain: boolean;
}

// A terminal tab to bring forward in a task's execution panel (the nonce makes a repeat count).
export interface TerminalTabRequest {
  todoId: number;
  ptyId: number;
  kind: string;
  nonce: number;
}

export interface AppState {
  toasts: Toast[];
  localSnapshot: AppSnapshot | null;
  newTaskDialog: NewTaskDialog | null;
  deleteTasksDialog: { todoIds: number[] } | null;
  newProjectOpen: boolean;
  newProjectParent: ProjectSummary | null;
  linkProjectParentId: number | null;
  projectNotesOpen: boolean;
  projectSettingsOpen: boolean;
  projectActionsOpen: boolean;
  appSettingsOpen: boolean;
  remoteDialogOpen: boolean;
  remoteConnection: RemoteConnection | null;
  remoteConnectError: string | null;
  remoteConnectPending: boolean;
  remoteStatus: RemoteStatus;
  recentRemoteServers: RemoteServer[];
  globalSearchOpen: boolean;
  findOpen: boolean;
  pendingAction: PendingAction | null;
  deleteActionDialog: { action: ProjectActionSummary; project: ProjectSummary } | null;
  pendingDoneTerminalWarning: PendingDoneChange | null;
  doneTerminalWarningEnabled: boolean;
  lastStoppedTimer: RunningTimerSummary | null;
  taskSearch: string;
  taskFilter: string;
  taskStateFilter: string;
  taskTagFilter: string;
  taskSortMode: string;
  hideDelegatedTasks: boolean;
  taskListHidden: boolean;
  titleGenerationTodoIds: ReadonlySet<number>;
  terminalTabRequest: TerminalTabRequest | null;
  // The side rail's width once the user dragged it (null: the default); kept while the window lives.
  detailRailWidth: number | null;
}

export function initialAppState(): AppState {
  return {
    toasts: [],
    localSnapshot: null,
    newTaskDialog: null,
    deleteTasksDialog: null,
    newProjectOpen: false,
    newProjectParent: null,
    linkProjectParentId: null,
    projectNotesOpen: false,
    projectSettingsOpen: false,
    projectActionsOpen: false,
    appSettingsOpen: false,
    remoteDialogOpen: false,
    remoteConnection: null,
    remoteConnectError: null,
    remoteConnectPending: false,
    remoteStatus: { state: 'connected' },
    recentRemoteServers: loadRecentRemoteServers(),
    globalSearchOpen: false,
    findOpen: false,
    pendingAction: null,
    deleteActionDialog: null,
    pendingDoneTerminalWarning: null,
    doneTerminalWarningEnabled: readStored(DONE_TERMINAL_WARNING_DISMISSED_KEY) !== 'true',
    lastStoppedTimer: null,
    taskSearch: '',
    taskFilter: 'tasks',
    taskStateFilter: '',
    taskTagFilter: '',
    taskSortMode: 'manual',
    hideDelegatedTasks: false,
    taskListHidden: false,
    titleGenerationTodoIds: new Set(),
    terminalTabRequest: null,
    detailRailWidth: null,
  };
}

export interface AppStore {
  get(): AppState;
  set(change: Partial<AppState> | ((state: AppState) => Partial<AppState>)): void;
  subscribe(listener: () => void): () => void;
}

export function createAppStore(initial: AppState = initialAppState()): AppStore {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    set(change) {
      const patch = typeof change === 'function' ? change(state) : change;
      state = { ...state, ...patch };
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export function useAppState<T>(store: AppStore, select: (state: AppState) => T): T {
  return useSyncExternalStore(store.subscribe, () => select(store.get()));
}

export type TopLevelDialog =
  | 'newProjectOpen'
  | 'projectNotesOpen'
  | 'projectSettingsOpen'
  | 'projectActionsOpen'
  | 'appSettingsOpen'
  | 'remoteDialogOpen'
  | 'globalSearchOpen';

// The new-task dialog, the delete-tasks dialog and find in page are not top-level popups.
export function closedTopLevelPopups(): Partial<AppState> {
  return {
    newProjectOpen: false,
    projectNotesOpen: false,
    projectSettingsOpen: false,
    projectActionsOpen: false,
    appSettingsOpen: false,
    remoteDialogOpen: false,
    globalSearchOpen: false,
    linkProjectParentId: null,
    newProjectParent: null,
    pendingAction: null,
    deleteActionDialog: null,
  };
}

export function closeTopLevelPopups(store: AppStore): void {
  store.set(closedTopLevelPopups());
}

export function openOnlyTopLevelPopup(store: AppStore, dialog: TopLevelDialog): void {
  store.set({ ...closedTopLevelPopups(), [dialog]: true });
}

export function showToast(store: AppStore, request: ToastRequest): string {
  const id = toastId(Date.now());
  store.set((state) => ({ toasts: withToast(state.toasts, { ...request, id }) }));
  setTimeout(() => dismissToast(store, id), request.durationMs ?? DEFAULT_TOAST_MS);
  return id;
}

// Asks the execution panel of the terminal's task to select the terminal's tab.
export function requestTerminalTab(store: AppStore, terminal: { todoId: number; ptyId: number; kind: string }): void {
  store.set((state) => ({
    terminalTabRequest: { todoId: terminal.todoId, ptyId: terminal.ptyId, kind: terminal.kind, nonce: (state.terminalTabRequest?.nonce ?? 0) + 1 },
  }));
}

export function dismissToast(store: AppStore, id: string): void {
  store.set((state) => ({ toasts: withoutToast(state.toasts, id) }));
}
