// How the snapshot becomes the task list's input: scope, then filter, then sort. Each step is a
// pure function of its inputs so the view can memoise it per input.

import type { AppSnapshot, ProjectSummary, TodoSummary } from '../client/records';
import { isReviewState, priorityRank, TODO_STATES } from '../shared/taskTables';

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

// The index is read only while a search is typed; without one it may be left out.
export function filterTodos(scoped: readonly TodoSummary[], filters: ListFilters, index?: readonly string[] | null): TodoSummary[] {
  const needle = filters.search.trim().toLowerCase();
  if (needle !== '' && !index) index = searchIndex(scoped);
  const out: TodoSummary[] = [];
  for (let i = 0; i < scoped.length; i += 1) {
    const todo = scoped[i]!;
    if (filters.hideDelegated && todo.state === 'Delegated') continue;
    if (filters.stateFilter !== '' ? todo.state !== filters.stateFilter : !inTasksSet(todo.state)) continue;
    if (filters.tagFilter !== '' && !todo.tags.includes(filters.tagFilter)) continue;
    if (needle !== '' && !index![i]!.includes(needle)) continue;
    out.push(todo);
  }
  return out;
}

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

export function unreadTodoIds(messages: AppSnapshot['messages']): Set<number> {
  return new Set(messages.filter((message) => message.unread).map((message) => message.todoId));
}
