// The rows of the task list: tasks, project headings (All Projects, tree view) and child projects.
// Each is memoised; the list hands them callbacks that keep their identity.

import { useDraggable, useDroppable } from '@dnd-kit/core';
import { Check, ChevronDown, ChevronRight, GitBranch, Pause, Play, Star } from 'lucide-react';
import { memo, type CSSProperties, type MouseEvent } from 'react';
import type { ProjectSummary, TodoSummary } from '../client/records';
import { deadlineChip, formatClock, formatShortDuration } from '../shared/format';
import { projectAccentStyle } from '../shared/projectAccent';
import { badgeStyleFor, priorityColor, projectBadgeStyle } from '../shared/taskTables';
import { logSecondsInWindow, type TimeWindow } from '../shared/timeRange';
import { MAX_INDENT_DEPTH, type DropIndicator } from './dropPlacement';

export interface RowHandlers {
  click(todoId: number, event: MouseEvent): void;
  doubleClick(todoId: number): void;
  toggleTodo(todoId: number): void;
  toggleProject(projectId: number): void;
  toggleSubproject(projectId: number): void;
  markDone(todoId: number): void;
  timer(todoId: number, running: boolean): void;
  taskMenu(todoId: number, event: MouseEvent): void;
  focusProject(projectId: number): void;
  subprojectMenu(projectId: number, event: MouseEvent): void;
}

const DEPENDENCY_TITLE_MAX = 32;

function dependencyText(todo: TodoSummary): string {
  return todo.dependencies
    .map((dep) => `${dep.displayId} ${dep.title.length > DEPENDENCY_TITLE_MAX ? `${dep.title.slice(0, DEPENDENCY_TITLE_MAX - 1)}...` : dep.title}`)
    .join(', ');
}

// The timer's colour in both themes, chosen by the style sheet: a theme switch then re-renders no row.
const priorityStyles = new Map<string, CSSProperties>();
function priorityStyle(priority: string): CSSProperties {
  let style = priorityStyles.get(priority);
  if (!style) {
    style = { ['--priority-light' as string]: priorityColor(priority, 'light'), ['--priority-dark' as string]: priorityColor(priority, 'dark') };
    priorityStyles.set(priority, style);
  }
  return style;
}

const indent = (depth: number) => Math.min(depth, MAX_INDENT_DEPTH) * 18;
const countNoun = (count: number) => (count === 1 ? 'task' : 'tasks');

export interface TaskRowProps {
  todo: TodoSummary;
  depth: number;
  hasSubtasks: boolean;
  isCollapsed: boolean;
  treeView: boolean;
  selected: boolean;
  current: boolean;
  unread: boolean;
  running: boolean;
  completing: boolean;
  today: TimeWindow;
  nowMs: number;
  contextProject: ProjectSummary | null;
  projects: readonly ProjectSummary[];
  indicator: DropIndicator | null;
  handlers: RowHandlers;
}

// The one drop indicator: a line before or after the row, indented to the depth the task would take,
// or an outline round the row for a drop inside it.
function dropAttributes(indicator: DropIndicator | null): { 'data-drop'?: string; style?: CSSProperties } {
  if (!indicator) return {};
  return { 'data-drop': `${indicator.kind}-${indicator.placement}`, style: { ['--drop-indent' as string]: `${6 + indent(indicator.depth)}px` } };
}

