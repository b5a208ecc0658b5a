// The detail panes, loaded on first use: the selected task and the focused project.

import type { ProjectSummary } from '../client/records';

export { TaskDetailPane, type TaskDetailProps } from './TaskDetailPane';

export function FocusedProjectPane({ project }: { project: ProjectSummary }) {
  return (
    <section className="task-detail focused-project" aria-label={`Project ${project.name}`}>
      <header className="detail-header">
        <div className="detail-heading">
          <span className="display-id">{project.displayIdPrefix}</span>
          {project.status !== 'Active' ? <span className="state-badge">{project.status}</span> : null}
        </div>
        <h2 className="detail-title">{project.name}</h2>
        <p className="muted">{project.workingDirectory}</p>
      </header>
      <div className="detail-body">
        <article className="card" aria-label="Project notes">
          <h3>Notes</h3>
          {project.notesMarkdown.trim() ? <p className="plain-text">{project.notesMarkdown}</p> : <p className="muted">No notes yet.</p>}
        </article>
      </div>
    </section>
  );
}

