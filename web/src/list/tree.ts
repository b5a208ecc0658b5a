// The rows the task list displays: a tree of the listed tasks (with child-project and project
// headings) in the tree view, the sorted tasks one per row in every other view.

import type { ProjectSummary, TodoSummary } from '../client/records';
import { sameIds, swapsBetween, type Swap } from './incremental';

export type DisplayRow =
  | { type: 'project'; key: string; project: ProjectSummary; depth: 0; childCount: number; hasSubtasks: boolean; isCollapsed: boolean }
  | {
      type: 'subproject';
      key: string;
      project: ProjectSummary;
      kind: 'subproject' | 'link';
      depth: 0;
      isCollapsed: boolean;
      childTodos: TodoSummary[];
    }
  | { type: 'todo'; key: string; todo: TodoSummary; depth: number; hasSubtasks: boolean; isCollapsed: boolean };

export interface CollapsedSets {
  todos: ReadonlySet<number>;
  projects: ReadonlySet<number>;
  subprojects: ReadonlySet<number>;
}

export const NOTHING_COLLAPSED: CollapsedSets = { todos: new Set(), projects: new Set(), subprojects: new Set() };

export interface TreeInput {
  todos: readonly TodoSummary[];
  treeView: boolean;
  // The single selected project, or null in All Projects.
  selectedProject: ProjectSummary | null;
  childProjects: readonly ProjectSummary[];
  showProjectRoots: boolean;
  projects: readonly ProjectSummary[];
  collapsed: CollapsedSets;
}

export const projectRowId = (projectId: number) => `project:${projectId}`;

export function buildTaskTree(input: TreeInput): DisplayRow[] {
  const { todos, collapsed } = input;
  if (!input.treeView) {
    return todos.map((todo) => ({ type: 'todo', key: String(todo.id), todo, depth: 0, hasSubtasks: false, isCollapsed: false }));
  }
  const byId = new Map<number, TodoSummary>();
  for (const todo of todos) byId.set(todo.id, todo);
  // Children are read once per task; most tasks have none and share one empty list.
  const NONE: number[] = [];
  const childrenOf = new Map<number, number[]>();
  const isChild = new Set<number>();
  for (const todo of todos) {
    if (todo.subtasks.length === 0 && todo.linkedTasks.length === 0) continue;
    const ids: number[] = [];
    for (const sub of todo.subtasks) if (byId.has(sub.id)) ids.push(sub.id);
    for (const link of todo.linkedTasks) if (byId.has(link.id)) ids.push(link.id);
    if (ids.length === 0) continue;
    childrenOf.set(todo.id, ids);
    for (const id of ids) isChild.add(id);
  }
  const roots = isChild.size === 0 ? [...todos] : todos.filter((todo) => !isChild.has(todo.id));

  const rows: DisplayRow[] = [];
  const emitted = new Set<number>();
  const stackTodos: TodoSummary[] = [];
  const stackDepths: number[] = [];
  // Depth first without recursion: the tree has no depth limit.
  const emit = (root: TodoSummary, rootDepth: number) => {
    // A root is no task's child, so one without children of its own is its row alone.
    if (!childrenOf.has(root.id) && !isChild.has(root.id)) {
      const isCollapsed = collapsed.todos.size > 0 && collapsed.todos.has(root.id);
      rows.push({ type: 'todo', key: String(root.id), todo: root, depth: rootDepth, hasSubtasks: false, isCollapsed });
      return;
    }
    stackTodos.push(root);
    stackDepths.push(rootDepth);
    while (stackTodos.length > 0) {
      const todo = stackTodos.pop()!;
      const depth = stackDepths.pop()!;
      if (emitted.has(todo.id)) continue;
      emitted.add(todo.id);
      const children = childrenOf.get(todo.id) ?? NONE;
      const isCollapsed = collapsed.todos.size > 0 && collapsed.todos.has(todo.id);
      rows.push({ type: 'todo', key: String(todo.id), todo, depth, hasSubtasks: children.length > 0, isCollapsed });
      if (isCollapsed) continue;
      for (let i = children.length - 1; i >= 0; i -= 1) {
        const child = byId.get(children[i]!)!;
        if (!emitted.has(child.id)) {
          stackTodos.push(child);
          stackDepths.push(depth + 1);
        }
      }
    }
  };

  const selected = input.selectedProject;
  if (selected && input.childProjects.length > 0) {
    const childIdsSet = new Set(input.childProjects.map((project) => project.id));
    for (const project of input.childProjects) {
      const link = selected.subprojects.find((entry) => entry.childProjectId === project.id);
      const own = roots.filter((todo) => todo.projectId === project.id);
      const isCollapsed = collapsed.subprojects.has(project.id);
      rows.push({
        type: 'subproject',
        key: `subproject:${project.id}`,
        project,
        kind: link?.kind === 'subproject' ? 'subproject' : 'link',
        depth: 0,
        isCollapsed,
        childTodos: own,
      });
      if (!isCollapsed) for (const todo of own) emit(todo, 1);
    }
    for (const todo of roots) if (!childIdsSet.has(todo.projectId)) emit(todo, 0);
    return rows;
  }

  if (input.showProjectRoots) {
    const rootsByProject = new Map<number, TodoSummary[]>();
    const listedByProject = new Map<number, number>();
    for (const todo of todos) listedByProject.set(todo.projectId, (listedByProject.get(todo.projectId) ?? 0) + 1);
    for (const todo of roots) {
      const list = rootsByProject.get(todo.projectId);
      if (list) list.push(todo);
      else rootsByProject.set(todo.projectId, [todo]);
    }
    const withRow = new Set<number>();
    for (const project of input.projects) {
      const own = rootsByProject.get(project.id);
      if (!own || own.length === 0) continue;
      withRow.add(project.id);
      const childCount = listedByProject.get(project.id) ?? 0;
      const isCollapsed = collapsed.projects.has(project.id);
      rows.push({ type: 'project', key: projectRowId(project.id), project, depth: 0, childCount, hasSubtasks: childCount > 0, isCollapsed });
      if (!isCollapsed) for (const todo of own) emit(todo, 1);
    }
    for (const todo of roots) if (!withRow.has(todo.projectId)) emit(todo, 0);
    return rows;
  }

  for (const todo of roots) emit(todo, 0);
  return rows;
}