export const TaskRow = memo(function TaskRow(props: TaskRowProps) {
  const { todo, handlers } = props;
  const drag = useDraggable({ id: todo.id, disabled: !props.treeView || props.completing });
  const target = useDroppable({ id: todo.id, disabled: !props.treeView });
  const todaySeconds = todo.timeLogs.reduce((sum, log) => sum + logSecondsInWindow(log, props.today, props.nowMs), 0);
  const deadline = todo.title === 'Create project action' ? null : deadlineChip(todo.deadline, props.nowMs);
  const contextAccent = props.contextProject ? projectAccentStyle(props.contextProject, props.projects) : null;
  const done = todo.state === 'Done';
  const doneLabel = done ? `${todo.displayId} is done` : props.completing ? `Marking ${todo.displayId} done` : `Mark ${todo.displayId} done`;
  const timerTitle = props.running ? 'Stop timer' : 'Start timer';
  const drop = dropAttributes(props.indicator);
  const style: CSSProperties = {
    paddingLeft: 6 + indent(props.depth),
    ['--row-depth' as string]: Math.min(props.depth, 20),
    ...drop.style,
  };
  const setRowRef = (node: HTMLElement | null) => {
    drag.setNodeRef(node);
    target.setNodeRef(node);
  };
  return (
    <div
      ref={setRowRef}
      className="task-row"
      role="listitem"
      data-todo-id={todo.id}
      data-selected={props.selected}
      data-current={props.current}
      data-completing={props.completing}
      data-dragging={drag.isDragging}
      data-drop={drop['data-drop']}
      style={style}
      onContextMenu={(event) => handlers.taskMenu(todo.id, event)}
    >
      <div className="task-row-line">
        {props.hasSubtasks ? (
          <button
            type="button"
            className="row-expander"
            aria-label={`${props.isCollapsed ? 'Expand' : 'Collapse'} subtasks for ${todo.displayId}`}
            aria-expanded={!props.isCollapsed}
            onClick={() => handlers.toggleTodo(todo.id)}
          >
            {props.isCollapsed ? <ChevronRight aria-hidden="true" /> : <ChevronDown aria-hidden="true" />}
          </button>
        ) : (
          <span className="row-expander-spacer" aria-hidden="true" />
        )}
        <button
          type="button"
          className="row-timer"
          title={timerTitle}
          aria-label={`${timerTitle} from task list for ${todo.displayId}`}
          data-running={props.running}
          style={priorityStyle(todo.priority)}
          onClick={() => handlers.timer(todo.id, props.running)}
        >
          {props.running ? <Pause aria-hidden="true" /> : <Play aria-hidden="true" />}
        </button>
        <button
          type="button"
          className="row-done"
          title={done ? 'Done' : 'Mark done'}
          aria-label={doneLabel}
          disabled={done || props.completing}
          data-done={done}
          onClick={(event) => {
            event.stopPropagation();
            handlers.markDone(todo.id);
          }}
        >
          <Check aria-hidden="true" />
        </button>
        <button
          type="button"
          ref={drag.setActivatorNodeRef}
          {...drag.listeners}
          {...drag.attributes}
          role={undefined}
          tabIndex={undefined}
          className="task-row-button"
          aria-label={`${todo.displayId}: ${todo.title}`}
          aria-pressed={props.selected}
          onClick={(event) => handlers.click(todo.id, event)}
          onDoubleClick={() => handlers.doubleClick(todo.id)}
        >
          <span className="task-row-title-line">
            {todo.starred ? <Star className="row-star" aria-label="Starred" /> : null}
            {todo.worktreeName ? (
              todo.worktreeMergedAt ? (
                <span className="row-worktree" title={`Merged worktree: ${todo.worktreeName}`}>
                  🎄
                </span>
              ) : (
                <GitBranch className="row-worktree" aria-label={`Active worktree: ${todo.worktreeName}`}>
                  <title>{`Active worktree: ${todo.worktreeName}`}</title>
                </GitBranch>
              )
            ) : null}
            <span className="task-row-title">{todo.title}</span>
            <span className="display-id">{todo.displayId}</span>
          </span>
          <span className="task-row-badges">
            <span className="state-badge compact" data-badge={badgeStyleFor(todo)}>
              {todo.state.toUpperCase()}
            </span>
            {todo.tags.slice(0, 2).map((tag) => (
              <span key={tag} className="tag-chip">
                {tag}
              </span>
            ))}
          </span>
          <TaskRowFoot
            todo={todo}
            todaySeconds={todaySeconds}
            unread={props.unread}
            deadline={deadline}
            contextProject={props.contextProject}
            contextStyle={contextAccent ? { ['--chip-accent-light' as string]: contextAccent.light, ['--chip-accent-dark' as string]: contextAccent.dark } : undefined}
          />
        </button>
      </div>
    </div>
  );
});

function TaskRowFoot({
  todo,
  todaySeconds,
  unread,
  deadline,
  contextProject,
  contextStyle,
}: {
  todo: TodoSummary;
  todaySeconds: number;
  unread: boolean;
  deadline: ReturnType<typeof deadlineChip>;
  contextProject: ProjectSummary | null;
  contextStyle: CSSProperties | undefined;
}) {
  const newAction = todo.title === 'Create project action';
  const parts =
    todaySeconds > 0 ||
    todo.dependencies.length > 0 ||
    unread ||
    contextProject !== null ||
    deadline !== null ||
    newAction ||
    todo.ownTimeSeconds > 0;
  if (!parts) return null;
  return (
    <span className="task-row-foot">
      {todaySeconds > 0 ? <span className="row-today">{formatShortDuration(todaySeconds)} today</span> : null}
      {todo.dependencies.length > 0 ? <span className="meta-chip">Depends {dependencyText(todo)}</span> : null}
      {unread ? <span className="meta-chip unread">Unread</span> : null}
      {contextProject ? (
        <span className="meta-chip context-chip" style={contextStyle} aria-label={`Context project ${contextProject.name}`}>
          {contextProject.name}
        </span>
      ) : null}
      {newAction ? (
        <span className="meta-chip">New action</span>
      ) : deadline ? (
        <span className="meta-chip deadline-chip" data-tone={deadline.tone}>
          {deadline.label}
        </span>
      ) : null}
      {todo.ownTimeSeconds > 0 ? <span className="meta-chip">{formatClock(todo.ownTimeSeconds)} total</span> : null}
    </span>
  );
}

