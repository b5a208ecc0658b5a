// The project actions dialogs: the list of a project's actions, the run form for actions with
// arguments, and the delete confirmation.

import { Play, RefreshCw } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import type { ProjectActionSummary, ProjectSummary } from '../client/records';
import type { AppData } from '../data/appOperations';
import type { AppStore, PendingAction } from '../data/appState';
import { useProjectActions } from '../data/queries';
import { actionIcon } from '../shared/actionIcons';
import { DialogFrame } from '../shared/DialogFrame';
import {
  actionArguments,
  actionCountLabel,
  actionFilePath,
  actionValuesValid,
  filterActions,
  initialActionValues,
  type ActionValues,
} from './projectActions';

function ActionGlyph({ action }: { action: ProjectActionSummary }) {
  const Icon = actionIcon(action);
  return <Icon role="img" aria-label={`${action.title} icon`} className="action-glyph" />;
}

export function ProjectActionsDialog({ store, data, project }: { store: AppStore; data: AppData; project: ProjectSummary }) {
  const actions = useProjectActions(project);
  const [query, setQuery] = useState('');
  const shown = filterActions(actions, query);
  const close = () => store.set({ projectActionsOpen: false });
  const run = (action: ProjectActionSummary) => {
    close();
    void data.runProjectActionFromUi(action).catch(() => undefined);
  };
  return (
    <DialogFrame
      title="Project Actions"
      subtitle={`${project.name} · ${project.actionsDirectory}`}
      closeLabel="Close project actions"
      onClose={close}
      size="wide"
    >
      <div className="actions-toolbar">
        <input type="search" aria-label="Search actions" placeholder="Search actions" value={query} onChange={(event) => setQuery(event.target.value)} />
        <span className="count-chip" title={`${shown.length} of ${actions.length} actions`}>
          {actionCountLabel(shown.length)}
        </span>
        <button type="button" className="icon-button" aria-label="Refresh actions" title="Refresh actions" onClick={() => void data.actionMenu.refresh(project.id)}>
          <RefreshCw aria-hidden="true" />
        </button>
        <button
          type="button"
          className="secondary-button"
          onClick={() => store.set({ projectActionsOpen: false, newTaskDialog: { kind: 'action' } })}
        >
          New action
        </button>
      </div>
      <ul className="action-cards">
        {shown.map((action) => (
          <li key={action.fileName} className="action-card">
            <ActionGlyph action={action} />
            <div className="action-card-text">
              <strong>{action.title}</strong>
              <span className="mono">{action.fileName}</span>
              <span className="muted">
                {action.runtime} · {action.arguments.length} args
              </span>
              <p>{action.description || action.fileName}</p>
            </div>
            <button
              type="button"
              className="secondary-button"
              aria-label={`Run ${action.title}`}
              title={action.validationError ?? `Run ${action.title}`}
              disabled={action.validationError !== null}
              onClick={() => run(action)}
            >
              <Play aria-hidden="true" />
              Run
            </button>
          </li>
        ))}
      </ul>
    </DialogFrame>
  );
}

export function ProjectActionRunDialog({ store, data, pending }: { store: AppStore; data: AppData; pending: PendingAction }) {
  const { action } = pending;
  const [values, setValues] = useState<ActionValues>(() => initialActionValues(action.arguments));
  const valid = actionValuesValid(action.arguments, values);
  const close = () => store.set({ pendingAction: null });
  const set = (name: string, value: string | boolean) => setValues((current) => ({ ...current, [name]: value }));
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!valid) return;
    close();
    void data.runProjectActionFromUi(action, actionArguments(values), pending.options).catch(() => undefined);
  };
  return (
    <DialogFrame title="Run Action" subtitle={`${action.title} · ${action.fileName}`} closeLabel="Close run action" onClose={close}>
      <form noValidate className="dialog-form" onSubmit={submit}>
        {action.arguments.map((arg) => {
          if (arg.kind === 'boolean') {
            return (
              <label key={arg.name} className="check-row">
                <input type="checkbox" checked={values[arg.name] === true} onChange={(event) => set(arg.name, event.target.checked)} />
                {arg.label}
              </label>
            );
          }
          const value = typeof values[arg.name] === 'string' ? (values[arg.name] as string) : '';
          return (
            <label key={arg.name} className="field-block">
              <span>
                {arg.label}
                {arg.required ? <em className="required-mark">Required</em> : null}
              </span>
              {arg.kind === 'choice' ? (
                <select aria-label={arg.label} required={arg.required} value={value} onChange={(event) => set(arg.name, event.target.value)}>
                  <option value="">Select...</option>
                  {arg.choices.map((choice) => (
                    <option key={choice} value={choice}>
                      {choice}
                    </option>
                  ))}
                </select>
              ) : (
                <input type="text" aria-label={arg.label} required={arg.required} value={value} onChange={(event) => set(arg.name, event.target.value)} />
              )}
            </label>
          );
        })}
        <div className="dialog-footer inline">
          <button type="button" className="secondary-button" onClick={close}>
            Cancel
          </button>
          <button type="submit" className="primary-button" disabled={!valid}>
            Run Action
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}

export function DeleteProjectActionDialog({
  store,
  data,
  action,
  project,
}: {
  store: AppStore;
  data: AppData;
  action: ProjectActionSummary;
  project: ProjectSummary;
}) {
  const [deleting, setDeleting] = useState(false);
  const close = () => store.set({ deleteActionDialog: null });
  const confirm = () => {
    setDeleting(true);
    void data.actionMenu.confirmDelete().catch(() => undefined);
  };
  return (
    <DialogFrame
      title="Delete action?"
      onClose={close}
      footer={
        <>
          <button type="button" className="secondary-button" onClick={close}>
            Cancel
          </button>
          <button type="button" className="danger-button" disabled={deleting} onClick={confirm}>
            Delete action
          </button>
        </>
      }
    >
      <p>This removes the project action definition from the actions directory.</p>
      <div className="summary-box">
        <span className="summary-label">ACTION</span>
        <strong>{action.title}</strong>
        <span className="mono">{actionFilePath(action, project.actionsDirectory)}</span>
      </div>
      <p className="muted">Task history and terminal logs stay intact. The action will no longer appear in the Actions menu.</p>
    </DialogFrame>
  );
}
