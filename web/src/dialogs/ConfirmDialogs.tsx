// The two confirmations: deleting tasks, and the warning before a Done change closes terminal tabs
// or deletes a worktree (persistent: only its buttons close it).

import type { KeyboardEvent } from 'react';
import type { AppSnapshot } from '../client/records';
import type { AppData } from '../data/appOperations';
import type { AppStore, PendingDoneChange } from '../data/appState';
import { DialogFrame } from '../shared/DialogFrame';
import { doneWarningText, worktreeStatusSuffix } from './projectActions';

// Enter confirms unless a control that uses Enter itself has the focus.
function confirmsOnEnter(event: KeyboardEvent<HTMLElement>): boolean {
  if (event.key !== 'Enter' || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return false;
  const target = event.target as HTMLElement;
  return !target.closest('button, input, select, textarea, a, [contenteditable="true"], [role="combobox"], [role="listbox"]');
}

export function DeleteTasksDialog({ store, data, snapshot, todoIds }: { store: AppStore; data: AppData; snapshot: AppSnapshot; todoIds: readonly number[] }) {
  const todos = todoIds.flatMap((id) => snapshot.todos.filter((todo) => todo.id === id));
  const several = todos.length > 1;
  const close = () => store.set({ deleteTasksDialog: null });
  const confirm = () => void data.confirmDeleteTodos();
  return (
    <DialogFrame
      title={several ? 'Delete tasks' : 'Delete task'}
      onClose={close}
      initialFocus="panel"
      onPanelKeyDown={(event) => {
        if (!confirmsOnEnter(event)) return;
        event.preventDefault();
        confirm();
      }}
      footer={
        <>
          <button type="button" className="secondary-button" onClick={close}>
            Cancel
          </button>
          <button type="button" className="danger-button" onClick={confirm}>
            {several ? `Delete ${todos.length} Tasks` : 'Delete Task'}
          </button>
        </>
      }
    >
      <p>{several ? 'This permanently removes the selected tasks.' : 'This permanently removes this task.'}</p>
      <ul className="dialog-list">
        {todos.map((todo) => (
          <li key={todo.id}>
            <span className="display-id">{todo.displayId}</span> {todo.title}
          </li>
        ))}
      </ul>
    </DialogFrame>
  );
}

export function DoneWarningDialog({ data, pending }: { data: AppData; pending: PendingDoneChange }) {
  const tabs = pending.terminalTabs;
  const worktrees = pending.worktrees;
  return (
    <DialogFrame
      title={worktrees.length > 0 ? 'Finish worktree task' : 'Close terminal tabs'}
      onClose={() => data.doneWarning.cancel()}
      persistent
      initialFocus="panel"
      footer={
        <>
          <button type="button" className="secondary-button" onClick={() => data.doneWarning.cancel()}>
            Cancel
          </button>
          {worktrees.length > 0 ? (
            <button type="button" className="secondary-button" onClick={() => void data.doneWarning.commitAndContinue()}>
              Commit &amp; Merge and Continue
            </button>
          ) : null}
          <button type="button" className="primary-button" onClick={() => void data.doneWarning.confirm()}>
            Continue
          </button>
        </>
      }
    >
      <p>{doneWarningText(tabs.length, worktrees.length)}</p>
      {worktrees.some((w) => w.dirty === true) ? (
        <p className="warning-line">This worktree is dirty. Continuing will delete its uncommitted files.</p>
      ) : null}
      <ul className="dialog-list">
        {tabs.map((tab) => (
          <li key={`tab-${tab.ptyId}`}>{tab.label}</li>
        ))}
        {worktrees.map((w) => (
          <li key={`wt-${w.todoId}`}>
            {w.displayId} worktree{worktreeStatusSuffix(w.dirty)}
          </li>
        ))}
      </ul>
      {tabs.length === 1 ? (
        <label className="check-row">
          <input type="checkbox" checked={pending.neverShowAgain} onChange={(event) => data.doneWarning.setNeverShowAgain(event.target.checked)} />
          Never show this single-terminal warning again
        </label>
      ) : null}
    </DialogFrame>
  );
}
