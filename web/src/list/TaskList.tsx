// The task list: the rows of the listed tasks as a tree (tree view) or flat (other views), rendered
// only while in view, with multi-selection, context menus (useListMenus), mark-done, drag and drop
// (useListDrag) and a width handle. It owns no stored data; every change goes out through a callback.

import { DndContext } from '@dnd-kit/core';
import { useVirtualizer } from '@tanstack/react-virtual';
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import type { Bridge } from '../bridge';
import type { ProjectSummary, TodoSummary } from '../client/records';
import { useNow } from '../shared/clocks';
import { dragWidth } from '../shared/dragWidth';
import { whenIdle } from '../shared/idle';
import { LIST_TIME_RANGE, timeWindow } from '../shared/timeRange';
import { isEditableTarget } from '../app/keyboard';
import { ContextMenu } from './ContextMenu';
import { PLACES_WARMUP_MS } from './incremental';
import { clampListWidth, listWidthAfterKey, MAX_LIST_WIDTH, MIN_LIST_WIDTH } from './listWidth';
import { subtaskPlacement } from './menus';
import { clickKind, clickOutcome, EMPTY_SELECTION, followSelectedTodo, type MultiSelection } from './multiSelection';
import { findTreePlaces, flatRow, treeStep, type DisplayRow, type TreeRun } from './tree';
import { ProjectRootRow, SubprojectRow, TaskRow, type RowHandlers } from './TaskRow';
import { DRAG_MEASURING, useListDrag } from './useListDrag';
import { useListMenus, type MenuSources } from './useListMenus';
import './list.css';

export { clampListWidth, MAX_LIST_WIDTH, MIN_LIST_WIDTH } from './listWidth';
export const COMPLETING_MS = 180;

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
  // False in remote mode for the commands the task server does not serve.
  canDeleteTodos?: boolean;
  canLinkTodos?: boolean;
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

// The width being dragged on the list's right edge; committed on release, arrows commit at once.
function useWidthHandle(stored: number, onWidthChange: (width: number) => void) {
  const [dragged, setDragged] = useState<number | null>(null);
  const width = dragged ?? clampListWidth(stored);
  const onPointerDown = (event: React.PointerEvent<HTMLDivElement>) =>
    dragWidth(event, width, (start, dx) => clampListWidth(start + dx), setDragged, onWidthChange);
  const onKeyDown = (event: KeyboardEvent) => {
    const next = listWidthAfterKey(width, event.key, event.shiftKey);
    if (next === null) return;
    event.preventDefault();
    onWidthChange(next);
  };
  return { width, onPointerDown, onKeyDown };
}

