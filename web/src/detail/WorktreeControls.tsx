// The worktree controls of the execution toolbar: enabling a worktree (with its name dialog), the diff
// and merge terminals, and deleting it (with the question when it holds changes). The state lives in
// a hook of the task detail, so the buttons may move into the toolbar's overflow menu and back
// without losing an open dialog.

import { useState } from 'react';
import * as commands from '../client/commands';
import type { ExecutionTerminalSummary, ProjectSummary, TodoSummary } from '../client/records';
import { errorText } from '../client/transport';
import type { AppData } from '../data/appOperations';
import type { RemoteGate } from '../data/useRemoteGate';
import { DialogFrame } from '../shared/DialogFrame';

// How the desktop words its refusal to delete a worktree that holds changes.
const UNCOMMITTED_CHANGES = 'worktree has uncommitted changes:';

export interface WorktreeActions {
  todo: TodoSummary;
  mainBranch: string;
  canEnable: boolean;
  busy: boolean;
  gate: RemoteGate;
  enable(): void;
  openDiff(): void;
  commitAndMerge(): void;
  remove(): void;
  dialog: { name: string; error: string | null } | null;
  setDialogName(name: string): void;
  closeDialog(): void;
  create(): void;
  discardPrompt: string | null;
  keep(): void;
  discard(): void;
}

export function useWorktreeActions({
  todo,
  project,
  data,
  gate,
  setError,
  onTerminal,
}: {
  todo: TodoSummary;
  project: ProjectSummary | null;
  data: AppData;
  gate: RemoteGate;
  setError(text: string | null): void;
  // A terminal-producing action's terminal, for its tab to be selected.
  onTerminal(terminal: ExecutionTerminalSummary): void;
}): WorktreeActions {
  const [busy, setBusy] = useState(false);
  const [dialog, setDialog] = useState<{ name: string; error: string | null } | null>(null);
  // The desktop's refusal text while the user decides whether to discard the worktree's changes.
  const [discardPrompt, setDiscardPrompt] = useState<string | null>(null);

  const run = async (action: () => Promise<void>) => {
    setError(null);
    setBusy(true);
    try {
      await action();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  const terminalAction = async (action: () => Promise<ExecutionTerminalSummary>) => {
    setError(null);
    try {
      onTerminal(await action());
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  return {
    todo,
    mainBranch: project?.mainBranch || 'main',
    canEnable: project !== null,
    busy,
    gate,
    enable: () =>
      void run(async () => {
        const suggestion = await commands.suggestTodoWorktreeName({ todoId: todo.id });
        setDialog({ name: suggestion.name, error: null });
      }),
    openDiff: () => void terminalAction(() => data.mutations.openTodoWorktreeDiffMutation({ todoId: todo.id })),
    commitAndMerge: () => void terminalAction(() => data.mutations.commitAndMergeTodoWorktreeMutation({ todoId: todo.id })),
    remove: () =>
      void run(async () => {
        try {
          await data.mutations.deleteTodoWorktreeMutation({ todoId: todo.id });
        } catch (failure) {
          const text = errorText(failure);
          if (!text.startsWith(UNCOMMITTED_CHANGES)) throw failure;
          setDiscardPrompt(text);
        }
      }),
    dialog,
    setDialogName: (name) => setDialog((current) => (current ? { ...current, name } : current)),
    closeDialog: () => setDialog(null),
    create: () => {
      if (!dialog) return;
      setBusy(true);
      data.mutations
        .enableTodoWorktreeMutation({ todoId: todo.id, worktreeName: dialog.name.trim() })
        .then(
          () => setDialog(null),
          (failure: unknown) => setDialog((current) => (current ? { ...current, error: errorText(failure) } : current)),
        )
        .finally(() => setBusy(false));
    },
    discardPrompt,
    keep: () => setDiscardPrompt(null),
    discard: () => {
      setDiscardPrompt(null);
      void run(async () => void (await data.mutations.deleteTodoWorktreeMutation({ todoId: todo.id, force: true })));
    },
  };
}

// The toolbar buttons; rendered in the bar or in its overflow menu.
export function WorktreeButtons({ actions }: { actions: WorktreeActions }) {
  const { todo, mainBranch, busy, gate } = actions;
  if (!todo.worktreeName) {
    const unavailable = gate('suggest_todo_worktree_name', 'enable_todo_worktree');
    return (
      <button type="button" disabled={!actions.canEnable || busy || unavailable !== null} title={unavailable ?? undefined} onClick={actions.enable}>
        Worktree
      </button>
    );
  }
  const diffUnavailable = gate('open_todo_worktree_diff');
  const mergeUnavailable = gate('commit_and_merge_todo_worktree');
  const deleteUnavailable = gate('delete_todo_worktree');
  return (
    <>
      <button type="button" title={diffUnavailable ?? `Diff against ${mainBranch}`} disabled={diffUnavailable !== null} onClick={actions.openDiff}>
        Open Diff
      </button>
      <button type="button" title={mergeUnavailable ?? `Commit and merge into ${mainBranch}`} disabled={mergeUnavailable !== null} onClick={actions.commitAndMerge}>
        Commit &amp; Merge
      </button>
      <button type="button" title={deleteUnavailable ?? 'Delete task worktree'} disabled={busy || deleteUnavailable !== null} onClick={actions.remove}>
        Delete Worktree
      </button>
    </>
  );
}

export function WorktreeDialogs({ actions }: { actions: WorktreeActions }) {
  const { dialog, busy, discardPrompt } = actions;
  return (
    <>
      {dialog ? (
        <DialogFrame
          title="Enable worktree"
          closeLabel="Close worktree dialog"
          onClose={actions.closeDialog}
          footer={
            <>
              <button type="button" className="secondary-button" disabled={busy} onClick={actions.closeDialog}>
                Cancel
              </button>
              <button type="button" className="primary-button" disabled={busy || dialog.name.trim() === ''} onClick={actions.create}>
                Create Worktree
              </button>
            </>
          }
        >
          <label className="dialog-field">
            <span>Worktree name</span>
            <input value={dialog.name} disabled={busy} autoFocus onChange={(event) => actions.setDialogName(event.target.value)} />
          </label>
          {dialog.error ? (
            <p className="form-error" role="alert">
              {dialog.error}
            </p>
          ) : null}
        </DialogFrame>
      ) : null}
      {discardPrompt !== null ? (
        <DialogFrame
          title="Delete worktree?"
          closeLabel="Keep worktree"
          onClose={actions.keep}
          footer={
            <>
              <button type="button" className="secondary-button" onClick={actions.keep}>
                Cancel
              </button>
              <button type="button" className="danger-button" disabled={busy} onClick={actions.discard}>
                Delete Anyway
              </button>
            </>
          }
        >
          <p>{discardPrompt}</p>
        </DialogFrame>
      ) : null}
    </>
  );
}
