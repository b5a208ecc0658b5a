// The operations the application view hands its views: mutations combined with the optimistic
// snapshot, the selection and navigation. Inside the shell a failure rolls the optimistic change
// back (where there was one); in the browser preview every command fails and the change is applied
// to the local snapshot instead, so the preview behaves like the application.

import type { QueryClient } from '@tanstack/react-query';
import {
  closedTopLevelPopups,
  DONE_TERMINAL_WARNING_DISMISSED_KEY,
  showToast,
  type AppStore,
  type PendingDoneChange,
  type WorktreeWarningEntry,
} from '../app/appState';
import type { RouteQuery } from '../app/route';
import type { Selection } from '../app/selection';
import { USER_DISPLAY_NAME } from '../client/actor';
import * as commands from '../client/commands';
import type {
  AppSettingsSummary,
  AppSnapshot,
  ExecutionTerminalSummary,
  ProjectActionSummary,
  ProjectSummary,
  TodoSummary,
} from '../client/records';
import { defaultTransport, errorText, type CommandTransport } from '../client/transport';
import { BUILTIN_OPEN_FOLDER_ACTION, builtinProjectActions } from '../preview/previewBackend';
import { writeStored } from '../shared/storage';
import { createAppMutations, type AppMutations } from './appMutations';
import { placeholderSettings, placeholderSnapshot } from './queries';
import { queryKeys } from './queryKeys';
import * as t from './snapshotTransforms';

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
  resolvedTheme(): ResolvedTheme;
  transport?: CommandTransport;
}

export interface StateRequest {
  todoId: number;
  state: string;
  actorName?: string;
  message?: string;
  conversationId?: string;
}

const FAILED_STATE = 'Could not update task state';
const FAILED_DELETE = 'Could not delete tasks';
const FAILED_CLOSE = 'Could not close terminal tabs';
const FAILED_MERGE = 'Could not start Commit & Merge';
export const NO_TASK_SELECTED = 'No task selected.';
export const EXECUTION_START_CANCELED = 'Execution start canceled.';

function unique(ids: readonly number[]): number[] {
  return [...new Set(ids)];
}

// Snapshot keys a settings change can set optimistically, and the command that stores each.
export type OptimisticSettingKey =
  | 'taskListWidth'
  | 'taskDetailDescriptionWidth'
  | 'taskDetailsRailHidden'
  | 'markdownDescriptionTocWidth'
  | 'markdownArtifactTocWidth'
  | 'theme';

export function appSettingsForm(settings: AppSettingsSummary): commands.UpdateAppSettingsInput {
  return {
    appContextMarkdown: settings.appContextMarkdown,
    claudePath: settings.claudePath,
    codexPath: settings.codexPath,
    deepLinkFallback: settings.deepLinkFallback,
    externalTerminalOpeners: settings.externalTerminalOpeners,
    folderOpenApp: settings.folderOpenApp,
    homeProjectId: settings.homeProjectId,
    markdownEditorFontFamily: settings.markdownEditorFontFamily,
    markdownEditorFontSize: settings.markdownEditorFontSize,
    markdownEditorMaxImageHeight: settings.markdownEditorMaxImageHeight,
    mcpEnabled: settings.mcpEnabled,
    projectAccentBorderWidth: settings.projectAccentBorderWidth,
    slowdownProfilerEnabled: settings.slowdownProfilerEnabled,
    taskTitler: settings.taskTitler,
    terminalTmuxEnabled: settings.terminalTmuxEnabled,
    theme: settings.theme,
  };
}

// Unfinished dependencies block nothing, but an agent session is only started after asking.
export function unfinishedDependencyQuestion(todo: TodoSummary): string | null {
  const open = todo.dependencies.filter((dep) => dep.state !== 'Done' && dep.state !== 'Archived');
  if (open.length === 0) return null;
  return [
    'This task has unfinished dependencies:',
    '',
    ...open.map((dep) => `${dep.displayId} ${dep.title}`),
    '',
    'Start the AI session anyway?',
  ].join('\n');
}

