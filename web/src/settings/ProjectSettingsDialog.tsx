// The Project Settings dialog: the shown project's settings, its task-header background, its actions
// folder and, on the Git Config tab, its GitHub repository with the nested "Connect with Github".

import { useState, type FormEvent } from 'react';
import { BUILTIN_OPEN_FOLDER_ACTION } from '../client/builtinActions';
import { openExternalUrl } from '../client/links';
import type { ProjectSummary } from '../client/records';
import type { AppData } from '../data/appOperations';
import type { AppStore } from '../data/appState';
import { useProjectActions, useProjectActionsDirectory, useProjectGitHubOwners, useProjectGitRepository } from '../data/queries';
import { DialogFrame } from '../shared/DialogFrame';
import { Combobox, SegmentedControl } from '../shared/formControls';
import {
  canSaveProjectSettings,
  clientChoices,
  filterChoices,
  isSubproject,
  projectSettingsFormValues,
  projectSettingsInput,
  repositorySlug,
  type ProjectSettingsFormValues,
} from './projectSettingsForm';

type TextKey = Exclude<keyof ProjectSettingsFormValues, 'inheritParent' | 'terminalWslEnabled'>;

const VISIBILITY = [
  { value: 'public', label: 'Public' },
  { value: 'private', label: 'Private' },
] as const;

function ConnectGitHubDialog({ data, project, onClose }: { data: AppData; project: ProjectSummary; onClose(): void }) {
  const owners = useProjectGitHubOwners();
  const [owner, setOwner] = useState(owners[0] ?? '');
  const [repoName, setRepoName] = useState(() => repositorySlug(project.name));
  const [visibility, setVisibility] = useState<'public' | 'private'>('private');
  const ready = owner.trim() !== '' && repoName.trim() !== '';
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!ready) return;
    onClose();
    void data.projects.connectGitHubRepository({ owner: owner.trim(), repoName: repoName.trim(), visibility, projectId: project.id });
  };
  return (
    <DialogFrame title="Connect with Github" subtitle="Create a repository for this project folder." closeLabel="Cancel GitHub connection" onClose={onClose}>
      <form noValidate className="dialog-form" onSubmit={submit}>
        <div className="field-block">
          <label htmlFor="github-owner">Owner</label>
          <Combobox
            id="github-owner"
            label="Owner"
            placeholder="GitHub owner"
            openOnFocus
            text={owner}
            options={filterChoices(owners, owner).map((choice) => ({ key: choice, label: choice }))}
            onTextChange={setOwner}
            onPick={(option) => setOwner(option.key)}
          />
        </div>
        <label className="field-block">
          <span>Repo name</span>
          <input type="text" aria-label="Repo name" placeholder="lowercase-dashes" value={repoName} onChange={(event) => setRepoName(repositorySlug(event.target.value))} />
        </label>
        <div className="field-block">
          <span>Visibility</span>
          <SegmentedControl<'public' | 'private'> label="Visibility" value={visibility} options={VISIBILITY} onChange={setVisibility} />
        </div>
        <div className="dialog-footer inline">
          <button type="button" className="secondary-button" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="primary-button" disabled={!ready}>
            Create repository
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}