// A task swapped for a record with the same project, subtasks and linked tasks keeps its row and
// leaves every other row as it was.
export function keepsTreePlace(before: TodoSummary, after: TodoSummary): boolean {
  return before.projectId === after.projectId && sameIds(before.subtasks, after.subtasks) && sameIds(before.linkedTasks, after.linkedTasks);
}

// The tree's last build, with the row of each task found when first asked for. `shape` changes only
// when the sequence of row keys does, so what is keyed by place can keep its identity.
export interface TreeRun {
  input: TreeInput;
  rows: DisplayRow[];
  shape: number;
  places: Map<number, number> | null;
  // The build before this one, which a cleared search or filter comes back to.
  earlier: TreeRun | null;
}

function sameTreeOptions(a: TreeInput, b: TreeInput): boolean {
  return (
    a.treeView === b.treeView &&
    a.selectedProject === b.selectedProject &&
    a.childProjects === b.childProjects &&
    a.showProjectRoots === b.showProjectRoots &&
    a.projects === b.projects &&
    a.collapsed.todos === b.collapsed.todos &&
    a.collapsed.projects === b.collapsed.projects &&
    a.collapsed.subprojects === b.collapsed.subprojects
  );
}

// As `PlacedList.findPlaces`, for a tree build.
export function findTreePlaces(run: TreeRun): void {
  placesOf(run);
}

function placesOf(run: TreeRun): Map<number, number> {
  if (run.places === null) {
    run.places = new Map();
    run.rows.forEach((row, index) => {
      if (row.type === 'todo') run.places!.set(row.todo.id, index);
    });
  }
  return run.places;
}