export const ProjectRootRow = memo(function ProjectRootRow({
  project,
  childCount,
  isCollapsed,
  indicator,
  handlers,
}: {
  project: ProjectSummary;
  childCount: number;
  isCollapsed: boolean;
  indicator: DropIndicator | null;
  handlers: RowHandlers;
}) {
  const drop = useDroppable({ id: `project:${project.id}` });
  const verb = isCollapsed ? 'Expand' : 'Collapse';
  const noun = countNoun(childCount);
  return (
    <div ref={drop.setNodeRef} className="project-root-row" role="listitem" data-drop={indicator ? 'root-inside' : undefined}>
      <div className="project-root-line">
        <button
          type="button"
          className="row-expander"
          aria-label={`${verb} project ${project.name}`}
          aria-expanded={!isCollapsed}
          disabled={childCount === 0}
          onClick={() => handlers.toggleProject(project.id)}
        >
          {isCollapsed ? <ChevronRight aria-hidden="true" /> : <ChevronDown aria-hidden="true" />}
        </button>
        <button
          type="button"
          className="project-root-button"
          aria-label={`Project ${project.name}, ${childCount} ${noun}`}
          onClick={() => handlers.toggleProject(project.id)}
        >
          <span className="project-root-name" data-testid="project-name">
            {project.name}
          </span>
          <span className="display-id">{project.displayIdPrefix}</span>
          <span className="count-chip">
            {childCount} {noun}
          </span>
        </button>
      </div>
    </div>
  );
});

export const SubprojectRow = memo(function SubprojectRow({
  project,
  kind,
  isCollapsed,
  focused,
  projects,
  draggable,
  indicator,
  handlers,
}: {
  project: ProjectSummary;
  kind: 'subproject' | 'link';
  isCollapsed: boolean;
  focused: boolean;
  projects: readonly ProjectSummary[];
  draggable: boolean;
  indicator: DropIndicator | null;
  handlers: RowHandlers;
}) {
  const id = `project:${project.id}`;
  const drag = useDraggable({ id, disabled: !draggable });
  const drop = useDroppable({ id });
  const accent = projectAccentStyle(project, projects);
  const verb = isCollapsed ? 'Expand' : 'Collapse';
  const count = project.activeTodoCount;
  const noun = countNoun(count);
  const badge = projectBadgeStyle(project.status);
  const dropped = dropAttributes(indicator);
  const style = {
    ...(accent ? { ['--row-accent-light' as string]: accent.light, ['--row-accent-dark' as string]: accent.dark } : {}),
    ...dropped.style,
  } as CSSProperties;
  const setRowRef = (node: HTMLElement | null) => {
    drag.setNodeRef(node);
    drop.setNodeRef(node);
  };
  return (
    <div
      ref={setRowRef}
      className="subproject-row"
      role="listitem"
      data-focused={focused}
      data-dragging={drag.isDragging}
      data-drop={dropped['data-drop']}
      style={style}
      onContextMenu={(event) => handlers.subprojectMenu(project.id, event)}
    >
      <div className="subproject-line">
        <button
          type="button"
          className="row-expander"
          aria-label={`${verb} subproject ${project.name}`}
          aria-expanded={!isCollapsed}
          disabled={count === 0}
          onClick={() => handlers.toggleSubproject(project.id)}
        >
          {isCollapsed ? <ChevronRight aria-hidden="true" /> : <ChevronDown aria-hidden="true" />}
        </button>
        <span className="project-dot" aria-hidden="true" />
        <button
          type="button"
          ref={drag.setActivatorNodeRef}
          className="subproject-button"
          {...drag.listeners}
          {...drag.attributes}
          role={undefined}
          tabIndex={undefined}
          aria-label={`Focus project ${project.name}, ${count} ${noun}`}
          onClick={() => handlers.focusProject(project.id)}
        >
          <span className="subproject-name">{project.name}</span>
          <span className="subproject-kind">{kind === 'subproject' ? 'Subproject' : 'Linked'}</span>
          <span className="display-id">{project.displayIdPrefix}</span>
          <span className="count-chip">
            {count} {noun}
          </span>
          {badge ? (
            <span className="state-badge compact" data-badge={badge}>
              {project.status}
            </span>
          ) : null}
        </button>
      </div>
    </div>
  );
});