export function ProjectSettingsDialog({
  store,
  data,
  project,
  projects,
}: {
  store: AppStore;
  data: AppData;
  project: ProjectSummary;
  projects: readonly ProjectSummary[];
}) {
  const [tab, setTab] = useState<'settings' | 'git'>('settings');
  const [form, setForm] = useState(() => projectSettingsFormValues(project));
  const [connecting, setConnecting] = useState(false);
  const subproject = isSubproject(project.id, projects);
  const folder = useProjectActionsDirectory(project);
  const actions = useProjectActions(project);
  const repository = useProjectGitRepository(project.id);
  const builtin = actions.find((action) => action.fileName === BUILTIN_OPEN_FOLDER_ACTION);
  const clients = clientChoices(projects, true);
  const close = () => store.set({ projectSettingsOpen: false });
  const set = <K extends keyof ProjectSettingsFormValues>(key: K, value: ProjectSettingsFormValues[K]) =>
    setForm((current) => ({ ...current, [key]: value }));
  const text = (key: TextKey, label: string, options: { placeholder?: string; autoFocus?: boolean; mono?: boolean } = {}) => (
    <label className="field-block">
      <span>{label}</span>
      <input
        type="text"
        aria-label={label}
        className={options.mono ? 'mono' : undefined}
        placeholder={options.placeholder}
        data-autofocus={options.autoFocus ? '' : undefined}
        value={form[key]}
        onChange={(event) => set(key, event.target.value)}
      />
    </label>
  );
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!canSaveProjectSettings(form)) return;
    close();
    void data.projects.saveSettings(projectSettingsInput(project.id, form, subproject));
  };
  const remote = store.get().remoteConnection;
  const openFolder = () =>
    void data.mutations
      .openProjectFolderMutation({ projectId: project.id, ...(remote ? { remoteHost: remote.sshHost, remotePath: remote.remotePath } : {}) })
      .catch(() => undefined);
  const ignore = () => undefined;
  const createActionsFolder = () => void data.projects.createActionsDirectory(project.id);

  return (
    <>
      <DialogFrame
        title="Project Settings"
        subtitle={project.name}
        closeLabel="Close project settings"
        onClose={close}
        size="wide"
        footer={
          tab === 'settings' ? (
            <>
              <button type="button" className="secondary-button" onClick={close}>
                Cancel
              </button>
              <button type="submit" form="project-settings-form" className="primary-button" disabled={!canSaveProjectSettings(form)}>
                Save Settings
              </button>
            </>
          ) : (
            <button type="button" className="secondary-button" onClick={close}>
              Cancel
            </button>
          )
        }
      >
        <div className="dialog-tabs" role="tablist" aria-label="Project settings sections">
          <button type="button" role="tab" aria-selected={tab === 'settings'} onClick={() => setTab('settings')}>
            Settings
          </button>
          <button type="button" role="tab" aria-selected={tab === 'git'} onClick={() => setTab('git')}>
            Git Config
          </button>
        </div>
        {tab === 'settings' ? (
          <form noValidate id="project-settings-form" className="dialog-form settings-form" role="tabpanel" aria-label="Settings" onSubmit={submit}>
            {text('name', 'Project name', { autoFocus: true })}
            <div className="field-block">
              <label htmlFor="project-client">Client</label>
              <Combobox
                id="project-client"
                label="Client"
                placeholder="Client name"
                openOnFocus
                text={form.client}
                options={filterChoices(clients, form.client).map((choice) => ({ key: choice, label: choice }))}
                onTextChange={(client) => set('client', client)}
                onPick={(option) => set('client', option.key)}
              />
            </div>
            {text('workingDirectory', 'Working directory', { mono: true })}
            {text('displayIdPrefix', 'Display ID prefix')}
            {text('actionsDirectory', 'Actions directory', { mono: true })}
            {text('projectFolderOpenApp', 'Project folder open app', { placeholder: 'cursor' })}
            {text('mainBranch', 'Main branch', { placeholder: 'main' })}
            {subproject ? (
              <label className="check-row">
                <input type="checkbox" checked={form.inheritParent} onChange={(event) => set('inheritParent', event.target.checked)} />
                Inherit parent folder and notes
              </label>
            ) : null}
            <section className="settings-section" aria-label="Task header background">
              <h3>Task header background</h3>
              <div className="section-row">
                <span className="mono">{project.backgroundImagePath.trim() || 'No image selected'}</span>
                <span className="status-chip" data-on={project.backgroundImagePath.trim() !== ''}>
                  {project.backgroundImagePath.trim() ? 'Set' : 'Not set'}
                </span>
              </div>
              <div className="section-row">
                <button type="button" className="secondary-button" onClick={() => void data.projects.chooseBackgroundImage(project.id)}>
                  Choose Background Image
                </button>
                {project.backgroundImagePath.trim() ? (
                  <button type="button" className="secondary-button" onClick={() => void data.projects.clearBackgroundImage(project.id)}>
                    Clear Background Image
                  </button>
                ) : null}
              </div>
            </section>
            <section className="settings-section" aria-label="Resolved actions directory">
              <h3>Resolved actions directory</h3>
              <div className="section-row">
                <span className="mono">{folder.path || 'Resolving...'}</span>
                <span className="status-chip" data-on={folder.exists}>
                  {folder.exists ? 'Exists' : 'Not created'}
                </span>
              </div>
              <div className="section-row">
                <button type="button" className="secondary-button" onClick={openFolder}>
                  Open Folder
                </button>
                {folder.exists ? (
                  <button type="button" className="secondary-button" onClick={() => void data.mutations.openActionsDirectoryMutation({ projectId: project.id }).catch(ignore)}>
                    Open Actions Directory
                  </button>
                ) : (
                  <button type="button" className="secondary-button" onClick={createActionsFolder}>
                    Create Actions Directory
                  </button>
                )}
              </div>
              <div className="builtin-action">
                <strong>{builtin?.title ?? 'Open Folder'}</strong>
                <span className="muted">native · 0 args · {BUILTIN_OPEN_FOLDER_ACTION}</span>
                <p>The built-in Open Folder action is always available.</p>
              </div>
            </section>
          </form>
        ) : (
          <section className="settings-section" role="tabpanel" aria-label="Git Config">
            <h3>Assigned repository</h3>
            <div className="section-row">
              <strong>{repository?.fullName ?? 'No GitHub repository connected'}</strong>
              <span className="status-chip" data-on={repository !== null}>
                {repository ? 'Connected' : 'Not connected'}
              </span>
            </div>
            <span className="mono">{repository?.remoteUrl ?? 'origin remote not found'}</span>
            <p className="muted">
              {repository
                ? 'This project folder is linked to GitHub through its origin remote.'
                : 'Create a GitHub repository and attach it as the origin remote for this project folder.'}
            </p>
            <div className="section-row">
              {repository ? (
                <>
                  <button type="button" className="secondary-button" onClick={() => void openExternalUrl(repository.htmlUrl).catch(ignore)}>
                    Open in GitHub
                  </button>
                  <button type="button" className="secondary-button" onClick={() => void data.projects.pushRepository(project.id)}>
                    Push to GitHub
                  </button>
                </>
              ) : (
                <button type="button" className="primary-button" onClick={() => setConnecting(true)}>
                  Connect with Github
                </button>
              )}
            </div>
          </section>
        )}
      </DialogFrame>
      {connecting ? <ConnectGitHubDialog data={data} project={project} onClose={() => setConnecting(false)} /> : null}
    </>
  );
}