export function TaskList(props: TaskListProps) {
  const treeView = props.sortMode === 'manual';
  const [collapsedTodos, setCollapsedTodos] = useState<ReadonlySet<number>>(() => new Set());
  const [collapsedProjects, setCollapsedProjects] = useState<ReadonlySet<number>>(() => new Set());
  const [collapsedSubprojects, setCollapsedSubprojects] = useState<ReadonlySet<number>>(() => new Set());
  const [selection, setSelection] = useState<MultiSelection>(() => followSelectedTodo(EMPTY_SELECTION, props.selectedTodoId));
  // The detail's task decides the selection when it is outside it. Followed while rendering, so the
  // rows show it in the same commit rather than in a second one (a whole repaint in the window).
  const [followedTodoId, setFollowedTodoId] = useState(props.selectedTodoId);
  if (followedTodoId !== props.selectedTodoId) {
    setFollowedTodoId(props.selectedTodoId);
    setSelection((current) => followSelectedTodo(current, props.selectedTodoId));
  }
  const [completing, setCompleting] = useState<ReadonlySet<number>>(() => new Set());
  const scroller = useRef<HTMLDivElement>(null);
  const now = useNow();
  const nowMs = now.getTime();
  const today = useMemo(() => timeWindow(LIST_TIME_RANGE, now), [now]);

  // The last build is remembered, so a snapshot that swapped a few tasks patches their rows.
  const lastTree = useRef<TreeRun | null>(null);
  const tree = useMemo(() => {
    lastTree.current = treeStep(lastTree.current, {
      todos: props.todos,
      treeView,
      selectedProject: props.selectedProject,
      childProjects: props.childProjects,
      showProjectRoots: props.showProjectRoots,
      projects: props.projects,
      collapsed: { todos: collapsedTodos, projects: collapsedProjects, subprojects: collapsedSubprojects },
    });
    return lastTree.current;
  }, [props.todos, treeView, props.selectedProject, props.childProjects, props.showProjectRoots, props.projects, collapsedTodos, collapsedProjects, collapsedSubprojects]);
  useEffect(() => whenIdle(() => findTreePlaces(tree), PLACES_WARMUP_MS), [tree]);
  const rows: DisplayRow[] = tree.rows;
  // Read on a click, a drag or a menu, never to paint: built on first use after a change.
  const flatRows = useMemo(() => lazy(() => rows.map(flatRow)), [rows]);
  const displayedTodoIds = useMemo(() => lazy(() => rows.flatMap((row) => (row.type === 'todo' ? [row.todo.id] : []))), [rows]);
  const subprojectFlatRows = useMemo(() => lazy(() => rows.flatMap((row) => (row.type === 'subproject' ? [flatRow(row)] : []))), [rows]);
  const projectById = useMemo(() => new Map(props.projects.map((project) => [project.id, project])), [props.projects]);
  const listedById = useMemo(() => lazy(() => new Map(props.todos.map((todo) => [todo.id, todo]))), [props.todos]);

  // A task leaves the completing set once it shows Done or is no longer listed.
  useEffect(() => {
    setCompleting((current) => {
      if (current.size === 0) return current;
      const listed = listedById();
      const next = new Set(
        [...current].filter((id) => {
          const todo = listed.get(id);
          return todo !== undefined && todo.state !== 'Done';
        }),
      );
      return next.size === current.size ? current : next;
    });
  }, [listedById]);

  const latest = useRef<MenuSources & { completing: ReadonlySet<number> }>(null!);
  latest.current = { props, bridge: props.bridge, selection, setSelection, displayedTodoIds, listedById, completing };
  const menus = useListMenus(latest);
  const drag = useListDrag({
    flatRows,
    subprojectRows: subprojectFlatRows,
    onReorder: props.onReorder,
    onReorderProjectLink: props.onReorderProjectLink,
    onStart: () => menus.setMenu(null),
  });

  const handlers: RowHandlers = useMemo(
    () => ({
      click(todoId, event) {
        const { props: p, selection: sel } = latest.current;
        const outcome = clickOutcome(sel, todoId, clickKind(event), latest.current.displayedTodoIds(), p.selectedTodoId);
        setSelection(outcome.selection);
        if (outcome.select !== null) p.onSelect(outcome.select);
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
        menus.setMenu(null);
        void menus.taskMenu(todoId, event);
      },
      focusProject: (projectId) => latest.current.props.onProjectFocus(projectId),
      subprojectMenu(projectId, event) {
        event.preventDefault();
        event.stopPropagation();
        menus.setMenu(null);
        menus.subprojectMenu(projectId, event);
      },
    }),
    // The menus' functions keep their identity; the rows' callbacks must too.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [menus.taskMenu, menus.subprojectMenu],
  );

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Enter' || drag.dragging) return;
    if (isEditableTarget(event.target as Element)) return;
    const open = menus.menu;
    const listed = listedById();
    const todoId = open?.todoId ?? props.selectedTodoId;
    const todo = todoId === null || todoId === undefined ? undefined : listed.get(todoId);
    if (!todo) return;
    event.preventDefault();
    menus.setMenu(null);
    if (event.metaKey || event.ctrlKey) props.onOpenCreateTodo(subtaskPlacement(todo, [...listed.values()]));
    else props.onOpenCreateTodo({ parentId: todo.parentId, position: todo.position + 1, projectId: todo.projectId });
  };

  // ---- Virtual rows ----------------------------------------------------------------------------

  // A new key function makes the virtualizer place every row again; it changes only with the rows' keys.
  const shownRows = useRef(rows);
  shownRows.current = rows;
  const itemKey = useCallback((index: number) => shownRows.current[index]!.key, [tree.shape]); // eslint-disable-line react-hooks/exhaustive-deps
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    // A one-line task row: the first screenful is then placed right before it is measured, and is
    // not placed and rendered a second time.
    estimateSize: () => 53,
    overscan: 8,
    getItemKey: itemKey,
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

  const widthHandle = useWidthHandle(props.width, props.onWidthChange);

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
            today={today}
            nowMs={nowMs}
            contextProject={context}
            projects={props.projects}
            indicator={drag.indicatorFor(todo.id)}
            handlers={handlers}
          />
        );
      }
      case 'project':
        return <ProjectRootRow project={row.project} childCount={row.childCount} isCollapsed={row.isCollapsed} indicator={drag.indicatorFor(row.key)} handlers={handlers} />;
      case 'subproject':
        return (
          <SubprojectRow
            project={row.project}
            kind={row.kind}
            isCollapsed={row.isCollapsed}
            focused={props.focusedProjectId === row.project.id}
            projects={props.projects}
            draggable={treeView && props.onReorderProjectLink !== undefined}
            indicator={drag.indicatorFor(`project:${row.project.id}`)}
            handlers={handlers}
          />
        );
    }
  };

  const items = virtualizer.getVirtualItems();
  const hasTasks = props.todos.length > 0;
  return (
    <aside className="task-list" aria-label="Task list" style={{ width: widthHandle.width }} data-theme-depth={props.theme}>
      {props.header}
      {/* The drag library adds its screen-reader texts once mounted; inside the list that late
          insertion repainted most of the window right after its first paint. */}
      <DndContext
        sensors={drag.sensors}
        collisionDetection={drag.collisions}
        measuring={DRAG_MEASURING}
        accessibility={{ container: document.body }}
        {...drag.handlers}
      >
        <div
          ref={scroller}
          className="task-rows"
          tabIndex={-1}
          data-dragging={drag.dragging}
          onContextMenu={(event: MouseEvent) => menus.backgroundMenu(event)}
          onKeyDown={onKeyDown}
        >
          <div role="list" aria-label="Tasks" style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
            {items.map((item) => (
              <div key={item.key} data-index={item.index} ref={virtualizer.measureElement} className="virtual-row" style={{ top: item.start }}>
                {renderRow(rows[item.index]!)}
              </div>
            ))}
          </div>
          {hasTasks ? null : <p className="list-empty">No tasks match these filters.</p>}
        </div>
        <p className="sr-only" aria-live="polite">
          {drag.announcement}
        </p>
      </DndContext>
      <div
        className="list-resize-handle"
        role="separator"
        aria-orientation="vertical"
        aria-label="Resize task list"
        aria-valuemin={MIN_LIST_WIDTH}
        aria-valuemax={MAX_LIST_WIDTH}
        aria-valuenow={widthHandle.width}
        tabIndex={0}
        onPointerDown={widthHandle.onPointerDown}
        onKeyDown={widthHandle.onKeyDown}
      />
      {menus.menu ? (
        <ContextMenu title={menus.menu.title} entries={menus.menu.entries} x={menus.menu.x} y={menus.menu.y} onClose={() => menus.setMenu(null)} onKeyDown={onKeyDown} />
      ) : null}
    </aside>
  );
}
