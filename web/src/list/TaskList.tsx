// The task list: the rows of the listed tasks as a tree (tree view) or flat (other views), rendered
// only while in view, with multi-selection, context menus, mark-done, drag and drop and a width
// handle. It owns no stored data; every change goes out through a callback.

import {
  closestCenter,
  DndContext,
  KeyboardSensor,
  MeasuringStrategy,
  PointerSensor,
  pointerWithin,
  useSensor,
  useSensors,
  type CollisionDetection,
  type DragEndEvent,
  type DragMoveEvent,
  type DragStartEvent,
} from '@dnd-kit/core';
import { useVirtualizer } from '@tanstack/react-virtual';
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import type { Bridge } from '../bridge';
import type { ProjectSummary, TodoSummary } from '../client/records';
import { useNow } from '../shared/clocks';
import { LIST_TIME_RANGE, timeWindow } from '../shared/timeRange';
import { isEditableTarget } from '../app/keyboard';
import { ContextMenu } from './ContextMenu';
import {
  linkDropPoints,
  prepareDrop,
  resolveProjectLinkDrop,
  resolvePointerDrop,
  resolveTaskDrop,
  taskDropPoints,
  type DropContext,
  type DropIndicator,
  type DropInstruction,
  type DropPoint,
  type ProjectLinkDrop,
  type Rect,
} from './dropPlacement';
import {
  backgroundMenuEntries,
  popupNativeMenu,
  subprojectMenuEntries,
  subtaskPlacement,
  taskMenuEntries,
  type ListMenuEntry,
  type OpenListMenu,
} from './menus';
import { clickKind, clickSelection, EMPTY_SELECTION, followSelectedTodo, menuTargets, type MultiSelection } from './multiSelection';
import { parseTaskLink, taskLinkText } from './taskLinks';
import { buildTaskTree, flatRow, type DisplayRow } from './tree';
import { ProjectRootRow, SubprojectRow, TaskRow, type RowHandlers } from './TaskRow';
import './list.css';

export const MIN_LIST_WIDTH = 260;
export const MAX_LIST_WIDTH = 520;
export const COMPLETING_MS = 180;

export function clampListWidth(width: number): number {
  if (typeof width !== 'number' || !Number.isFinite(width)) return MIN_LIST_WIDTH;
  return Math.min(MAX_LIST_WIDTH, Math.max(MIN_LIST_WIDTH, Math.round(width)));
}

export interface Placement {
  parentId: number | null;
  position: number;
  projectId: number;
}

export interface TaskListProps {
  todos: readonly TodoSummary[];
  projects: readonly ProjectSummary[];
  childProjects: readonly ProjectSummary[];
  selectedProject: ProjectSummary | null;
  focusedProjectId: number | null;
  showProjectRoots: boolean;
  selectedTodoId: number | null;
  unreadTodoIds: ReadonlySet<number>;
  runningTimerTodoId: number | null;
  sortMode: string;
  width: number;
  canCreateTask: boolean;
  theme: 'light' | 'dark';
  bridge: Bridge;
  header: ReactNode;
  onSelect(todoId: number): void;
  onOpenTaskWindow(todoId: number): void;
  onOpenCreateTodo(placement: Placement): void;
  onNewTask(): void;
  onSetTodoState(todoId: number, state: string): Promise<boolean>;
  onSetTodosState(todoIds: number[], state: string): void;
  onSetTodoPriority(todoId: number, priority: string): void;
  onDeleteTodos(todoIds: number[]): void;
  onReorder(todoId: number, newParentId: number | null, newIndex: number, newProjectId: number | undefined): void;
  onLinkTodo(link: { sourceTodoId: number; targetParentTodoId: number; position: number }): void;
  onReorderProjectLink?: (childProjectId: number, newIndex: number) => void;
  onStartTimer(todoId: number): void;
  onStopTimer(): void;
  onProjectSelect(projectId: number): void;
  onProjectFocus(projectId: number): void;
  onAddSubproject(projectId: number): void;
  onLinkProject(projectId: number): void;
  onUnlinkProject(parentProjectId: number, childProjectId: number): void;
  onUpdateProjectStatus(projectId: number, status: string): void;
  onWidthChange(width: number): void;
  copyText(text: string): Promise<void>;
  readClipboard(): Promise<string>;
}

