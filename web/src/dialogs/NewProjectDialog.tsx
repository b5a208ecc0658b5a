// The new-project dialog: name, folder (checked and, when missing, created on request), task prefix
// and, for a subproject, whether it inherits its parent's folder and notes.

import { useEffect, useRef, useState, type FormEvent } from 'react';
import * as commands from '../client/commands';
import type { ProjectSummary } from '../client/records';
import { errorText } from '../client/transport';
import type { AppData } from '../data/appOperations';
import type { AppStore } from '../data/appState';
import { DialogFrame } from '../shared/DialogFrame';
import {
  canCreateProject,
  cleanPrefix,
  createProjectInput,
  DIRECTORY_ROOT,
  needsDirectoryCheck,
  prefixTaken,
  suggestedDirectory,
  suggestedPrefix,
  type DirectoryState,
  type NewProjectForm,
} from './newProject';

function DirectoryCard({ status, onCreate }: { status: DirectoryState; onCreate(path: string): void }) {
  switch (status.kind) {
    case 'idle':
      return null;
    case 'checking':
    case 'creating':
      return (
        <div className="status-card" data-status={status.kind} role="status">
          <strong>{status.kind === 'checking' ? 'Checking working directory' : 'Creating working directory'}</strong>
          <span className="mono">{status.path}</span>
        </div>
      );
    case 'ready':
      return (
        <div className="status-card" data-status="ready" role="status">
          <strong>Working directory ready</strong>
          <span className="mono">{status.path}</span>
        </div>
      );
    case 'error':
      return (
        <div className="status-card" data-status="error" role="status">
          <strong>Could not check working directory</strong>
          <span>{status.message}</span>
        </div>
      );
    case 'missing':
      return (
        <div className="status-card" data-status="missing" role="status">
          <strong>Working directory not found</strong>
          <span>{status.path} does not exist yet. Create it now or choose another folder.</span>
          <button type="button" className="secondary-button" onClick={() => onCreate(status.path)}>
            Create folder
          </button>
        </div>
      );
  }
}

export function NewProjectDialog({
  store,
  data,
  projects,
  parent,
}: {
  store: AppStore;
  data: AppData;
  projects: readonly ProjectSummary[];
  parent: ProjectSummary | null;
}) {
  const [form, setForm] = useState<NewProjectForm>({ name: '', workingDirectory: DIRECTORY_ROOT, prefix: suggestedPrefix('', projects), inherit: true });
  const [edited, setEdited] = useState({ directory: false, prefix: false });
  const [status, setStatus] = useState<DirectoryState>({ kind: 'idle' });
  const [pending, setPending] = useState(false);
  const inherited = parent !== null && form.inherit;
  const checked = useRef(0);

  // Each change of the folder asks again; an answer for an older value is dropped.
  const directory = form.workingDirectory.trim();
  useEffect(() => {
    const ticket = ++checked.current;
    if (inherited || !needsDirectoryCheck(directory)) {
      setStatus({ kind: 'idle' });
      return;
    }
    setStatus({ kind: 'checking', path: directory });
    commands.getWorkingDirectory({ path: directory }).then(
      (answer) => ticket === checked.current && setStatus({ kind: answer.exists ? 'ready' : 'missing', path: answer.path }),
      (failure: unknown) => ticket === checked.current && setStatus({ kind: 'error', message: errorText(failure) }),
    );
  }, [directory, inherited]);

  const setName = (name: string) =>
    setForm((current) => ({
      ...current,
      name,
      ...(edited.directory ? {} : { workingDirectory: suggestedDirectory(name) }),
      ...(edited.prefix ? {} : { prefix: suggestedPrefix(name, projects) }),
    }));
  const setDirectory = (workingDirectory: string) => {
    setEdited((current) => ({ ...current, directory: true }));
    setForm((current) => ({ ...current, workingDirectory }));
  };
  const createFolder = (path: string) => {
    const ticket = ++checked.current;
    setStatus({ kind: 'creating', path });
    commands.createWorkingDirectory({ path }).then(
      (answer) => ticket === checked.current && setStatus({ kind: answer.exists ? 'ready' : 'missing', path: answer.path }),
      (failure: unknown) => ticket === checked.current && setStatus({ kind: 'error', message: errorText(failure) }),
    );
  };
  const choose = () => {
    commands.chooseWorkingDirectory({ currentPath: form.workingDirectory }).then(
      (path) => path && setDirectory(path),
      (failure: unknown) => setStatus({ kind: 'error', message: errorText(failure) }),
    );
  };

  const close = () => store.set({ newProjectOpen: false, newProjectParent: null });
  const taken = prefixTaken(form.prefix, projects);
  const ready = canCreateProject(form, parent !== null, status, projects) && !pending;
  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (!ready) return;
    setPending(true);
    try {
      await data.submitNewProject(createProjectInput(form, parent));
    } finally {
      setPending(false);
    }
  };

  return (
    <DialogFrame
      title="New Project"
      subtitle={
        <>
          Create a workspace with its own tasks, actions, notes, and task ID prefix.
          {parent ? <span className="dialog-subtitle-line">Subproject of {parent.name}</span> : null}
        </>
      }
      closeLabel="Close new project"
      onClose={close}
      footer={
        <>
          <span className="footer-note">Project settings can be changed later.</span>
          <button type="button" className="secondary-button" onClick={close}>
            Cancel
          </button>
          <button type="submit" form="new-project-form" className="primary-button" disabled={!ready}>
            Create Project
          </button>
        </>
      }
    >
      <form noValidate id="new-project-form" className="dialog-form" onSubmit={(event) => void submit(event)}>
        <label className="field-block">
          <span>
            Name <em className="required-mark">Required</em>
          </span>
          <input type="text" aria-label="Name" data-autofocus="" placeholder="Project name" value={form.name} onChange={(event) => setName(event.target.value)} />
          <small>Shown in the project switcher and used to suggest the working directory.</small>
        </label>
        {parent ? (
          <label className="check-row">
            <input type="checkbox" checked={form.inherit} onChange={(event) => setForm((current) => ({ ...current, inherit: event.target.checked }))} />
            Inherit parent folder and notes
          </label>
        ) : null}
        {inherited ? null : (
          <div className="field-block">
            <label htmlFor="new-project-directory">Working directory</label>
            <div className="field-row">
              <input id="new-project-directory" type="text" aria-label="Working directory" className="mono" value={form.workingDirectory} onChange={(event) => setDirectory(event.target.value)} />
              <button type="button" className="secondary-button" onClick={choose}>
                Choose
              </button>
            </div>
            <small>Project actions and agent sessions launch from this folder.</small>
            <DirectoryCard status={status} onCreate={createFolder} />
          </div>
        )}
        <label className="field-block">
          <span>Task prefix</span>
          <input
            type="text"
            aria-label="Task prefix"
            value={form.prefix}
            aria-invalid={taken}
            onChange={(event) => {
              setEdited((current) => ({ ...current, prefix: true }));
              setForm((current) => ({ ...current, prefix: cleanPrefix(event.target.value) }));
            }}
          />
          {taken ? (
            <small className="field-error">Task prefix already exists. Choose another prefix.</small>
          ) : (
            <small>Example: {form.prefix || 'T'}-001</small>
          )}
        </label>
      </form>
    </DialogFrame>
  );
}