export function actionRunTerminal(run: {
  ptyId: number | null;
  todoId: number | null;
  actionTitle: string;
  state: string;
  exitCode: number | null;
}): ExecutionTerminalSummary | null {
  if (run.ptyId === null || run.todoId === null) return null;
  const state = run.state === 'failed' ? 'failed' : run.state === 'running' || run.state === 'starting' ? 'running' : 'exited';
  return { ptyId: run.ptyId, todoId: run.todoId, kind: 'terminal', label: `Action · ${run.actionTitle}`, exitCode: run.exitCode, state };
}

export function createAppData(ctx: OperationContext) {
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

  // ---- State changes ----------------------------------------------------------------------------

  async function applyStateChange(request: StateRequest, selectAfter: number | null, recorded?: string): Promise<void> {
    const before = recorded ?? todoOf(request.todoId)?.state;
    const base = displayedSnapshot();
    const optimistic =
      request.state === 'Done' && request.message
        ? t.withAcceptedDone(base, request.todoId)
        : t.withTodoState(base, request.todoId, request.state);
    applySnapshot(optimistic);
    selectTodoAfterMutation(optimistic, selectAfter);
    try {
      await mutations.updateStateMutation(request);
    } catch (failure) {
      if (preview) return;
      if (before !== undefined) restoreStates([[request.todoId, before]]);
      void invalidateSnapshot();
      toastError(FAILED_STATE, failure);
    }
  }

  async function applyBulkState(ids: number[], state: string, recorded?: Array<[number, string]>): Promise<void> {
    const states = recorded ?? ids.flatMap((id): Array<[number, string]> => {
      const todo = todoOf(id);
      return todo ? [[id, todo.state]] : [];
    });
    applySnapshot(ids.reduce((snapshot, id) => t.withTodoState(snapshot, id, state), displayedSnapshot()));
    try {
      await mutations.updateTodosStateMutation({ todoIds: ids, state });
    } catch (failure) {
      if (preview) return;
      restoreStates(states);
      void invalidateSnapshot();
      toastError(FAILED_STATE, failure);
    }
  }

  function openWorktrees(ids: readonly number[]): WorktreeWarningEntry[] {
    return ids.flatMap((id) => {
      const todo = todoOf(id);
      if (!todo || !todo.worktreeName || todo.worktreeMergedAt) return [];
      return [{ todoId: id, displayId: todo.displayId, title: todo.title, path: todo.worktreePath ?? '', dirty: null }];
    });
  }

  async function closeTerminalTabs(ptyIds: readonly number[]): Promise<void> {
    const ids = unique(ptyIds);
    if (ids.length === 0) return;
    const remembered = displayedSnapshot();
    applySnapshot(ids.reduce((snapshot, id) => t.withoutExecutionTerminal(snapshot, id), remembered));
    try {
      await Promise.all(ids.map((ptyId) => mutations.closeExecutionTerminalMutation({ ptyId })));
    } catch (failure) {
      applySnapshot(remembered);
      throw failure;
    }
  }

  async function finishDoneWork(tabs: readonly ExecutionTerminalSummary[], worktrees: readonly WorktreeWarningEntry[]) {
    try {
      await closeTerminalTabs(tabs.map((tab) => tab.ptyId));
      for (const worktree of worktrees) await mutations.deleteTodoWorktreeMutation({ todoId: worktree.todoId });
    } catch (failure) {
      toastError(FAILED_CLOSE, failure);
    }
  }

  // Answers false when the change is held back for the done-task warning.
  async function doneCheck(ids: number[], request: StateRequest | null, selectAfter: number | null): Promise<boolean> {
    const snapshot = displayedSnapshot();
    const tabs = snapshot.executionTerminals.filter((tab) => ids.includes(tab.todoId));
    const worktrees = openWorktrees(ids);
    const apply = (recorded?: Array<[number, string]>) =>
      request
        ? applyStateChange(request, selectAfter, recorded?.[0]?.[1])
        : applyBulkState(ids, 'Done', recorded);
    if (tabs.length === 0 && worktrees.length === 0) {
      await apply();
      return true;
    }
    if (tabs.length === 1 && worktrees.length === 0 && !store.get().doneTerminalWarningEnabled) {
      await apply();
      await finishDoneWork(tabs, []);
      return true;
    }
    const previousStates = ids.flatMap((id): Array<[number, string]> => {
      const todo = todoOf(id);
      return todo ? [[id, todo.state]] : [];
    });
    applySnapshot(ids.reduce((s, id) => t.withTodoState(s, id, 'Done'), displayedSnapshot()));
    const pending: PendingDoneChange = {
      todoIds: ids,
      request,
      selectAfter,
      previousStates,
      terminalTabs: tabs,
      worktrees,
      neverShowAgain: false,
    };
    store.set({ pendingDoneTerminalWarning: pending });
    for (const worktree of worktrees) {
      mutations.getTodoWorktreeStatusMutation({ todoId: worktree.todoId }).then(
        (status) => {
          const current = store.get().pendingDoneTerminalWarning;
          if (!current || current.todoIds !== ids) return;
          store.set({
            pendingDoneTerminalWarning: {
              ...current,
              worktrees: current.worktrees.map((w) => (w.todoId === worktree.todoId ? { ...w, dirty: status.dirty } : w)),
            },
          });
        },
        () => undefined,
      );
    }
    return false;
  }

  async function requestTodoStateChange(request: StateRequest): Promise<boolean> {
    if (request.state === 'Done') {
      return doneCheck([request.todoId], request, ctx.followingTodoId(request.todoId));
    }
    await applyStateChange(request, null);
    return true;
  }

  async function setTodosState(todoIds: readonly number[], state: string): Promise<void> {
    const known = new Set(displayedSnapshot().todos.map((todo) => todo.id));
    const ids = unique(todoIds).filter((id) => known.has(id));
    if (ids.length === 0) return;
    if (state === 'Done') {
      const [only] = ids;
      if (ids.length === 1 && only !== undefined) await doneCheck(ids, { todoId: only, state }, ctx.followingTodoId(only));
      else await doneCheck(ids, null, null);
      return;
    }
    await applyBulkState(ids, state);
  }

  const doneWarning = {
    setNeverShowAgain(neverShowAgain: boolean) {
      const pending = store.get().pendingDoneTerminalWarning;
      if (pending) store.set({ pendingDoneTerminalWarning: { ...pending, neverShowAgain } });
    },
    cancel() {
      const pending = store.get().pendingDoneTerminalWarning;
      if (!pending) return;
      store.set({ pendingDoneTerminalWarning: null });
      restoreStates(pending.previousStates);
    },
    async confirm() {
      const pending = store.get().pendingDoneTerminalWarning;
      if (!pending) return;
      if (pending.neverShowAgain && pending.terminalTabs.length === 1) {
        writeStored(DONE_TERMINAL_WARNING_DISMISSED_KEY, 'true');
        store.set({ doneTerminalWarningEnabled: false });
      }
      store.set({ pendingDoneTerminalWarning: null });
      if (pending.request) await applyStateChange(pending.request, pending.selectAfter, pending.previousStates[0]?.[1]);
      else await applyBulkState(pending.todoIds, 'Done', pending.previousStates);
      await finishDoneWork(pending.terminalTabs, pending.worktrees);
    },
    async commitAndContinue() {
      const pending = store.get().pendingDoneTerminalWarning;
      if (!pending) return;
      store.set({ pendingDoneTerminalWarning: null });
      restoreStates(pending.previousStates);
      try {
        for (const worktree of pending.worktrees) {
          await mutations.commitAndMergeTodoWorktreeMutation({ todoId: worktree.todoId });
        }
      } catch (failure) {
        toastError(FAILED_MERGE, failure);
      }
    },
  };

  // ---- Deleting tasks ---------------------------------------------------------------------------

  function requestDeleteTodos(todoIds: readonly number[]) {
    const known = new Set(displayedSnapshot().todos.map((todo) => todo.id));
    const ids = unique(todoIds).filter((id) => known.has(id));
    if (ids.length > 0) store.set({ deleteTasksDialog: { todoIds: ids } });
  }

  async function confirmDeleteTodos(): Promise<void> {
    const dialog = store.get().deleteTasksDialog;
    store.set({ deleteTasksDialog: null });
    if (!dialog) return;
    const previous = displayedSnapshot();
    const optimistic = dialog.todoIds.reduce((snapshot, id) => t.withoutTodo(snapshot, id), previous);
    applySnapshot(optimistic);
    navigateToSnapshotSelection(optimistic);
    try {
      await mutations.deleteTodosMutation({ todoIds: dialog.todoIds });
    } catch (failure) {
      if (preview) return;
      applySnapshot(previous);
      navigateToSnapshotSelection(previous);
      toastError(FAILED_DELETE, failure);
    }
  }

  // ---- Panels, table of contents, settings ------------------------------------------------------

  async function optimisticSnapshotChange(optimistic: AppSnapshot, send: () => Promise<unknown>): Promise<void> {
    const previous = displayedSnapshot();
    applySnapshot(optimistic);
    try {
      await send();
    } catch {
      if (!preview) applySnapshot(previous);
    }
  }

  function setPanelVisibility(todoId: number, flags: { descriptionPanelHidden: boolean; executionPanelHidden: boolean }) {
    return optimisticSnapshotChange(t.withPanelVisibility(displayedSnapshot(), todoId, flags), () =>
      mutations.setTodoPanelVisibilityMutation({ todoId, ...flags }),
    );
  }

  function setTocVisibility(todoId: number, target: 'description' | 'artifact', hidden: boolean) {
    const todo = todoOf(todoId);
    const flags = {
      descriptionTocHidden: target === 'description' ? hidden : todo?.descriptionTocHidden ?? true,
      artifactTocHidden: target === 'artifact' ? hidden : todo?.artifactTocHidden ?? true,
    };
    return optimisticSnapshotChange(t.withTocVisibility(displayedSnapshot(), todoId, flags), () =>
      mutations.setTodoTocVisibilityMutation({ todoId, ...flags }),
    );
  }

  const settingSenders: { [K in OptimisticSettingKey]: (value: AppSettingsSummary[K], next: AppSettingsSummary) => Promise<unknown> } = {
    taskListWidth: (width) => mutations.setTaskListWidthMutation({ width }),
    taskDetailDescriptionWidth: (width) => mutations.setTaskDetailDescriptionWidthMutation({ width }),
    taskDetailsRailHidden: (hidden) => mutations.setTaskDetailsRailHiddenMutation({ hidden }),
    markdownDescriptionTocWidth: (width) => mutations.setMarkdownTocWidthMutation({ target: 'description', width }),
    markdownArtifactTocWidth: (width) => mutations.setMarkdownTocWidthMutation({ target: 'artifact', width }),
    theme: (_theme, next) => mutations.updateAppSettingsMutation(appSettingsForm(next)),
  };

  async function setSettingOptimistic<K extends OptimisticSettingKey>(key: K, value: AppSettingsSummary[K]): Promise<void> {
    const previous = currentSettings();
    const next = { ...previous, [key]: value };
    queryClient.setQueryData(queryKeys.appSettings(), next);
    try {
      await settingSenders[key](value, next);
    } catch {
      if (!preview) queryClient.setQueryData(queryKeys.appSettings(), previous);
    }
  }

  // A "system" preference is replaced by an explicit one.
  const toggleTheme = () => setSettingOptimistic('theme', ctx.resolvedTheme() === 'dark' ? 'light' : 'dark');

  // ---- Timers -----------------------------------------------------------------------------------

  async function startTimerWithFallback(todoId: number): Promise<void> {
    store.set({ lastStoppedTimer: null });
    try {
      await mutations.startTimerMutation({ todoId });
    } catch {
      setPreviewSnapshot((snapshot) => t.withRunningTimer(snapshot, todoId));
    }
  }

  async function stopTimerWithFallback(): Promise<void> {
    const running = displayedSnapshot().runningTimer;
    if (running) store.set({ lastStoppedTimer: running });
    try {
      await mutations.stopTimerMutation();
    } catch {
      setPreviewSnapshot((snapshot) => t.withoutRunningTimer(snapshot));
    }
  }

  // ---- Edits with a preview fallback ------------------------------------------------------------

  const withFallback =
    <I>(send: (input: I) => Promise<unknown>, change: (snapshot: AppSnapshot, input: I) => AppSnapshot) =>
    async (input: I): Promise<void> => {
      try {
        await send(input);
      } catch {
        setPreviewSnapshot((snapshot) => change(snapshot, input));
      }
    };

  const edits = {
    updatePriority: withFallback(mutations.updatePriorityMutation, (s, i) => t.withTodoPriority(s, i.todoId, i.priority)),
    updateContextProject: withFallback(mutations.updateContextProjectMutation, (s, i) =>
      t.withTodoContextProject(s, i.todoId, i.contextProjectId),
    ),
    setStarred: withFallback(mutations.setTodoStarredMutation, (s, i) => t.withTodoStarred(s, i.todoId, i.starred)),
    updateDeadline: withFallback(mutations.updateDeadlineMutation, (s, i) => t.withTodoDeadline(s, i.todoId, i.deadline)),
    setTags: withFallback(mutations.setTagsMutation, (s, i) => t.withTodoTags(s, i.todoId, i.tags)),
    updateTitle: withFallback(mutations.updateTitleMutation, (s, i) => t.withTodoTitle(s, i.todoId, i.title)),
    updateDescription: withFallback(mutations.updateDescriptionMutation, (s, i) =>
      t.withTodoDescription(s, i.todoId, i.descriptionMarkdown),
    ),
    updateJournal: withFallback(mutations.updateJournalMutation, (s, i) => t.withTodoJournal(s, i.todoId, i.journalMarkdown)),
    updateArtifact: withFallback(mutations.updateArtifactMutation, (s, i) => t.withTodoArtifact(s, i.todoId, i.artifactMarkdown)),
    addDependency: withFallback(mutations.addDependencyMutation, (s, i) => t.withDependency(s, i.todoId, i.dependsOnTodoId)),
    removeDependency: withFallback(mutations.removeDependencyMutation, (s, i) =>
      t.withoutDependency(s, i.todoId, i.dependsOnTodoId),
    ),
    addManualTimeLog: withFallback(mutations.addManualTimeLogMutation, (s, i) =>
      t.withManualTimeLog(s, i.todoId, i.durationSeconds),
    ),
    updateTimeLogDuration: withFallback(mutations.updateTimeLogDurationMutation, (s, i) =>
      t.withTimeLogDuration(s, i.timeLogId, i.durationSeconds),
    ),
    deleteTimeLog: withFallback(mutations.deleteTimeLogMutation, (s, i) => t.withoutTimeLog(s, i.timeLogId)),
    async updateProjectPromptSettings(input: Parameters<AppMutations['updateProjectPromptSettingsMutation']>[0]) {
      runPreviewFallback(() => applySnapshot(t.withProjectPromptSettings(displayedSnapshot(), input)));
      try {
        await mutations.updateProjectPromptSettingsMutation(input);
      } catch {
        setPreviewSnapshot((snapshot) => t.withProjectPromptSettings(snapshot, input));
      }
    },
  };

  // ---- Terminals of the selected task -----------------------------------------------------------

  async function startExecutionTerminalForSelectedTask(
    kind: string,
    options: { resumeSessionId?: string } = {},
  ): Promise<ExecutionTerminalSummary> {
    const { selectedTodo, selectedTodoProject } = ctx.selection();
    if (!selectedTodo || !selectedTodoProject) throw new Error(NO_TASK_SELECTED);
    if (kind !== 'terminal') {
      const question = unfinishedDependencyQuestion(selectedTodo);
      if (question !== null && !ctx.confirm(question)) throw new Error(EXECUTION_START_CANCELED);
    }
    const input: commands.StartExecutionTerminalInput =
      kind === 'terminal'
        ? { kind, todoId: selectedTodo.id }
        : options.resumeSessionId
          ? { kind, resumeSessionId: options.resumeSessionId, todoId: selectedTodo.id }
          : { kind, prompt: ctx.agentPrompt(selectedTodo, selectedTodoProject), todoId: selectedTodo.id };
    const terminal = await commands.startExecutionTerminal(input, transport);
    applySnapshot(t.withExecutionTerminal(displayedSnapshot(), terminal));
    return terminal;
  }

  async function renameExecutionTerminalForSelectedTask(ptyId: number, label: string): Promise<void> {
    applySnapshot(await commands.renameExecutionTerminal({ label, ptyId }, transport));
  }

  const openExternalTerminalForPty = (ptyId: number) => commands.openExternalTerminal({ ptyId }, transport);
  const closeExecutionTerminalForSelectedTask = (ptyId: number) => closeTerminalTabs([ptyId]);

  // ---- Creating projects and tasks --------------------------------------------------------------

  async function submitNewProject(input: commands.CreateProjectInput): Promise<void> {
    const succeed = (answer: AppSnapshot) => {
      store.set({ newProjectOpen: false, newProjectParent: null });
      if (input.parentProjectId !== undefined && answer.selectedProjectId > 0) {
        ctx.navigate({ focusedProjectId: answer.selectedProjectId, projectId: input.parentProjectId });
      } else {
        navigateToSnapshotSelection(answer);
      }
    };
    let answer: AppSnapshot;
    try {
      answer = await mutations.createProjectMutation(input);
    } catch {
      if (!preview) return;
      answer = t.withNewProject(displayedSnapshot(), input);
      setLocalSnapshot(answer);
    }
    succeed(answer);
  }

  async function createWorktreeTask(created: AppSnapshot): Promise<void> {
    const todoId = created.selectedTodoId;
    if (todoId <= 0) {
      navigateToSnapshotSelection(created);
      return;
    }
    try {
      const suggestion = await commands.suggestTodoWorktreeName({ todoId }, transport);
      const answer = await mutations.enableTodoWorktreeMutation({ todoId, worktreeName: suggestion.name });
      navigateToSnapshotSelection(answer);
    } catch (failure) {
      navigateToSnapshotSelection(created);
      toastError('Worktree creation failed', failure);
    }
  }

  async function submitNewTodo(input: commands.CreateTodoInput, clearDraft: () => void = () => {}): Promise<void> {
    const worktree = store.get().newTaskDialog?.kind === 'worktree-task';
    const shown = ctx.selection().shownProject;
    let answer: AppSnapshot;
    try {
      answer = await mutations.createTodoMutation(input);
    } catch {
      if (!preview) return;
      answer = t.withNewTodo(displayedSnapshot(), input);
      setLocalSnapshot(answer);
    }
    clearDraft();
    store.set({ newTaskDialog: null });
    if (worktree) {
      await createWorktreeTask(answer);
      return;
    }
    const inSubproject =
      shown !== null &&
      input.projectId !== shown.id &&
      shown.subprojects.some((link) => link.childProjectId === input.projectId);
    if (shown && inSubproject) {
      const query: RouteQuery = { focusedProjectId: input.projectId, projectId: shown.id };
      if (answer.selectedTodoId > 0) query.todoId = answer.selectedTodoId;
      ctx.navigate(query);
    } else {
      navigateToSnapshotSelection(answer);
    }
  }

  // ---- Review and prompt actions ----------------------------------------------------------------

  const selectedSession = (todoId: number) => {
    const sessions = displayedSnapshot().sessions.filter((session) => session.todoId === todoId);
    return sessions.find((session) => session.state === 'running') ?? sessions[0] ?? null;
  };

  const review = {
    acceptDone: (todoId: number) =>
      requestTodoStateChange({ todoId, state: 'Done', message: 'Accepted as done.', conversationId: 'local-review' }),
    async requestChanges(todoId: number): Promise<void> {
      const conversationId = selectedSession(todoId)?.conversationId;
      try {
        await mutations.messageTodoMutation({
          todoId,
          message: 'Requested changes.',
          ...(conversationId ? { conversationId } : {}),
        });
        await requestTodoStateChange({ todoId, state: 'Delegated', actorName: USER_DISPLAY_NAME });
      } catch {
        setPreviewSnapshot((snapshot) => t.withRequestedChanges(snapshot, todoId));
      }
    },
    setState: (todoId: number, state: string) =>
      state === 'Done'
        ? review.acceptDone(todoId)
        : requestTodoStateChange({ todoId, state, actorName: USER_DISPLAY_NAME }),
    async copyAgentPrompt(todoId: number): Promise<void> {
      const todo = todoOf(todoId);
      if (!todo) return;
      const project = displayedSnapshot().projects.find((p) => p.id === todo.projectId) ?? null;
      await ctx.copyText(ctx.agentPrompt(todo, project));
      showToast(store, { title: 'Agent Prompt copied' });
      try {
        await mutations.recordPromptCopiedMutation({ todoId });
      } catch {
        setPreviewSnapshot((snapshot) => t.withPromptCopied(snapshot, todoId));
      }
    },
    async autotitle(todoId: number): Promise<void> {
      try {
        await commands.generateTodoTitle({ todoId }, transport);
      } catch {
        showToast(store, { kind: 'info', title: 'Autotitle could not start' });
      }
    },
  };

  let markInFlight = false;
  function markMessagesReadIfNeeded(isPlaceholder: boolean): void {
    if (isPlaceholder || markInFlight) return;
    const todo = ctx.selection().selectedTodo;
    if (!todo) return;
    const snapshot = displayedSnapshot();
    if (!snapshot.messages.some((message) => message.todoId === todo.id && message.unread)) return;
    if (preview) {
      applySnapshot(t.withMessagesRead(snapshot, todo.id));
      return;
    }
    markInFlight = true;
    mutations
      .markMessagesReadMutation({ todoId: todo.id })
      .catch(() => undefined)
      .finally(() => {
        markInFlight = false;
      });
  }

  // ---- Project actions --------------------------------------------------------------------------

  async function runProjectActionFromUi(
    action: ProjectActionSummary,
    argumentValues?: commands.RunProjectActionInput['arguments'],
    options: { openInTask?: boolean } = {},
  ): Promise<ExecutionTerminalSummary | null> {
    const selection = ctx.selection();
    const target = selection.contextProject ?? selection.shownProject;
    if (!target) return null;
    const todo = selection.selectedTodo;
    const inTask = options.openInTask === true || Boolean(todo?.worktreeName);
    if (inTask && !todo) throw new Error(NO_TASK_SELECTED);
    if (action.arguments.length > 0 && argumentValues === undefined) {
      store.set({ pendingAction: { action, options: { ...(options.openInTask !== undefined ? { openInTask: options.openInTask } : {}) } } });
      return null;
    }
    if (action.fileName === BUILTIN_OPEN_FOLDER_ACTION) {
      const app = target.projectFolderOpenApp.trim() || 'configured app';
      showToast(store, { title: `Opening with ${app}...`, durationMs: 5000 });
    }
    const run = await mutations.runActionMutation({
      arguments: argumentValues ?? {},
      fileName: action.fileName,
      projectId: target.id,
      ...(inTask && todo ? { todoId: todo.id } : {}),
    });
    let tab: ExecutionTerminalSummary | null = null;
    if (inTask) {
      tab = actionRunTerminal(run);
      if (tab) applySnapshot(t.withExecutionTerminal(displayedSnapshot(), tab));
    } else if (run.ptyId !== null) {
      const title = `Action · ${run.actionTitle}`;
      await ctx.openTerminalWindow(
        run.ptyId,
        title,
        run.todoId !== null ? { projectId: run.projectId, todoId: run.todoId } : undefined,
      );
    }
    const shownId = selection.shownProject?.id;
    if (shownId !== undefined) void queryClient.invalidateQueries({ queryKey: queryKeys.projectActions(shownId) });
    return tab;
  }

  const actionMenu = {
    edit: (projectId: number, action: ProjectActionSummary) =>
      action.runtime === 'native' ? Promise.resolve() : mutations.openProjectActionMutation({ projectId, fileName: action.fileName }),
    requestDelete: (action: ProjectActionSummary, project: ProjectSummary) => store.set({ deleteActionDialog: { action, project } }),
    async confirmDelete(): Promise<void> {
      const dialog = store.get().deleteActionDialog;
      store.set({ deleteActionDialog: null });
      if (dialog) await mutations.deleteProjectActionMutation({ projectId: dialog.project.id, fileName: dialog.action.fileName });
    },
    async copyCreateActionPrompt(prompt: string): Promise<void> {
      await ctx.copyText(prompt);
      showToast(store, { title: 'Create Action Prompt copied' });
    },
    refresh: (projectId: number) => queryClient.invalidateQueries({ queryKey: queryKeys.projectActions(projectId) }),
  };

  // ---- Projects ---------------------------------------------------------------------------------

  const projects = {
    async unlink(parentProjectId: number, childProjectId: number): Promise<void> {
      try {
        applySnapshot(await commands.unlinkProject({ parentProjectId, childProjectId }, transport));
      } catch (failure) {
        showToast(store, { kind: 'error', title: errorText(failure) });
      }
    },
    async updateStatus(projectId: number, status: string): Promise<void> {
      try {
        applySnapshot(await commands.updateProjectStatus({ projectId, status }, transport));
      } catch (failure) {
        showToast(store, { kind: 'error', title: errorText(failure) });
      }
    },
    async saveNotes(projectId: number, notesMarkdown: string): Promise<void> {
      runPreviewFallback(() => applySnapshot(t.withProjectNotes(displayedSnapshot(), projectId, notesMarkdown)));
      try {
        await mutations.updateProjectNotesMutation({ projectId, notesMarkdown });
      } catch {
        setPreviewSnapshot((snapshot) => t.withProjectNotes(snapshot, projectId, notesMarkdown));
      }
    },
    async saveSettings(input: commands.UpdateProjectSettingsInput): Promise<void> {
      runPreviewFallback(() => applySnapshot(t.withProjectSettings(displayedSnapshot(), input)));
      try {
        await mutations.updateProjectSettingsMutation(input);
      } catch {
        setPreviewSnapshot((snapshot) => t.withProjectSettings(snapshot, input));
      }
    },
    async recordUse(projectId: number): Promise<void> {
      try {
        await commands.recordProjectUse({ projectId }, transport);
        await invalidateSnapshot();
      } catch {
        // Recording use only orders the recent list; a failure changes nothing the user sees.
      }
    },
  };

  const openProjectFolderFromUi = (actions: readonly ProjectActionSummary[]) => {
    const action = actions.find((entry) => entry.fileName === BUILTIN_OPEN_FOLDER_ACTION);
    return runProjectActionFromUi(action ?? builtinProjectActions(ctx.selection().contextProject)[0]!);
  };

  return {
    displayedSnapshot,
    applySnapshot,
    setPreviewSnapshot,
    runPreviewFallback,
    navigateToSnapshotSelection,
    selectTodoAfterMutation,
    mutations,
    requestTodoStateChange,
    setTodosState,
    doneWarning,
    requestDeleteTodos,
    confirmDeleteTodos,
    closeTerminalTabs,
    closeExecutionTerminalForSelectedTask,
    setPanelVisibility,
    setTocVisibility,
    setSettingOptimistic,
    toggleTheme,
    startTimerWithFallback,
    stopTimerWithFallback,
    edits,
    startExecutionTerminalForSelectedTask,
    renameExecutionTerminalForSelectedTask,
    openExternalTerminalForPty,
    submitNewProject,
    submitNewTodo,
    review,
    markMessagesReadIfNeeded,
    runProjectActionFromUi,
    actionMenu,
    projects,
    openProjectFolderFromUi,
    closeTopLevelPopups: () => store.set(closedTopLevelPopups()),
  };
}

export type AppData = ReturnType<typeof createAppData>;
