// How the snapshot becomes the task list's input: scope, then filter, then sort. Each step is a
// pure function of its inputs so the view can memoise it per input.

import type { AppSnapshot, ProjectSummary, TodoSummary } from '../client/records';
import { isReviewState, priorityRank, TODO_STATES } from '../shared/taskTables';
import { sameIds, sameItems, type Stage, type Swap } from './incremental';

export type SortMode = 'manual' | 'default' | 'deadline' | 'state' | 'updated' | 'created';

export const SORT_MODES: ReadonlyArray<{ value: SortMode; label: string }> = [
  { value: 'manual', label: 'Tree View' },
  { value: 'default', label: 'Priority View' },
  { value: 'deadline', label: 'Deadline View' },
  { value: 'state', label: 'State View' },
  { value: 'updated', label: 'Updated View' },
  { value: 'created', label: 'Created View' },
];

export const VIEW_SWITCH_MODES: readonly SortMode[] = ['manual', 'default', 'updated', 'created'];

const EXCLUDED_FROM_TASKS = new Set(TODO_STATES.filter((info) => info.excludedFromTasks).map((info) => info.state as string));

export function inTasksSet(state: string): boolean {
  return !EXCLUDED_FROM_TASKS.has(state);
}

// Child projects of the current project that the list shows: Active ones without a state filter;
// with a state filter of Blocked, Done or Archived those of that status; none for other filters.
export function shownChildProjects(
  snapshot: AppSnapshot,
  current: ProjectSummary | null,
  stateFilter: string,
): ProjectSummary[] {
  if (!current) return [];
  let status: string | null;
  if (stateFilter === '') status = 'Active';
  else if (stateFilter === 'Blocked' || stateFilter === 'Done' || stateFilter === 'Archived') status = stateFilter;
  else return [];
  const byId = new Map(snapshot.projects.map((project) => [project.id, project]));
  const children = current.subprojects.flatMap((link) => {
    const project = byId.get(link.childProjectId);
    return project && project.status === status ? [project] : [];
  });
  return children.sort((a, b) => a.name.localeCompare(b.name));
}

// Scope of a single project: its tasks and those of the shown child projects, plus every task
// linked under an included task together with its descendants. All projects: every task.
export function scopeTodos(todos: readonly TodoSummary[], projectIds: ReadonlySet<number> | null): TodoSummary[] {
  if (projectIds === null) return [...todos];
  const included = new Set<number>();
  let linking = false;
  for (const todo of todos) {
    if (!projectIds.has(todo.projectId)) continue;
    included.add(todo.id);
    if (todo.linkedTasks.length > 0) linking = true;
  }
  // Without links into the scope the projects' own tasks are the whole of it.
  if (!linking) return todos.filter((todo) => projectIds.has(todo.projectId));
  const children = new Map<number, number[]>();
  for (const todo of todos) {
    if (todo.parentId === null) continue;
    const list = children.get(todo.parentId);
    if (list) list.push(todo.id);
    else children.set(todo.parentId, [todo.id]);
  }
  const includeTree = (id: number) => {
    const visited = new Set<number>();
    const stack = [id];
    while (stack.length > 0) {
      const next = stack.pop()!;
      if (visited.has(next)) continue;
      visited.add(next);
      included.add(next);
      stack.push(...(children.get(next) ?? []));
    }
  };
  for (const todo of todos) {
    if (!included.has(todo.id)) continue;
    for (const link of todo.linkedTasks) includeTree(link.id);
  }
  return todos.filter((todo) => included.has(todo.id));
}

// Which tasks are in scope depends only on these fields of each task.
export const scopeStage: Stage<TodoSummary, { key: string; projectIds: ReadonlySet<number> | null }> = {
  run: (todos, options) => scopeTodos(todos, options.projectIds),
  sameOptions: (a, b) => a.key === b.key,
  keepsPlace: (before, after) =>
    before.projectId === after.projectId && before.parentId === after.parentId && sameIds(before.linkedTasks, after.linkedTasks),
};

export interface ScopeCounts {
  tasks: number;
  archived: number;
}

export function scopeCounts(scoped: readonly TodoSummary[]): ScopeCounts {
  let tasks = 0;
  let archived = 0;
  for (const todo of scoped) {
    if (inTasksSet(todo.state)) tasks += 1;
    if (todo.state === 'Archived') archived += 1;
  }
  return { tasks, archived };
}

// The counts after records were swapped in the scope they were counted in.
export function countsAfterSwaps(counts: ScopeCounts, swaps: ReadonlyArray<Swap<TodoSummary>>): ScopeCounts {
  let { tasks, archived } = counts;
  for (const { before, after } of swaps) {
    tasks += Number(inTasksSet(after.state)) - Number(inTasksSet(before.state));
    archived += Number(after.state === 'Archived') - Number(before.state === 'Archived');
  }
  return tasks === counts.tasks && archived === counts.archived ? counts : { tasks, archived };
}

// Swapped records with the tags they had leave the tag choices as they were.
export function tagsKept(swaps: ReadonlyArray<Swap<TodoSummary>>): boolean {
  return swaps.every(({ before, after }) => sameItems(before.tags, after.tags));
}

export function tagChoices(scoped: readonly TodoSummary[]): string[] {
  const tags = new Set<string>();
  for (const todo of scoped) for (const tag of todo.tags) tags.add(tag);
  return [...tags].sort((a, b) => a.localeCompare(b));
}

export interface ListFilters {
  stateFilter: string;
  tagFilter: string;
  search: string;
  hideDelegated: boolean;
}

// Task records are replaced, never changed, so each one's text is built once.
const searchTexts = new WeakMap<TodoSummary, string>();

