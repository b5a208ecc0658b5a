// The focused project view: a child project of the shown one, read and edited without leaving the
// parent's window. The mode and contents visibility of its editor follow the settings; only the
// contents width is changed from here. The application view keys it by project id, so the tab and
// the typed settings start afresh for each focused project and survive its data refreshing.

import { useState, type FormEvent } from 'react';
import { openImageWindow } from '../app/windows';
import type { AppSettingsSummary, AppSnapshot, ProjectSummary } from '../client/records';
import type { AppData } from '../data/appOperations';
import { Combobox } from '../shared/formControls';
import { MarkdownField } from '../editor/MarkdownField';
import '../shared/dialogs.css';
import { useSlowdownSurface } from '../profiler/useSlowdownProfiler';
import {
  canSaveProjectSettings,
  clientChoices,
  filterChoices,
  isSubproject,
  projectSettingsFormValues,
  projectSettingsInput,
  type ProjectSettingsFormValues,
} from '../settings/projectSettingsForm';

type TextKey = Exclude<keyof ProjectSettingsFormValues, 'inheritParent' | 'terminalWslEnabled' | 'client'>;

export const statusStyle = (status: string) => status.toLowerCase().replace(/\s+/gu, '-');

export interface FocusedProjectDetailProps {
  project: ProjectSummary;
  snapshot: AppSnapshot;
  settings: AppSettingsSummary;
  data: AppData;
  onOpenProject(): void;
  onNewRootTask(): void;
}

export function FocusedProjectDetail({ project, snapshot, settings, data, onOpenProject, onNewRootTask }: FocusedProjectDetailProps) {
  useSlowdownSurface('focused-project', project.displayIdPrefix);
  const [tab, setTab] = useState<'notes' | 'settings'>('notes');
  const [form, setForm] = useState(() => projectSettingsFormValues(project));
  const subproject = isSubproject(project.id, snapshot.projects);
  const clients = clientChoices(snapshot.projects, false);
  const set = <K extends keyof ProjectSettingsFormValues>(key: K, value: ProjectSettingsFormValues[K]) =>
    setForm((current) => ({ ...current, [key]: value }));
  const text = (key: TextKey, label: string) => (
    <label className="field-block">
      <span>{label}</span>
      <input type="text" aria-label={label} value={form[key]} onChange={(event) => set(key, event.target.value)} />
    </label>
  );
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (canSaveProjectSettings(form)) void data.projects.saveSettings(projectSettingsInput(project.id, form, subproject));
  };
  return (
    <section className="task-detail focused-project" aria-label={`Project ${project.name}`}>
      <header className="detail-header">
        <div className="detail-heading">
          <span className="display-id">{project.displayIdPrefix}</span>
          <span className="state-badge" data-project-status={statusStyle(project.status)}>
            {project.status}
          </span>
          <div className="detail-heading-actions">
            <button type="button" className="secondary-button" aria-label="Open focused project" onClick={onOpenProject}>
              Open Project
            </button>
            <button type="button" className="primary-button" aria-label="New root task" onClick={onNewRootTask}>
              New Root Task
            </button>
          </div>
        </div>
        <h2 className="detail-title">{project.name}</h2>
        <p className="muted mono">{project.workingDirectory}</p>
      </header>
      <div className="dialog-tabs" role="tablist" aria-label="Focused project sections">
        <button type="button" role="tab" aria-selected={tab === 'notes'} onClick={() => setTab('notes')}>
          Project Notes
        </button>
        <button type="button" role="tab" aria-selected={tab === 'settings'} onClick={() => setTab('settings')}>
          Project Settings
        </button>
      </div>
      <div className="detail-body">
        {tab === 'notes' ? (
          <div className="card focused-notes" role="tabpanel" aria-label="Project Notes">
            <MarkdownField
              ariaLabel="Project Notes Markdown"
              conflictLabel="Project notes changed elsewhere."
              markdown={project.notesMarkdown}
              attachmentTarget={{ projectId: project.id, scope: 'project-notes' }}
              scrollKey={`project:${project.id}:focused-notes`}
              fontFamily={settings.markdownEditorFontFamily}
              fontSize={settings.markdownEditorFontSize}
              maxImageHeight={settings.markdownEditorMaxImageHeight}
              mode={settings.markdownEditorMode === 'raw' ? 'raw' : 'rich'}
              tocHidden={settings.markdownTocHidden}
              tocWidth={settings.markdownDescriptionTocWidth}
              onTocWidthChange={(width) => void data.setSettingOptimistic('markdownDescriptionTocWidth', width)}
              onOpenImage={(address) => void openImageWindow(address).catch(() => undefined)}
              onSave={(notesMarkdown) => data.projects.saveNotes(project.id, notesMarkdown)}
            />
          </div>
        ) : (
          <form noValidate className="card dialog-form settings-form" role="tabpanel" aria-label="Project Settings" onSubmit={submit}>
            {text('name', 'Project name')}
            <div className="field-block">
              <label htmlFor="focused-project-client">Client</label>
              <Combobox
                id="focused-project-client"
                label="Client"
                openOnFocus
                text={form.client}
                options={filterChoices(clients, form.client).map((choice) => ({ key: choice, label: choice }))}
                onTextChange={(client) => set('client', client)}
                onPick={(option) => set('client', option.key)}
              />
            </div>
            {text('workingDirectory', 'Working directory')}
            {text('displayIdPrefix', 'Display ID prefix')}
            {text('actionsDirectory', 'Actions directory')}
            {text('projectFolderOpenApp', 'Project folder open app')}
            {text('mainBranch', 'Main branch')}
            {subproject ? (
              <label className="check-row">
                <input type="checkbox" checked={form.inheritParent} onChange={(event) => set('inheritParent', event.target.checked)} />
                Inherit parent folder and notes
              </label>
            ) : null}
            <div className="dialog-footer inline">
              <button type="submit" className="primary-button" disabled={!canSaveProjectSettings(form)}>
                Save Project Settings
              </button>
            </div>
          </form>
        )}
      </div>
    </section>
  );
}
