// The task list panel of workspace and project windows.

import { PanelLeftClose, Plus } from 'lucide-react';
import type { ProjectSummary } from '../client/records';
import type { ResolvedTheme } from '../app/theme';
import { projectAccentStyle } from '../shared/projectAccent';
import { badgeStyleFor, priorityColor } from '../shared/taskTables';
import type { ListedGroup } from './listing';

export interface TaskListProps {
  groups: ListedGroup[];
  projects: ProjectSummary[];
  showProjectHeadings: boolean;
  selectedTodoId: number | null;
  unreadTodoIds: ReadonlySet<number>;
  width: number;
  theme: ResolvedTheme;
  canCreateTask: boolean;
  onSelect(todoId: number): void;
  onNewTask(): void;
  onHide(): void;
}

function accentBackground(project: ProjectSummary, projects: readonly ProjectSummary[], theme: ResolvedTheme) {
  const accent = projectAccentStyle(project, projects);
  return accent ? { background: theme === 'dark' ? accent.dark : accent.light } : undefined;
}

export function TaskListPanel(props: TaskListProps) {
  const count = props.groups.reduce((sum, group) => sum + group.rows.length, 0);
  return (
    <aside className="task-list" aria-label="Task list" style={{ width: props.width }}>
      <div className="pane-header">
        <h2>Tasks</h2>
        <span className="count-chip">{count}</span>
        <div className="pane-header-actions">
          <button type="button" className="icon-button" aria-label="New task" title="New task" disabled={!props.canCreateTask} onClick={props.onNewTask}>
            <Plus aria-hidden="true" />
          </button>
          <button type="button" className="icon-button" aria-label="Hide task list" title="Hide task list" onClick={props.onHide}>
            <PanelLeftClose aria-hidden="true" />
          </button>
        </div>
      </div>
      <div className="task-rows">
        {props.groups.map((group) => (
          <section key={group.project.id} aria-label={`Project ${group.project.name}`}>
            <h3 className="project-heading" data-all-projects={props.showProjectHeadings}>
              <span className="project-dot" aria-hidden="true" style={accentBackground(group.project, props.projects, props.theme)} />
              <span data-testid="project-name">{group.project.name}</span>
              <span className="count-chip">{group.rows.length}</span>
            </h3>
            <ul>
              {group.rows.map(({ todo, depth }) => (
                <li key={todo.id} className="task-row" data-selected={todo.id === props.selectedTodoId} style={{ paddingLeft: 10 + Math.min(depth, 4) * 18 }}>
                  <span className="priority-dot" style={{ background: priorityColor(todo.priority, props.theme) }} aria-hidden="true" />
                  <button type="button" className="task-row-button" aria-label={`${todo.displayId}: ${todo.title}`} onClick={() => props.onSelect(todo.id)}>
                    <span className="task-row-title">{todo.title}</span>
                    <span className="task-row-meta">
                      <span className="display-id">{todo.displayId}</span>
                      <span className="state-badge compact" data-badge={badgeStyleFor(todo)}>
                        {todo.state.toUpperCase()}
                      </span>
                      {todo.tags.slice(0, 2).map((tag) => (
                        <span key={tag} className="tag-chip">
                          {tag}
                        </span>
                      ))}
                      {props.unreadTodoIds.has(todo.id) ? <span className="meta-chip unread">Unread</span> : null}
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          </section>
        ))}
      </div>
    </aside>
  );
}
