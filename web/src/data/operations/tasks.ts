// Task operations: state changes with the Done check and its warning, deleting, field edits,
// creating tasks, review actions and marking messages read.

import { USER_DISPLAY_NAME } from '../../client/actor';
import * as commands from '../../client/commands';
import type { AppSnapshot, ExecutionTerminalSummary } from '../../client/records';
import { writeStored } from '../../shared/storage';
import {
  DONE_TERMINAL_WARNING_DISMISSED_KEY,
  showToast,
  type PendingDoneChange,
  type WorktreeWarningEntry,
} from '../appState';
import type { AppMutations } from '../appMutations';
import type { RouteQuery } from '../route';
import * as t from '../snapshotTransforms';
import { unique, type DataContext } from './context';
import type { TerminalOperations } from './terminals';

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
const FAILED_MOVE = 'Could not move task';
const FAILED_LINK = 'Could not link task';

export function createTaskOperations(dc: DataContext, terminals: TerminalOperations) {
  const {
    ctx,
    store,
    transport,
    preview,
    displayedSnapshot,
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
  } = dc;
  const { closeTerminalTabs } = terminals;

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


  async function finishDoneWork(tabs: readonly ExecutionTerminalSummary[], worktrees: readonly WorktreeWarningEntry[]) {
    try {
      await closeTerminalTabs(tabs.map((tab) => tab.ptyId));
      // The user has already agreed to lose the worktrees' changes in the Done warning.
      for (const worktree of worktrees) await mutations.deleteTodoWorktreeMutation({ todoId: worktree.todoId, force: true });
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

  // One request per set of unread messages: an answer that still lists the same messages as unread
  // (a lagging reader, a failed write) does not send it again; a new unread message does.
  let markInFlight = false;
  let lastMarked = '';
  function markMessagesReadIfNeeded(isPlaceholder: boolean): void {
    if (isPlaceholder || markInFlight) return;
    const todo = ctx.selection().selectedTodo;
    if (!todo) return;
    const snapshot = displayedSnapshot();
    const unread = snapshot.messages.filter((message) => message.todoId === todo.id && message.unread).map((message) => message.id);
    if (unread.length === 0) return;
    const key = `${todo.id}:${unread.sort().join(',')}`;
    if (key === lastMarked) return;
    lastMarked = key;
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

  // ---- Moving and linking -----------------------------------------------------------------------

  // A drop moves nothing locally: the rows take their places from the answer.
  async function reorderTodo(input: { todoId: number; newParentId: number | null; newIndex: number; newProjectId?: number | undefined }) {
    try {
      await mutations.reorderTodoMutation({
        todoId: input.todoId,
        newIndex: input.newIndex,
        ...(input.newParentId !== null ? { newParentId: input.newParentId } : {}),
        ...(input.newProjectId !== undefined ? { newProjectId: input.newProjectId } : {}),
      });
    } catch (failure) {
      if (!preview) toastError(FAILED_MOVE, failure);
    }
  }

  async function linkTodo(input: { sourceTodoId: number; targetParentTodoId: number; position: number }) {
    try {
      await mutations.linkTodoMutation(input);
    } catch (failure) {
      if (!preview) toastError(FAILED_LINK, failure);
    }
  }

  return {
    requestTodoStateChange,
    setTodosState,
    doneWarning,
    requestDeleteTodos,
    confirmDeleteTodos,
    edits,
    submitNewTodo,
    review,
    markMessagesReadIfNeeded,
    reorderTodo,
    linkTodo,
  };
}
