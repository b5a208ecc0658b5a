// The scope -> filter -> sort pipeline as the application view runs it: each step memoised on its
// own inputs, so typing in the search box reruns only the filter and the sort; and each step
// remembers its last run, so a snapshot that swapped a few records patches the lists in place.

import { useDeferredValue, useEffect, useMemo, useRef } from 'react';
import { visitWhenIdle, whenIdle } from '../shared/idle';
import type { AppSnapshot, ProjectSummary, TodoSummary } from '../client/records';
import type { Selection } from '../data/selection';
import { PLACES_WARMUP_MS, sameItems, step, swapsBetween, type StageRun } from './incremental';
import {
  countsAfterSwaps,
  filterStage,
  scopeCounts,
  scopeStage,
  searchIndex,
  searchText,
  shownChildProjects,
  sortReadsUnread,
  sortStage,
  tagChoices,
  tagsKept,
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

type ScopeOptions = { key: string; projectIds: ReadonlySet<number> | null };
type FilterOptions = ListFilters & { index: readonly string[] | null };
type SortOptions = { mode: string; unread: ReadonlySet<number> };

// Each step's last run. A run is a pure function of what it was given, so one from a render React
// threw away is as good a start as one that was shown.
interface LastRuns {
  scope: StageRun<TodoSummary, ScopeOptions> | null;
  counts: { scoped: readonly TodoSummary[]; counts: ScopeCounts } | null;
  tags: { scoped: readonly TodoSummary[]; tags: string[] } | null;
  filter: StageRun<TodoSummary, FilterOptions> | null;
  sort: StageRun<TodoSummary, SortOptions> | null;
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
  const runs = useRef<LastRuns>({ scope: null, counts: null, tags: null, filter: null, sort: null }).current;

  const scoped = useMemo(() => {
    const projectIds = scopeKey === 'all' ? null : new Set(scopeKey.split(',').map(Number));
    runs.scope = step(scopeStage, runs.scope, snapshot.todos, { key: scopeKey, projectIds });
    return runs.scope.output.items as TodoSummary[];
  }, [runs, snapshot.todos, scopeKey]);
  const counts = useMemo(() => {
    const last = runs.counts;
    const swaps = last ? swapsBetween(last.scoped, scoped) : null;
    runs.counts = { scoped, counts: last && swaps ? countsAfterSwaps(last.counts, swaps) : scopeCounts(scoped) };
    return runs.counts.counts;
  }, [runs, scoped]);
  const { stateFilter, tagFilter, search, hideDelegated, sortMode } = filters;
  // The tag menu's choices walk every scoped task, and nothing shows them before the menu opens: the
  // first paint of the list does not wait for them, and a new scope's rows do not either.
  const tagScope = useDeferredValue(scoped, NOT_YET_SCOPED);
  const tags = useMemo(() => {
    if (tagScope === NOT_YET_SCOPED) return tagFilter === '' ? [] : [tagFilter];
    const last = runs.tags;
    const swaps = last ? swapsBetween(last.scoped, tagScope) : null;
    runs.tags = { scoped: tagScope, tags: last && swaps && tagsKept(swaps) ? last.tags : tagChoices(tagScope) };
    return runs.tags.tags;
  }, [runs, tagScope, tagFilter]);
  // The searched texts are built while a search is typed, and ahead of it once the page is idle.
  const searching = search.trim() !== '';
  const index = useMemo(() => (searching ? searchIndex(scoped) : null), [scoped, searching]);
  useEffect(() => (searching ? undefined : visitWhenIdle(scoped, searchText, SEARCH_WARMUP_MS)), [scoped, searching]);
  const filtered = useMemo(() => {
    runs.filter = step(filterStage, runs.filter, scoped, { stateFilter, tagFilter, search, hideDelegated, index });
    return runs.filter.output.items;
  }, [runs, scoped, index, stateFilter, tagFilter, search, hideDelegated]);
  const messages = snapshot.messages;
  const unread = useMemo(() => unreadTodoIds(messages), [messages]);
  // Only the priority view orders by unread messages; a message read elsewhere leaves other orders be.
  const sortUnread = sortReadsUnread(sortMode) ? unread : NO_UNREAD;
  const listed = useMemo(() => {
    runs.sort = step(sortStage, runs.sort, filtered, { mode: sortMode, unread: sortUnread });
    return runs.sort.output.items as TodoSummary[];
  }, [runs, filtered, sortMode, sortUnread]);
  useEffect(
    () =>
      whenIdle(() => {
        for (const run of [runs.scope, runs.filter, runs.sort]) run?.output.findPlaces();
      }, PLACES_WARMUP_MS),
    [runs, scoped, filtered, listed],
  );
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
