// The dialogs the application view shows while their state is set. The delete confirmation, the
// done-task warning and a short new-task form are whole; the others show their frame until their
// own forms arrive.

import { useState, type FormEvent } from 'react';
import type { AppSnapshot } from '../client/records';
import type { AppData } from '../data/appOperations';
import { closedTopLevelPopups, useAppState, type AppState, type AppStore } from '../data/appState';
import { DialogFrame } from './DialogFrame';

function DeleteTasksDialog({ store, data, snapshot }: { store: AppStore; data: AppData; snapshot: AppSnapshot }) {
  const dialog = useAppState(store, (state) => state.deleteTasksDialog);
  if (!dialog) return null;
  const todos = dialog.todoIds.flatMap((id) => snapshot.todos.filter((todo) => todo.id === id));
  const several = todos.length > 1;
  return (
    <DialogFrame
      title={several ? 'Delete tasks' : 'Delete task'}
      onClose={() => store.set({ deleteTasksDialog: null })}
      footer={
        <>
          <button type="button" className="secondary-button" onClick={() => store.set({ deleteTasksDialog: null })}>
            Cancel
          </button>
          <button type="button" className="danger-button" onClick={() => void data.confirmDeleteTodos()}>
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

export function doneWarningText(tabs: number, worktrees: number): string {
  let text = 'Setting this task to Done';
  if (tabs !== 0) text += ` will close ${tabs} terminal ${tabs === 1 ? 'tab' : 'tabs'}`;
  if (worktrees !== 0) text += ' and delete the task worktree';
  return `${text}. Continue only if nothing important is still running or uncommitted.`;
}

function DoneWarningDialog({ store, data }: { store: AppStore; data: AppData }) {
  const pending = useAppState(store, (state) => state.pendingDoneTerminalWarning);
  if (!pending) return null;
  const tabs = pending.terminalTabs;
  const worktrees = pending.worktrees;
  const status = (dirty: boolean | null) => (dirty === null ? ' (checking...)' : dirty ? ' (dirty)' : ' (clean)');
  return (
    <DialogFrame
      title={worktrees.length > 0 ? 'Finish worktree task' : 'Close terminal tabs'}
      onClose={() => data.doneWarning.cancel()}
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
            {w.displayId} worktree{status(w.dirty)}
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

function NewTaskDialog({ store, data, projectId }: { store: AppStore; data: AppData; projectId: number | null }) {
  const dialog = useAppState(store, (state) => state.newTaskDialog);
  const [title, setTitle] = useState('');
  if (!dialog || projectId === null) return null;
  const placement = dialog.kind === 'task' ? dialog.placement : undefined;
  const close = () => {
    setTitle('');
    store.set({ newTaskDialog: null });
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (title.trim() === '') return;
    const input = {
      projectId: placement?.projectId ?? projectId,
      title: title.trim(),
      ...(placement?.parentId != null ? { parentId: placement.parentId } : {}),
      ...(placement ? { position: placement.position } : {}),
    };
    void data.submitNewTodo(input, () => setTitle(''));
  };
  return (
    <DialogFrame title={dialog.kind === 'worktree-task' ? 'New Worktree Task' : 'New Task'} onClose={close}>
      <form className="dialog-form" onSubmit={submit}>
        <label className="field-block">
          <span>Title</span>
          <input autoFocus type="text" value={title} onChange={(event) => setTitle(event.target.value)} placeholder="What needs doing?" />
        </label>
        <div className="dialog-footer inline">
          <button type="button" className="secondary-button" onClick={close}>
            Cancel
          </button>
          <button type="submit" className="primary-button" disabled={title.trim() === ''}>
            Create Task
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}

const FRAMED: ReadonlyArray<readonly [keyof AppState, string]> = [
  ['newProjectOpen', 'New Project'],
  ['projectNotesOpen', 'Project Notes'],
  ['projectSettingsOpen', 'Project Settings'],
  ['projectActionsOpen', 'Project Actions'],
  ['appSettingsOpen', 'App Settings'],
  ['remoteDialogOpen', 'Connect to Remote Server'],
  ['globalSearchOpen', 'Search'],
];

function FramedDialogs({ store }: { store: AppStore }) {
  const open = useAppState(store, (state) => FRAMED.filter(([key]) => state[key] === true).map(([, title]) => title).join('|'));
  if (open === '') return null;
  return (
    <>
      {open.split('|').map((title) => (
        <DialogFrame key={title} title={title} onClose={() => store.set(closedTopLevelPopups())} />
      ))}
    </>
  );
}

export function AppDialogs({ store, data, snapshot, taskProjectId }: { store: AppStore; data: AppData; snapshot: AppSnapshot; taskProjectId: number | null }) {
  return (
    <>
      <DeleteTasksDialog store={store} data={data} snapshot={snapshot} />
      <NewTaskDialog store={store} data={data} projectId={taskProjectId} />
      <FramedDialogs store={store} />
      <DoneWarningDialog store={store} data={data} />
    </>
  );
}
