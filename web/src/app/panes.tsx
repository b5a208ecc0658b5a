// The panes the application view places: a compact top bar, the task list, the task detail, the
// focused project and the empty detail. Each stays thin; the work is done by the operations.

import {
  AppWindow,
  ChevronLeft,
  ChevronRight,
  FolderOpen,
  Moon,
  PanelLeftClose,
  Plus,
  Search,
  Settings,
  Sun,
} from 'lucide-react';
import type { AppSnapshot, ProjectSummary } from '../client/records';
import { useElapsedSeconds } from '../shared/clocks';
import { formatClock } from '../shared/format';
import { projectAccentStyle } from '../shared/projectAccent';
import { badgeStyleFor, DEFAULT_TIMER_STATE, priorityColor, timerDotFor } from '../shared/taskTables';
import { LogoMark, WindowControls, DragRegion } from './chrome';
import type { ListedGroup } from './listing';
import type { ResolvedTheme } from './theme';

export interface TopBarProps {
  snapshot: AppSnapshot;
  shownProject: ProjectSummary | null;
  allProjects: boolean;
  canGoBack: boolean;
  canGoForward: boolean;
  theme: ResolvedTheme;
  themePreference: string;
  onBack(): void;
  onForward(): void;
  onHome(): void;
  onSelectProject(projectId: number): void;
  onOpenProjectFolder(): void;
  onNewWindow(): void;
  onSearch(): void;
  onSettings(): void;
  onToggleTheme(): void;
  onOpenTimerTask(todoId: number): void;
  timer: { todoId: number; displayId: string; elapsedSeconds: number; running: boolean } | null;
  timerState: string;
}

function TimerChip({ timer, state, onOpen }: { timer: NonNullable<TopBarProps['timer']>; state: string; onOpen(): void }) {
  const ticking = useElapsedSeconds(timer.elapsedSeconds);
  const elapsed = timer.running ? ticking : timer.elapsedSeconds;
  return (
    <div className="timer-chip" data-running={timer.running}>
      <span className="timer-dot" data-dot={timerDotFor({ state, stale: false })} aria-label={`Timer task state: ${state}`} role="img" />
      <button type="button" className="timer-task" title={`Open ${timer.displayId}`} aria-label={`Open ${timer.displayId}`} onClick={onOpen}>
        {timer.displayId} · {formatClock(elapsed)}
      </button>
    </div>
  );
}

export function TopBar(props: TopBarProps) {
  const themeName = props.theme === 'dark' ? 'Switch to Wood Light theme' : 'Switch to Wood Dark theme';
  const themeTitle = props.themePreference === 'system' ? `${themeName} (currently following system)` : themeName;
  const projectValue = props.allProjects ? 0 : props.shownProject?.id ?? 0;
  return (
    <DragRegion className="top-bar">
      <WindowControls />
      <button type="button" className="brand" onClick={props.onHome} aria-label="Home" title="Home">
        <LogoMark />
        <span>Plovendale</span>
      </button>
      <div className="nav-buttons">
        <button type="button" className="icon-button" aria-label="Back" title="Back" disabled={!props.canGoBack} onClick={props.onBack}>
          <ChevronLeft aria-hidden="true" />
        </button>
        <button type="button" className="icon-button" aria-label="Forward" title="Forward" disabled={!props.canGoForward} onClick={props.onForward}>
          <ChevronRight aria-hidden="true" />
        </button>
      </div>
      <label className="project-picker">
        <span className="sr-only">Project</span>
        <select aria-label="Project" value={projectValue} onChange={(event) => props.onSelectProject(Number(event.target.value))}>
          {props.snapshot.projects.length > 1 || props.allProjects ? <option value={0}>All Projects</option> : null}
          {props.snapshot.projects.map((project) => (
            <option key={project.id} value={project.id}>
              {project.name}
            </option>
          ))}
        </select>
      </label>
      {props.shownProject ? (
        <button type="button" className="icon-button" aria-label="Open project folder" title="Open project folder" onClick={props.onOpenProjectFolder}>
          <FolderOpen aria-hidden="true" />
        </button>
      ) : null}
      <div className="top-bar-spacer" />
      {props.timer ? <TimerChip timer={props.timer} state={props.timerState} onOpen={() => props.onOpenTimerTask(props.timer!.todoId)} /> : null}
      <button type="button" className="search-button" onClick={props.onSearch} aria-label="Search" title="Search">
        <Search aria-hidden="true" />
        <span>Search</span>
        <kbd>⌘P</kbd>
      </button>
      <button type="button" className="icon-button" aria-label="New window" title="New window" onClick={props.onNewWindow}>
        <AppWindow aria-hidden="true" />
      </button>
      <button type="button" className="icon-button" aria-label={themeName} title={themeTitle} onClick={props.onToggleTheme}>
        {props.theme === 'dark' ? <Sun aria-hidden="true" /> : <Moon aria-hidden="true" />}
      </button>
      <button type="button" className="icon-button" aria-label="App Settings" title="App Settings" onClick={props.onSettings}>
        <Settings aria-hidden="true" />
      </button>
    </DragRegion>
  );
}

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

export function EmptyDetail({ hasProject, onCreateTask, onCreateProject }: { hasProject: boolean; onCreateTask(): void; onCreateProject(): void }) {
  return (
    <section className="empty-detail" aria-label="No task selected">
      <div className="empty-card">
        <LogoMark />
        <h2>No task selected</h2>
        {hasProject ? (
          <>
            <p>Pick a task from the list or create a new one.</p>
            <button type="button" className="primary-button" onClick={onCreateTask}>
              Create Task
            </button>
          </>
        ) : (
          <>
            <p>Create a project, then add the first task.</p>
            <button type="button" className="primary-button" onClick={onCreateProject}>
              Create Project
            </button>
          </>
        )}
      </div>
    </section>
  );
}

export const TIMER_FALLBACK_STATE = DEFAULT_TIMER_STATE;