function swappedRows(run: TreeRun, swaps: ReadonlyArray<Swap<TodoSummary>>): DisplayRow[] {
  const rows = run.rows.slice();
  const places = placesOf(run);
  const replaced = new Map<TodoSummary, TodoSummary>();
  for (const { before, after } of swaps) {
    replaced.set(before, after);
    const at = places.get(after.id);
    const row = at === undefined ? undefined : rows[at];
    if (row?.type === 'todo') rows[at!] = { ...row, todo: after };
  }
  rows.forEach((row, index) => {
    if (row.type === 'subproject' && row.childTodos.some((todo) => replaced.has(todo))) {
      rows[index] = { ...row, childTodos: row.childTodos.map((todo) => replaced.get(todo) ?? todo) };
    }
  });
  return rows;
}

function sameKeys(a: readonly DisplayRow[], b: readonly DisplayRow[]): boolean {
  return a.length === b.length && a.every((row, index) => row.key === b[index]!.key);
}

// Builds the tree, or gives back one of the last two builds for the same input, or patches the last
// one when only listed records were swapped for ones that keep their tree place.
export function treeStep(last: TreeRun | null, input: TreeInput): TreeRun {
  if (last === null) return { input, rows: buildTaskTree(input), shape: 0, places: null, earlier: null };
  const before = { ...last, earlier: null };
  if (sameTreeOptions(last.input, input)) {
    if (last.input.todos === input.todos) return last;
    const swaps = swapsBetween(last.input.todos, input.todos);
    if (swaps !== null && swaps.every((swap) => keepsTreePlace(swap.before, swap.after))) {
      return { input, rows: swappedRows(last, swaps), shape: last.shape, places: last.places, earlier: before };
    }
  }
  const earlier = last.earlier;
  if (earlier !== null && earlier.input.todos === input.todos && sameTreeOptions(earlier.input, input)) {
    // The shape tells the virtualizer that its keys changed; an earlier shape would read as unchanged.
    return { ...earlier, input, shape: sameKeys(last.rows, earlier.rows) ? last.shape : last.shape + 1, earlier: before };
  }
  const rows = buildTaskTree(input);
  return { input, rows, shape: sameKeys(last.rows, rows) ? last.shape : last.shape + 1, places: null, earlier: before };
}

// The list's task order for "the task after this one": the tree fully expanded without child-project
// grouping in the tree view, the sorted order otherwise.
export function taskOrder(todos: readonly TodoSummary[], treeView: boolean): number[] {
  if (!treeView) return todos.map((todo) => todo.id);
  const rows = buildTaskTree({
    todos,
    treeView: true,
    selectedProject: null,
    childProjects: [],
    showProjectRoots: false,
    projects: [],
    collapsed: NOTHING_COLLAPSED,
  });
  return rows.flatMap((row) => (row.type === 'todo' ? [row.todo.id] : []));
}

export function followingInOrder(order: readonly number[], todoId: number): number | null {
  const index = order.indexOf(todoId);
  return index >= 0 && index + 1 < order.length ? order[index + 1]! : null;
}

// The placement view of a display row, used by drag and drop.
export interface FlatRow {
  id: number | string;
  type: 'project' | 'todo';
  depth: number;
  parentId: number | null;
  projectId: number;
  title: string;
  childCount: number;
}

export function flatRow(row: DisplayRow): FlatRow {
  switch (row.type) {
    case 'project':
      return { id: projectRowId(row.project.id), type: 'project', depth: 0, parentId: null, projectId: row.project.id, title: row.project.name, childCount: row.childCount };
    case 'subproject':
      return {
        id: projectRowId(row.project.id),
        type: 'project',
        depth: 0,
        parentId: null,
        projectId: row.project.id,
        title: row.project.name,
        childCount: row.project.activeTodoCount,
      };
    case 'todo':
      return {
        id: row.todo.id,
        type: 'todo',
        depth: row.depth,
        parentId: row.todo.parentId,
        projectId: row.todo.projectId,
        title: row.todo.title,
        childCount: row.todo.subtasks.length,
      };
  }
}
