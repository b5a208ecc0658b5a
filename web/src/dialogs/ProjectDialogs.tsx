// Linking an existing project under another, and the project notes dialog.

import { useMemo, useState, type FormEvent } from 'react';
import type { ProjectSummary } from '../client/records';
import type { AppData } from '../data/appOperations';
import type { AppStore } from '../data/appState';
import { DialogFrame } from '../shared/DialogFrame';
import { Combobox } from '../shared/formControls';
import { MarkdownField } from '../editor/MarkdownField';
import { filterLinkCandidates, linkCandidates, linkOptionLabel } from './newProject';

export function LinkProjectDialog({
  store,
  data,
  parent,
  projects,
}: {
  store: AppStore;
  data: AppData;
  parent: ProjectSummary;
  projects: readonly ProjectSummary[];
}) {
  const candidates = useMemo(() => linkCandidates(parent.id, projects), [parent.id, projects]);
  const [text, setText] = useState('');
  const [chosen, setChosen] = useState<ProjectSummary | null>(null);
  const [pending, setPending] = useState(false);
  const close = () => store.set({ linkProjectParentId: null });
  const shown = chosen ? candidates : filterLinkCandidates(candidates, text);
  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (!chosen || pending) return;
    setPending(true);
    try {
      await data.projects.link(parent.id, chosen.id);
      close();
    } catch {
      // A refused link leaves the dialog as it was.
    } finally {
      setPending(false);
    }
  };
  return (
    <DialogFrame
      title={`Link Project to ${parent.name}`}
      subtitle={`Choose an existing project to link under ${parent.name}.`}
      closeLabel="Close link project"
      onClose={close}
      footer={
        <>
          <button type="button" className="secondary-button" onClick={close}>
            Cancel
          </button>
          <button type="submit" form="link-project-form" className="primary-button" disabled={!chosen || pending}>
            {pending ? 'Linking…' : 'Link Project'}
          </button>
        </>
      }
    >
      <form noValidate id="link-project-form" className="dialog-form" onSubmit={(event) => void submit(event)}>
        <div className="field-block">
          <label htmlFor="link-project-field">Project</label>
          <Combobox
            id="link-project-field"
            label="Project"
            placeholder="Project name"
            autoFocus
            openOnFocus
            text={chosen ? chosen.name : text}
            options={shown.map((project) => ({ key: String(project.id), label: linkOptionLabel(project) }))}
            onTextChange={(next) => {
              setChosen(null);
              setText(next);
            }}
            onPick={(option) => {
              const project = candidates.find((entry) => String(entry.id) === option.key) ?? null;
              setChosen(project);
              if (project) setText(project.name);
            }}
          />
        </div>
      </form>
    </DialogFrame>
  );
}

export function ProjectNotesDialog({ store, data, project }: { store: AppStore; data: AppData; project: ProjectSummary }) {
  const close = () => store.set({ projectNotesOpen: false });
  return (
    <DialogFrame
      title="Project Notes"
      subtitle={`${project.name} · ${project.workingDirectory}`}
      closeLabel="Close project notes"
      onClose={close}
      size="wide"
    >
      <MarkdownField
        ariaLabel="Project Notes Markdown"
        conflictLabel="Project notes changed elsewhere."
        markdown={project.notesMarkdown}
        attachmentTarget={{ projectId: project.id, scope: 'project-notes' }}
        scrollKey={`project:${project.id}:notes`}
        onSave={(notesMarkdown) => data.projects.saveNotes(project.id, notesMarkdown)}
      />
    </DialogFrame>
  );
}
