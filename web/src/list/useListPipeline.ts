// The scope -> filter -> sort pipeline as the application view runs it: each step memoised on its
// own inputs, so typing in the search box reruns only the filter and the sort.

import { useDeferredValue, useEffect, useMemo, useRef } from 'react';
import { visitWhenIdle } from '../shared/idle';
import type { AppSnapshot, ProjectSummary, TodoSummary } from '../client/records';
import type { Selection } from '../data/selection';
import {
  filterTodos,
  searchIndex,
  searchText,
  scopeCounts,
  scopeTodos,
  shownChildProjects,
  sortReadsUnread,
  sortTodos,
  tagChoices,
  unreadTodoIds,
  type ListFilters,
  type ScopeCounts,
} from './pipeline';
import { followingInOrder, taskOrder } from './tree';

const NO_UNREAD: ReadonlySet<number> = new Set();
const NOT_YET_SCOPED: TodoSummary[] = [];
const SEARCH_WARMUP_MS = 1000;

export interface ListView {
  scoped: TodoSummary[];
  counts: ScopeCounts;
  tags: string[];
  listed: TodoSummary[];
  childProjects: ProjectSummary[];
  unread: Set<number>;
  treeView: boolean;
  showProjectRoots: boolean;
}

function sameItems<T>(a: readonly T[], b: readonly T[]): boolean {
  return a.length === b.length && a.every((item, index) => item === b[index]);
}

export function useListPipeline(
  snapshot: AppSnapshot,
  selection: Selection,
  filters: ListFilters & { sortMode: string },
): ListView {
  const current = selection.allProjects ? null : selection.shownProject;
  // Every snapshot rebuilds this list; the previous one is kept while it holds the same projects, so
  // a change elsewhere in the snapshot does not rebuild the rows.
  const shownChildren = useMemo(
    () => shownChildProjects(snapshot, current, filters.stateFilter),
    [snapshot, current, filters.stateFilter],
  );
  const keptChildren = useRef(shownChildren);
  if (!sameItems(keptChildren.current, shownChildren)) keptChildren.current = shownChildren;
  const childProjects = keptChildren.current;
  const scopeKey = current ? [current.id, ...childProjects.map((project) => project.id)].join(',') : 'all';
  const scoped = useMemo(
    () => scopeTodos(snapshot.todos, scopeKey === 'all' ? null : new Set(scopeKey.split(',').map(Number))),
    [snapshot.todos, scopeKey],
  );
  const counts = useMemo(() => scopeCounts(scoped), [scoped]);
  const { stateFilter, tagFilter, search, hideDelegated, sortMode } = filters;
  // The tag menu's choices walk every scoped task, and nothing shows them before the menu opens: the
  // first paint of the list does not wait for them, and a new scope's rows do not either.
  const tagScope = useDeferredValue(scoped, NOT_YET_SCOPED);
  const tags = useMemo(
    () => (tagScope === NOT_YET_SCOPED ? (tagFilter === '' ? [] : [tagFilter]) : tagChoices(tagScope)),
    [tagScope, tagFilter],
  );
  // The searched texts are built while a search is typed, and ahead of it once the page is idle.
  const searching = search.trim() !== '';
  const index = useMemo(() => (searching ? searchIndex(scoped) : null), [scoped, searching]);
  useEffect(() => (searching ? undefined : visitWhenIdle(scoped, searchText, SEARCH_WARMUP_MS)), [scoped, searching]);
  const filtered = useMemo(
    () => filterTodos(scoped, { stateFilter, tagFilter, search, hideDelegated }, index),
    [scoped, index, stateFilter, tagFilter, search, hideDelegated],
  );
  const messages = snapshot.messages;
  const unread = useMemo(() => unreadTodoIds(messages), [messages]);
  // Only the priority view orders by unread messages; a message read elsewhere leaves other orders be.
  const sortUnread = sortReadsUnread(sortMode) ? unread : NO_UNREAD;
  const listed = useMemo(() => sortTodos(filtered, sortMode, sortUnread), [filtered, sortMode, sortUnread]);
  const treeView = sortMode === 'manual';
  return {
    scoped,
    counts,
    tags,
    listed,
    childProjects,
    unread,
    treeView,
    showProjectRoots: selection.allProjects && treeView,
  };
}

// The task to select after one is marked done: the next in the list's task order.
export function followingListedTodo(view: ListView, todoId: number): number | null {
  return followingInOrder(taskOrder(view.listed, view.treeView), todoId);
}
