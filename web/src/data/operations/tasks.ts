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
import { FAILURE_TITLES, SAVED, unique, type DataContext, type FailingOperation, type SaveResult } from './context';
import type { TerminalOperations } from './terminals';

export interface StateRequest {
  todoId: number;
  state: string;
  actorName?: string;
  message?: string;
  conversationId?: string;
}

export function createTaskOperations(dc: DataContext, terminals: TerminalOperations) {
  const {
    ctx,
    store,
    transport,
    displayedSnapshot,
    applySnapshot,
    invalidateSnapshot,
    navigateToSnapshotSelection,
    selectTodoAfterMutation,
    toastError,
    failed,
    save,
    mutations,
    todoOf,
    restoreStates,
  } = dc;
  const { closeTerminalTabs } = terminals;

  // ---- State changes ----------------------------------------------------------------------------

  // A refused state change puts the old state back and reads the snapshot again, since other
  // fields may have moved meanwhile.
  async function applyStateChange(request: StateRequest, selectAfter: number | null, recorded?: string): Promise<SaveResult> {
    const before = recorded ?? todoOf(request.todoId)?.state;
    const base = displayedSnapshot();
    const optimistic =
      request.state === 'Done' && request.message
        ? t.withAcceptedDone(base, request.todoId)
        : t.withTodoState(base, request.todoId, request.state);
    applySnapshot(optimistic);
    selectTodoAfterMutation(optimistic, selectAfter);
    return save('updateState', () => mutations.updateStateMutation(request), () => {
      if (before !== undefined) restoreStates([[request.todoId, before]]);
      void invalidateSnapshot();
    });
  }

  async function applyBulkState(ids: number[], state: string, recorded?: Array<[number, string]>): Promise<SaveResult> {
    const states = recorded ?? ids.flatMap((id): Array<[number, string]> => {
      const todo = todoOf(id);
      return todo ? [[id, todo.state]] : [];
    });
    applySnapshot(ids.reduce((snapshot, id) => t.withTodoState(snapshot, id, state), displayedSnapshot()));
    return save('updateState', () => mutations.updateTodosStateMutation({ todoIds: ids, state }), () => {
      restoreStates(states);
      void invalidateSnapshot();
    });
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
      toastError(FAILURE_TITLES.closeTerminals, failure);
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
        toastError(FAILURE_TITLES.commitAndMerge, failure);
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
    await save('deleteTodos', () => mutations.deleteTodosMutation({ todoIds: dialog.todoIds }), () => {
      applySnapshot(previous);
      navigateToSnapshotSelection(previous);
    });
  }

  // ---- Field edits ------------------------------------------------------------------------------

  // The answer is the change: nothing is shown before it, so a failure has nothing to put back.
  const edit =
    <I>(operation: FailingOperation, send: (input: I) => Promise<unknown>) =>
    (input: I): Promise<SaveResult> =>
      save(operation, () => send(input));

  const edits = {
    updatePriority: edit('updatePriority', mutations.updatePriorityMutation),
    updateContextProject: edit('updateContextProject', mutations.updateContextProjectMutation),
    setStarred: edit('setStarred', mutations.setTodoStarredMutation),
    updateDeadline: edit('updateDeadline', mutations.updateDeadlineMutation),
    setTags: edit('setTags', mutations.setTagsMutation),
    updateTitle: edit('updateTitle', mutations.updateTitleMutation),
    updateDescription: edit('updateDescription', mutations.updateDescriptionMutation),
    updateJournal: edit('updateJournal', mutations.updateJournalMutation),
    updateArtifact: edit('updateArtifact', mutations.updateArtifactMutation),
    addDependency: edit('addDependency', mutations.addDependencyMutation),
    removeDependency: edit('removeDependency', mutations.removeDependencyMutation),
    addManualTimeLog: edit('addManualTimeLog', mutations.addManualTimeLogMutation),
    updateTimeLogDuration: edit('updateTimeLogDuration', mutations.updateTimeLogDurationMutation),
    deleteTimeLog: edit('deleteTimeLog', mutations.deleteTimeLogMutation),
    updateProjectPromptSettings: edit<Parameters<AppMutations['updateProjectPromptSettingsMutation']>[0]>(
      'updateProjectPromptSettings',
      mutations.updateProjectPromptSettingsMutation,
    ),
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
      toastError(FAILURE_TITLES.createWorktree, failure);
    }
  }

  // A refused task leaves the dialog open with what the user typed.
  async function submitNewTodo(input: commands.CreateTodoInput, clearDraft: () => void = () => {}): Promise<SaveResult> {
    const worktree = store.get().newTaskDialog?.kind === 'worktree-task';
    const shown = ctx.selection().shownProject;
    let answer: AppSnapshot;
    try {
      answer = await mutations.createTodoMutation(input);
    } catch (failure) {
      return failed('createTodo', failure);
    }
    clearDraft();
    store.set({ newTaskDialog: null });
    if (worktree) {
      await createWorktreeTask(answer);
      return SAVED;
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
    return SAVED;
  }

  // ---- Review and prompt actions ----------------------------------------------------------------

  const selectedSession = (todoId: number) => {
    const sessions = displayedSnapshot().sessions.filter((session) => session.todoId === todoId);
    return sessions.find((session) => session.state === 'running') ?? sessions[0] ?? null;
  };

  const review = {
    acceptDone: (todoId: number) =>
      requestTodoStateChange({ todoId, state: 'Done', message: 'Accepted as done.', conversationId: 'local-review' }),
    // The message goes first; only once it is recorded does the state follow.
    async requestChanges(todoId: number): Promise<SaveResult> {
      const conversationId = selectedSession(todoId)?.conversationId;
      const sent = await save('requestChanges', () =>
        mutations.messageTodoMutation({
          todoId,
          message: 'Requested changes.',
          ...(conversationId ? { conversationId } : {}),
        }),
      );
      if (!sent.ok) return sent;
      return applyStateChange({ todoId, state: 'Delegated', actorName: USER_DISPLAY_NAME }, null);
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
      await save('recordPromptCopied', () => mutations.recordPromptCopiedMutation({ todoId }));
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
    markInFlight = true;
    void save('markMessagesRead', () => mutations.markMessagesReadMutation({ todoId: todo.id })).finally(() => {
      markInFlight = false;
    });
  }

  // ---- Moving and linking -----------------------------------------------------------------------

  // A drop moves nothing locally: the rows take their places from the answer.
  function reorderTodo(input: { todoId: number; newParentId: number | null; newIndex: number; newProjectId?: number | undefined }) {
    return save('moveTodo', () =>
      mutations.reorderTodoMutation({
        todoId: input.todoId,
        newIndex: input.newIndex,
        ...(input.newParentId !== null ? { newParentId: input.newParentId } : {}),
        ...(input.newProjectId !== undefined ? { newProjectId: input.newProjectId } : {}),
      }),
    );
  }

  function linkTodo(input: { sourceTodoId: number; targetParentTodoId: number; position: number }) {
    return save('linkTodo', () => mutations.linkTodoMutation(input));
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
