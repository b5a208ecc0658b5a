// The scope -> filter -> sort pipeline as the application view runs it: each step memoised on its
// own inputs, so typing in the search box reruns only the filter and the sort.

import { useMemo } from 'react';
import type { AppSnapshot, ProjectSummary, TodoSummary } from '../client/records';
import type { Selection } from '../data/selection';
import {
  filterTodos,
  searchIndex,
  scopeCounts,
  scopeTodos,
  shownChildProjects,
  sortTodos,
  tagChoices,
  unreadTodoIds,
  type ListFilters,
  type ScopeCounts,
} from './pipeline';
import { followingInOrder, taskOrder } from './tree';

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

export function useListPipeline(
  snapshot: AppSnapshot,
  selection: Selection,
  filters: ListFilters & { sortMode: string },
): ListView {
  const current = selection.allProjects ? null : selection.shownProject;
  const childProjects = useMemo(
    () => shownChildProjects(snapshot, current, filters.stateFilter),
    [snapshot, current, filters.stateFilter],
  );
  const scopeKey = current ? [current.id, ...childProjects.map((project) => project.id)].join(',') : 'all';
  const scoped = useMemo(
    () => scopeTodos(snapshot.todos, scopeKey === 'all' ? null : new Set(scopeKey.split(',').map(Number))),
    [snapshot.todos, scopeKey],
  );
  const counts = useMemo(() => scopeCounts(scoped), [scoped]);
  const tags = useMemo(() => tagChoices(scoped), [scoped]);
  const { stateFilter, tagFilter, search, hideDelegated, sortMode } = filters;
  const index = useMemo(() => searchIndex(scoped), [scoped]);
  const filtered = useMemo(
    () => filterTodos(scoped, { stateFilter, tagFilter, search, hideDelegated }, index),
    [scoped, index, stateFilter, tagFilter, search, hideDelegated],
  );
  const messages = snapshot.messages;
  const unread = useMemo(() => unreadTodoIds(messages), [messages]);
  const listed = useMemo(() => sortTodos(filtered, sortMode, unread), [filtered, sortMode, unread]);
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
