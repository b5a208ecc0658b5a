// The detail panes, loaded on first use: the selected task and the focused project.

import type { AppSnapshot, ProjectSummary, TodoSummary } from '../client/records';
import type { AppData } from '../data/appOperations';
import { useSlowdownSurface } from '../profiler/useSlowdownProfiler';
import { formatClock } from '../shared/format';
import { projectAccentStyle } from '../shared/projectAccent';
import { badgeStyleFor, STATE_LABELS } from '../shared/taskTables';
import { TaskExecutionPanel } from '../terminal/TaskExecutionPanel';

export interface TaskDetailProps {
  todo: TodoSummary;
  project: ProjectSummary | null;
  snapshot: AppSnapshot;
  data: AppData;
  titlePending: boolean;
}

function accentVariables(project: ProjectSummary, projects: readonly ProjectSummary[]) {
  const accent = projectAccentStyle(project, projects);
  return accent ? ({ '--accent-light': accent.light, '--accent-dark': accent.dark } as React.CSSProperties) : undefined;
}

export function TaskDetailPane({ todo, project, snapshot, data, titlePending }: TaskDetailProps) {
  useSlowdownSurface('task-detail', todo.displayId);
  const messages = snapshot.messages.filter((message) => message.todoId === todo.id);
  return (
    <section className="task-detail" aria-label={`Task ${todo.displayId}`}>
      <header className="detail-header">
        <div className="detail-heading">
          <span className="display-id">{todo.displayId}</span>
          {project ? (
            <span className="project-chip" style={accentVariables(project, snapshot.projects)}>
              {project.name}
            </span>
          ) : null}
        </div>
        <h2 className="detail-title" data-pending={titlePending}>
          {todo.title}
        </h2>
        <div className="detail-fields">
          <label className="field">
            <span>State</span>
            <select
              aria-label="Task state"
              value={todo.state}
              data-badge={badgeStyleFor(todo)}
              onChange={(event) => void data.review.setState(todo.id, event.target.value)}
            >
              {STATE_LABELS.map((state) => (
                <option key={state} value={state}>
                  {state}
                </option>
              ))}
            </select>
          </label>
          <span className="field-static">
            <span>Priority</span>
            <strong>{todo.priority}</strong>
          </span>
          {todo.tags.length > 0 ? (
            <span className="field-static">
              <span>Tags</span>
              <span className="tag-list">
                {todo.tags.map((tag) => (
                  <span key={tag} className="tag-chip">
                    {tag}
                  </span>
                ))}
              </span>
            </span>
          ) : null}
          <span className="field-static">
            <span>Logged</span>
            <strong>{formatClock(todo.rolledUpTimeSeconds)}</strong>
          </span>
        </div>
      </header>
      <div className="detail-body">
        <article className="description-panel card" aria-label="Description">
          <h3>Description</h3>
          {todo.descriptionMarkdown.trim() ? <p className="plain-text">{todo.descriptionMarkdown}</p> : <p className="muted">No description yet.</p>}
        </article>
        {todo.subtasks.length > 0 ? (
          <article className="card" aria-label="Subtasks">
            <h3>Subtasks</h3>
            <ul className="subtask-list">
              {todo.subtasks.map((subtask) => (
                <li key={subtask.id}>
                  <span className="display-id">{subtask.displayId}</span>
                  <span>{subtask.title}</span>
                  <span className="state-badge compact" data-badge={badgeStyleFor({ state: subtask.state, stale: false })}>
                    {subtask.state.toUpperCase()}
                  </span>
                </li>
              ))}
            </ul>
          </article>
        ) : null}
        {messages.length > 0 ? (
          <article className="card" aria-label="Messages">
            <h3>Messages</h3>
            <ul className="message-list">
              {messages.map((message) => (
                <li key={message.id} data-actor={message.actorType}>
                  <div className="message-meta">
                    <strong>{message.actorName}</strong>
                    <span>{message.createdLabel}</span>
                    {message.delivery ? <span className="muted">{message.delivery}</span> : null}
                  </div>
                  <p>{message.body}</p>
                </li>
              ))}
            </ul>
          </article>
        ) : null}
        {todo.executionPanelHidden ? null : (
          <TaskExecutionPanel
            todo={todo}
            snapshot={snapshot}
            data={data}
            artifactsPane={
              <article className="card" aria-label="Artifacts">
                {todo.artifactMarkdown.trim() ? <p className="plain-text">{todo.artifactMarkdown}</p> : <p className="muted">No artifacts yet.</p>}
              </article>
            }
          />
        )}
      </div>
    </section>
  );
}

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