function toggled(set: ReadonlySet<number>, id: number): Set<number> {
  const next = new Set(set);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

// A value computed on its first read and kept.
function lazy<T>(compute: () => T): () => T {
  let value: { current: T } | null = null;
  return () => (value ??= { current: compute() }).current;
}

function useLatest<T>(value: T) {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}

const collisions: CollisionDetection = (args) => {
  const within = pointerWithin(args);
  const points = within.filter((entry) => String(entry.id).startsWith('droppoint:'));
  if (points.length > 0) return points;
  if (within.length > 0) return within;
  return closestCenter(args);
};

// The drop boxes change row heights once a drag starts, so targets are measured throughout the drag;
// outside one nothing reads them, and measuring every row on each render forced a layout.
const MEASURING = { droppable: { strategy: MeasuringStrategy.WhileDragging } };

const rectOf = (rect: { left: number; top: number; width: number; height: number }): Rect => ({
  left: rect.left,
  top: rect.top,
  width: rect.width,
  height: rect.height,
});

interface DragState {
  activeId: number | string;
  kind: 'todo' | 'subproject';
  ctx: DropContext;
  instruction: DropInstruction | null;
  link: ProjectLinkDrop | null;
}

export function TaskList(props: TaskListProps) {
  const treeView = props.sortMode === 'manual';
  const [collapsedTodos, setCollapsedTodos] = useState<ReadonlySet<number>>(() => new Set());
  const [collapsedProjects, setCollapsedProjects] = useState<ReadonlySet<number>>(() => new Set());
  const [collapsedSubprojects, setCollapsedSubprojects] = useState<ReadonlySet<number>>(() => new Set());
  const [selection, setSelection] = useState<MultiSelection>(EMPTY_SELECTION);
  const [completing, setCompleting] = useState<ReadonlySet<number>>(() => new Set());
  const [menu, setMenu] = useState<(OpenListMenu & { todoId: number | null }) | null>(null);
  const [drag, setDrag] = useState<DragState | null>(null);
  const [draggedWidth, setDraggedWidth] = useState<number | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const now = useNow();
  const nowMs = now.getTime();
  const today = useMemo(() => timeWindow(LIST_TIME_RANGE, now), [now]);

  const rows: DisplayRow[] = useMemo(
    () =>
      buildTaskTree({
        todos: props.todos,
        treeView,
        selectedProject: props.selectedProject,
        childProjects: props.childProjects,
        showProjectRoots: props.showProjectRoots,
        projects: props.projects,
        collapsed: { todos: collapsedTodos, projects: collapsedProjects, subprojects: collapsedSubprojects },
      }),
    [props.todos, treeView, props.selectedProject, props.childProjects, props.showProjectRoots, props.projects, collapsedTodos, collapsedProjects, collapsedSubprojects],
  );
  // Read on a click, a drag or a menu, never to paint: built on first use after a change.
  const flatRows = useMemo(() => lazy(() => rows.map(flatRow)), [rows]);
  const displayedTodoIds = useMemo(() => lazy(() => rows.flatMap((row) => (row.type === 'todo' ? [row.todo.id] : []))), [rows]);
  const subprojectFlatRows = useMemo(
    () => lazy(() => rows.flatMap((row) => (row.type === 'subproject' ? [flatRow(row)] : []))),
    [rows],
  );
  const projectById = useMemo(() => new Map(props.projects.map((project) => [project.id, project])), [props.projects]);
  const listedById = useMemo(() => lazy(() => new Map(props.todos.map((todo) => [todo.id, todo]))), [props.todos]);

  // The detail's task decides the selection when it is outside it.
  useEffect(() => {
    setSelection((current) => followSelectedTodo(current, props.selectedTodoId));
  }, [props.selectedTodoId]);

  // A task leaves the completing set once it shows Done or is no longer listed.
  useEffect(() => {
    setCompleting((current) => {
      if (current.size === 0) return current;
      const listed = listedById();
      const next = new Set([...current].filter((id) => {
        const todo = listed.get(id);
        return todo !== undefined && todo.state !== 'Done';
      }));
      return next.size === current.size ? current : next;
    });
  }, [listedById]);

  const latest = useLatest({ props, selection, displayedTodoIds, listedById, completing, menu });

  const openMenu = useCallback(
    async (entries: ListMenuEntry[], title: string, event: MouseEvent, todoId: number | null) => {
      const position = { x: event.clientX, y: event.clientY };
      let shown = false;
      try {
        shown = await popupNativeMenu(latest.current.props.bridge, entries, position);
      } catch {
        shown = false;
      }
      if (!shown) setMenu({ title, entries, x: position.x, y: position.y, todoId });
    },
    [latest],
  );

  const taskMenuFor = useCallback(
    async (todoId: number, event: MouseEvent) => {
      const { props: p, selection: sel } = latest.current;
      const shown = latest.current.displayedTodoIds();
      const listed = latest.current.listedById();
      const todo = listed.get(todoId);
      if (!todo) return;
      let current = sel;
      if (!sel.ids.has(todoId)) {
        current = clickSelection(sel, todoId, 'plain', shown);
        setSelection(current);
        p.onSelect(todoId);
      }
      const targets = menuTargets(current, todoId, shown);
      let paste: { displayId: string; action(): void } | null = null;
      try {
        const displayId = parseTaskLink(await p.readClipboard());
        const source = displayId === null ? undefined : [...listed.values()].find((entry) => entry.displayId === displayId);
        if (source && source.id !== todo.id) {
          paste = {
            displayId: source.displayId,
            action: () => p.onLinkTodo({ sourceTodoId: source.id, targetParentTodoId: todo.id, position: todo.linkedTasks.length }),
          };
        }
      } catch {
        // An unreadable clipboard only leaves out the paste entry.
      }
      const entries = taskMenuEntries(targets.length, {
        newSubtask: () => p.onOpenCreateTodo(subtaskPlacement(todo, [...listed.values()])),
        newAbove: () => p.onOpenCreateTodo({ parentId: todo.parentId, position: todo.position, projectId: todo.projectId }),
        newBelow: () => p.onOpenCreateTodo({ parentId: todo.parentId, position: todo.position + 1, projectId: todo.projectId }),
        copyLink: () => void p.copyText(taskLinkText(todo.displayId)).catch(() => undefined),
        paste,
        setState: (state) => p.onSetTodosState(targets, state),
        setPriority: (priority) => targets.forEach((id) => p.onSetTodoPriority(id, priority)),
        remove: () => p.onDeleteTodos(targets),
      });
      await openMenu(entries, 'Task actions', event, todoId);
    },
    [latest, openMenu],
  );

  const handlers: RowHandlers = useMemo(
    () => ({
      click(todoId, event) {
        const { props: p, selection: sel } = latest.current;
        setSelection(clickSelection(sel, todoId, clickKind(event), latest.current.displayedTodoIds()));
        p.onSelect(todoId);
      },
      doubleClick: (todoId) => latest.current.props.onOpenTaskWindow(todoId),
      toggleTodo: (todoId) => setCollapsedTodos((set) => toggled(set, todoId)),
      toggleProject: (projectId) => setCollapsedProjects((set) => toggled(set, projectId)),
      toggleSubproject: (projectId) => setCollapsedSubprojects((set) => toggled(set, projectId)),
      markDone(todoId) {
        if (latest.current.completing.has(todoId)) return;
        setCompleting((set) => new Set(set).add(todoId));
        // The row collapses first; the change goes out when it has gone.
        window.setTimeout(() => {
          void latest.current.props.onSetTodoState(todoId, 'Done').then((applied) => {
            if (applied === false) {
              setCompleting((set) => {
                const next = new Set(set);
                next.delete(todoId);
                return next;
              });
            }
          });
        }, COMPLETING_MS);
      },
      timer(todoId, running) {
        const p = latest.current.props;
        if (running) p.onStopTimer();
        else p.onStartTimer(todoId);
      },
      taskMenu(todoId, event) {
        event.preventDefault();
        event.stopPropagation();
        setMenu(null);
        void taskMenuFor(todoId, event);
      },
      focusProject: (projectId) => latest.current.props.onProjectFocus(projectId),
      subprojectMenu(projectId, event) {
        const p = latest.current.props;
        event.preventDefault();
        event.stopPropagation();
        setMenu(null);
        const parent = p.selectedProject;
        const project = p.projects.find((entry) => entry.id === projectId);
        if (!parent || !project) return;
        const roots = [...latest.current.listedById().values()].filter((todo) => todo.projectId === projectId && todo.parentId === null);
        const entries = subprojectMenuEntries(project, parent.name, {
          open: () => p.onProjectSelect(projectId),
          newTask: () => p.onOpenCreateTodo({ parentId: null, position: roots.length, projectId }),
          addSubproject: () => p.onAddSubproject(projectId),
          linkProject: () => p.onLinkProject(projectId),
          setStatus: (status) => p.onUpdateProjectStatus(projectId, status),
          unlink: () => p.onUnlinkProject(parent.id, projectId),
        });
        void openMenu(entries, 'Project row actions', event, null);
      },
    }),
    [latest, taskMenuFor, openMenu],
  );

  const onBackgroundMenu = (event: MouseEvent) => {
    if (event.defaultPrevented) return;
    event.preventDefault();
    setMenu(null);
    const p = props;
    const project = p.selectedProject;
    const entries = backgroundMenuEntries({
      canCreateTask: p.canCreateTask,
      newTask: p.onNewTask,
      project: project ? { addSubproject: () => p.onAddSubproject(project.id), linkProject: () => p.onLinkProject(project.id) } : null,
    });
    void openMenu(entries, 'List actions', event, null);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Enter' || drag) return;
    if (isEditableTarget(event.target as Element)) return;
    const { menu: open, props: p } = latest.current;
    const listed = latest.current.listedById();
    const todoId = open?.todoId ?? p.selectedTodoId;
    const todo = todoId === null || todoId === undefined ? undefined : listed.get(todoId);
    if (!todo) return;
    event.preventDefault();
    setMenu(null);
    if (event.metaKey || event.ctrlKey) p.onOpenCreateTodo(subtaskPlacement(todo, [...listed.values()]));
    else p.onOpenCreateTodo({ parentId: todo.parentId, position: todo.position + 1, projectId: todo.projectId });
  };

  // ---- Drag and drop ---------------------------------------------------------------------------

  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 4 } }),
    useSensor(KeyboardSensor, {
      keyboardCodes: { start: ['Space'], cancel: ['Escape'], end: ['Space', 'Enter', 'Tab'] },
    }),
  );

  const onDragStart = (event: DragStartEvent) => {
    setMenu(null);
    const id = event.active.id;
    const kind = typeof id === 'string' && id.startsWith('project:') ? 'subproject' : 'todo';
    setDrag({ activeId: id, kind, ctx: prepareDrop(flatRows(), id), instruction: null, link: null });
  };

  const instructionFor = (event: DragMoveEvent, state: DragState) => {
    const over = event.over;
    if (!over) return { instruction: null, link: null };
    const overId = over.id;
    if (typeof overId === 'string' && overId.startsWith('droppoint:')) {
      const rowId = overId.slice(overId.indexOf(':', 'droppoint:'.length) + 1);
      const key = /^\d+$/u.test(rowId) ? Number(rowId) : rowId;
      const points = state.kind === 'todo' ? taskDropPoints(state.ctx, key) : linkDropPoints(subprojectFlatRows(), state.activeId, key);
      const point = points.find((entry) => entry.id === overId);
      if (point) return { instruction: point.instruction, link: point.link };
      return { instruction: state.instruction, link: state.link };
    }
    const targetRect = rectOf(over.rect);
    const translated = event.active.rect.current.translated;
    if (state.kind === 'subproject') {
      if (!translated) return { instruction: null, link: null };
      return { instruction: null, link: resolveProjectLinkDrop(subprojectFlatRows(), state.activeId, overId, targetRect, rectOf(translated)) };
    }
    const activator = event.activatorEvent;
    if (activator instanceof PointerEvent || activator instanceof MouseEvent || (typeof TouchEvent !== 'undefined' && activator instanceof TouchEvent)) {
      const start = 'touches' in activator ? activator.touches[0] : (activator as PointerEvent);
      if (start) {
        const pointer = { x: start.clientX + event.delta.x, y: start.clientY + event.delta.y };
        return { instruction: resolvePointerDrop(state.ctx, { targetId: overId, targetRect, pointer }), link: null };
      }
    }
    if (!translated) return { instruction: null, link: null };
    return { instruction: resolveTaskDrop(state.ctx, { targetId: overId, targetRect, draggedRect: rectOf(translated) }), link: null };
  };

  const onDragMove = (event: DragMoveEvent) => {
    setDrag((state) => {
      if (!state) return state;
      const next = instructionFor(event, state);
      if (next.instruction === state.instruction && next.link === state.link) return state;
      if (JSON.stringify(next) === JSON.stringify({ instruction: state.instruction, link: state.link })) return state;
      return { ...state, ...next };
    });
  };

  const onDragEnd = (event: DragEndEvent) => {
    const state = drag;
    setDrag(null);
    if (!state || !event.over) return;
    const { instruction, link } = instructionFor(event, state);
    if (state.kind === 'todo' && instruction) {
      const { newParentId, newIndex, newProjectId } = instruction.result;
      props.onReorder(state.activeId as number, newParentId, newIndex, newProjectId);
    } else if (state.kind === 'subproject' && link && props.onReorderProjectLink) {
      props.onReorderProjectLink(link.childProjectId, link.newIndex);
    }
  };

  const indicatorFor = (rowId: number | string): DropIndicator | null => {
    if (!drag) return null;
    const indicator = drag.instruction?.indicator ?? drag.link?.indicator ?? null;
    return indicator && indicator.rowId === rowId ? indicator : null;
  };
  const pointsFor = (rowId: number | string, type: DisplayRow['type']): DropPoint[] | null => {
    if (!drag) return null;
    if (drag.kind === 'todo') return type === 'subproject' && !treeView ? null : taskDropPoints(drag.ctx, rowId);
    return type === 'subproject' ? linkDropPoints(subprojectFlatRows(), drag.activeId, rowId) : null;
  };

  // ---- Virtual rows ----------------------------------------------------------------------------

  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => 60,
    overscan: 8,
    getItemKey: (index) => rows[index]!.key,
  });

  // The detail's task is scrolled into view when it changes.
  useEffect(() => {
    if (props.selectedTodoId === null) return;
    const index = rows.findIndex((row) => row.type === 'todo' && row.todo.id === props.selectedTodoId);
    if (index < 0) return;
    // A row picked in view stays where it is; scrolling to it would only force a layout first.
    const item = virtualizer.getVirtualItems().find((entry) => entry.index === index);
    const top = virtualizer.scrollOffset ?? 0;
    const height = virtualizer.scrollRect?.height ?? 0;
    if (item && item.start >= top && item.end <= top + height) return;
    virtualizer.scrollToIndex(index, { align: 'auto' });
    // Only when the selected task changes, not on every row change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.selectedTodoId]);

  // ---- Width -----------------------------------------------------------------------------------

  const width = draggedWidth ?? clampListWidth(props.width);
  const resizeStart = (event: React.PointerEvent<HTMLDivElement>) => {
    event.preventDefault();
    const startX = event.clientX;
    const startWidth = width;
    const handle = event.currentTarget;
    handle.setPointerCapture(event.pointerId);
    let last = startWidth;
    const move = (moveEvent: PointerEvent) => {
      last = clampListWidth(startWidth + moveEvent.clientX - startX);
      setDraggedWidth(last);
    };
    const up = () => {
      handle.removeEventListener('pointermove', move);
      handle.removeEventListener('pointerup', up);
      handle.removeEventListener('pointercancel', up);
      setDraggedWidth(null);
      latest.current.props.onWidthChange(last);
    };
    handle.addEventListener('pointermove', move);
    handle.addEventListener('pointerup', up);
    handle.addEventListener('pointercancel', up);
  };
  const resizeKey = (event: KeyboardEvent) => {
    if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
    event.preventDefault();
    const step = (event.shiftKey ? 32 : 16) * (event.key === 'ArrowLeft' ? -1 : 1);
    props.onWidthChange(clampListWidth(width + step));
  };

  const renderRow = (row: DisplayRow) => {
    switch (row.type) {
      case 'todo': {
        const todo = row.todo;
        const context =
          todo.effectiveContextProjectId !== null && todo.effectiveContextProjectId !== todo.projectId
            ? projectById.get(todo.effectiveContextProjectId) ?? null
            : null;
        return (
          <TaskRow
            todo={todo}
            depth={row.depth}
            hasSubtasks={row.hasSubtasks}
            isCollapsed={row.isCollapsed}
            treeView={treeView}
            selected={selection.ids.has(todo.id)}
            current={props.selectedTodoId === todo.id}
            unread={props.unreadTodoIds.has(todo.id)}
            running={props.runningTimerTodoId === todo.id}
            completing={completing.has(todo.id)}
            theme={props.theme}
            today={today}
            nowMs={nowMs}
            contextProject={context}
            projects={props.projects}
            indicator={indicatorFor(todo.id)}
            dropPoints={pointsFor(todo.id, 'todo')}
            handlers={handlers}
          />
        );
      }
      case 'project':
        return (
          <ProjectRootRow
            project={row.project}
            childCount={row.childCount}
            isCollapsed={row.isCollapsed}
            indicator={indicatorFor(row.key)}
            dropPoints={pointsFor(row.key, 'project')}
            handlers={handlers}
          />
        );
      case 'subproject':
        return (
          <SubprojectRow
            project={row.project}
            kind={row.kind}
            isCollapsed={row.isCollapsed}
            focused={props.focusedProjectId === row.project.id}
            projects={props.projects}
            draggable={treeView && props.onReorderProjectLink !== undefined}
            indicator={indicatorFor(`project:${row.project.id}`)}
            dropPoints={pointsFor(`project:${row.project.id}`, 'subproject')}
            handlers={handlers}
          />
        );
    }
  };

  const items = virtualizer.getVirtualItems();
  const hasTasks = props.todos.length > 0;
  return (
    <aside className="task-list" aria-label="Task list" style={{ width }} data-theme-depth={props.theme}>
      {props.header}
      <DndContext sensors={sensors} collisionDetection={collisions} measuring={MEASURING} onDragStart={onDragStart} onDragMove={onDragMove} onDragOver={onDragMove} onDragEnd={onDragEnd} onDragCancel={() => setDrag(null)}>
        <div
          ref={scroller}
          className="task-rows"
          tabIndex={-1}
          data-dragging={drag !== null}
          onContextMenu={onBackgroundMenu}
          onKeyDown={onKeyDown}
        >
          <div role="list" aria-label="Tasks" style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
            {items.map((item) => (
              <div
                key={item.key}
                data-index={item.index}
                ref={virtualizer.measureElement}
                className="virtual-row"
                style={{ top: item.start }}
              >
                {renderRow(rows[item.index]!)}
              </div>
            ))}
          </div>
          {hasTasks ? null : <p className="list-empty">No tasks match these filters.</p>}
        </div>
      </DndContext>
      <div
        className="list-resize-handle"
        role="separator"
        aria-orientation="vertical"
        aria-label="Resize task list"
        aria-valuemin={MIN_LIST_WIDTH}
        aria-valuemax={MAX_LIST_WIDTH}
        aria-valuenow={width}
        tabIndex={0}
        onPointerDown={resizeStart}
        onKeyDown={resizeKey}
      />
      {menu ? <ContextMenu title={menu.title} entries={menu.entries} x={menu.x} y={menu.y} onClose={() => setMenu(null)} onKeyDown={onKeyDown} /> : null}
    </aside>
  );
}