export function searchText(todo: TodoSummary): string {
  let text = searchTexts.get(todo);
  if (text === undefined) {
    text = [todo.displayId, todo.title, todo.state, todo.priority, ...todo.tags].join(' ').toLowerCase();
    searchTexts.set(todo, text);
  }
  return text;
}

// The searched texts of the scoped tasks, in their order: built once per scope, read per key.
export function searchIndex(scoped: readonly TodoSummary[]): string[] {
  return scoped.map(searchText);
}

function passesFields(todo: TodoSummary, filters: ListFilters): boolean {
  if (filters.hideDelegated && todo.state === 'Delegated') return false;
  if (filters.stateFilter !== '' ? todo.state !== filters.stateFilter : !inTasksSet(todo.state)) return false;
  return filters.tagFilter === '' || todo.tags.includes(filters.tagFilter);
}

const needleOf = (filters: ListFilters) => filters.search.trim().toLowerCase();

// Whether a task is listed under the filters.
export function passesFilters(todo: TodoSummary, filters: ListFilters): boolean {
  const needle = needleOf(filters);
  return passesFields(todo, filters) && (needle === '' || searchText(todo).includes(needle));
}

// The index is read only while a search is typed; without one it may be left out.
export function filterTodos(scoped: readonly TodoSummary[], filters: ListFilters, index?: readonly string[] | null): TodoSummary[] {
  const needle = needleOf(filters);
  if (needle !== '' && (!index || index.length !== scoped.length)) index = searchIndex(scoped);
  const out: TodoSummary[] = [];
  for (let i = 0; i < scoped.length; i += 1) {
    const todo = scoped[i]!;
    if (!passesFields(todo, filters)) continue;
    if (needle !== '' && !index![i]!.includes(needle)) continue;
    out.push(todo);
  }
  return out;
}

export const filterStage: Stage<TodoSummary, ListFilters & { index: readonly string[] | null }> = {
  run: (scoped, options) => filterTodos(scoped, options, options.index),
  sameOptions: (a, b) =>
    a.stateFilter === b.stateFilter && a.tagFilter === b.tagFilter && a.search === b.search && a.hideDelegated === b.hideDelegated,
  keepsPlace: (before, after, options) => passesFilters(before, options) === passesFilters(after, options),
};

function instant(text: string | null): number | null {
  if (text === null || text === '') return null;
  const value = Date.parse(text);
  return Number.isNaN(value) ? null : value;
}

// Ascending deadlines, tasks without one last.
function byDeadline(a: TodoSummary, b: TodoSummary): number {
  const x = instant(a.deadline);
  const y = instant(b.deadline);
  if (x === null || y === null) return x === null ? (y === null ? 0 : 1) : -1;
  return x - y;
}

function byUpdatedDesc(a: TodoSummary, b: TodoSummary): number {
  return (instant(b.updatedAt) ?? 0) - (instant(a.updatedAt) ?? 0);
}

export function needsAttention(todo: TodoSummary, unread: ReadonlySet<number>): boolean {
  if (isReviewState(todo.state)) return true;
  if (!unread.has(todo.id)) return false;
  return !['Delegated', 'Needs Feedback', 'Done', 'Archived'].includes(todo.state);
}

const ORDERS_WITHOUT_UNREAD = new Set(['manual', 'deadline', 'state', 'updated', 'created']);

// Whether the order of a sort mode depends on unread messages (the priority view's does).
export function sortReadsUnread(mode: string): boolean {
  return !ORDERS_WITHOUT_UNREAD.has(mode);
}

// Sorting is stable, so ties keep the scope order.
export function sortTodos(filtered: readonly TodoSummary[], mode: string, unread: ReadonlySet<number>): TodoSummary[] {
  const list = [...filtered];
  switch (mode) {
    case 'manual':
      return list.sort((a, b) => a.position - b.position || a.id - b.id);
    case 'deadline':
      return list.sort(byDeadline);
    case 'state':
      return list.sort(
        (a, b) =>
          a.state.localeCompare(b.state) ||
          Number(isReviewState(b.state)) - Number(isReviewState(a.state)) ||
          priorityRank(b.priority) - priorityRank(a.priority) ||
          byDeadline(a, b) ||
          byUpdatedDesc(a, b),
      );
    case 'updated':
      return list.sort(byUpdatedDesc);
    case 'created':
      return list.sort((a, b) => (instant(b.createdAt) ?? 0) - (instant(a.createdAt) ?? 0));
    default:
      return list.sort(
        (a, b) =>
          priorityRank(b.priority) - priorityRank(a.priority) ||
          Number(needsAttention(b, unread)) - Number(needsAttention(a, unread)) ||
          byDeadline(a, b) ||
          byUpdatedDesc(a, b),
      );
  }
}

// The fields each order reads; a task swapped with the same values keeps its place.
const SORT_FIELDS: Record<string, ReadonlyArray<keyof TodoSummary>> = {
  manual: ['position'],
  deadline: ['deadline'],
  state: ['state', 'priority', 'deadline', 'updatedAt'],
  updated: ['updatedAt'],
  created: ['createdAt'],
};
const PRIORITY_FIELDS: ReadonlyArray<keyof TodoSummary> = ['priority', 'state', 'deadline', 'updatedAt'];

export const sortStage: Stage<TodoSummary, { mode: string; unread: ReadonlySet<number> }> = {
  run: (filtered, options) => sortTodos(filtered, options.mode, options.unread),
  sameOptions: (a, b) => a.mode === b.mode && a.unread === b.unread,
  keepsPlace: (before, after, options) => (SORT_FIELDS[options.mode] ?? PRIORITY_FIELDS).every((field) => before[field] === after[field]),
};

export function unreadTodoIds(messages: AppSnapshot['messages']): Set<number> {
  return new Set(messages.filter((message) => message.unread).map((message) => message.todoId));
}
