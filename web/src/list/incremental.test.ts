import { describe, expect, it, vi } from 'vitest';
import type { TodoSummary } from '../client/records';
import { subtasksOf, task } from './fixtures';
import { MAX_SWAPS, step, swapsBetween, type Stage, type StageRun } from './incremental';
import { countsAfterSwaps, filterStage, scopeCounts, scopeStage, sortStage, tagChoices, tagsKept, type ListFilters } from './pipeline';
import { NOTHING_COLLAPSED, treeStep, type TreeInput } from './tree';

const ids = (todos: ReadonlyArray<{ id: number }>) => todos.map((todo) => todo.id);

describe('swapsBetween', () => {
  const a = task(1);
  const b = task(2);
  const c = task(3);
  it.each([
    ['the same list', [a, b, c], [a, b, c], []],
    ['a record replaced in place', [a, b, c], [a, { ...b }, c], [1]],
    ['two records trading places', [a, b, c], [b, a, c], null],
    ['a record added', [a, b], [a, b, c], null],
    ['another task in a place', [a, b], [a, c], null],
  ])('%s', (_name, before, after, places) => {
    const swaps = swapsBetween(before, after);
    expect(swaps === null ? null : swaps.map((swap) => swap.index)).toEqual(places);
  });

  it('gives up past the number of swaps worth patching', () => {
    const many = Array.from({ length: MAX_SWAPS + 1 }, (_, i) => task(i + 1));
    expect(swapsBetween(many, many.map((todo) => ({ ...todo })))).toBeNull();
    expect(swapsBetween(many, many.map((todo, i) => (i < MAX_SWAPS ? { ...todo } : todo)))).toHaveLength(MAX_SWAPS);
  });
});

// A stage that counts its full runs.
function counted<T extends { id: number }, O>(stage: Stage<T, O>) {
  const run = vi.fn(stage.run);
  return { stage: { ...stage, run }, run };
}

describe('list stages patch their last run for a swapped record', () => {
  const base = [
    task(1, { position: 1, priority: 'High', tags: ['ui'] }),
    task(2, { position: 2, state: 'Doing', parentId: 1 }),
    task(3, { position: 3, state: 'Done' }),
    task(4, { position: 4, projectId: 2 }),
    task(5, { position: 5, priority: 'Low', title: 'Write the docs' }),
  ];
  const filters: ListFilters = { stateFilter: '', tagFilter: '', search: '', hideDelegated: false };
  const change = (id: number, fields: Partial<TodoSummary>) => base.map((todo) => (todo.id === id ? { ...todo, ...fields } : todo));

  // Each change in a sort mode, and whether the scope, the filter and the sort may patch their last
  // run (true) or must run again.
  it.each([
    ['a new title', change(5, { title: 'Write the guide' }), 'manual', { scope: true, filter: true, sort: true }],
    ['a state that stays listed', change(2, { state: 'Ready to Test' }), 'manual', { scope: true, filter: true, sort: true }],
    ['a state that leaves the Tasks set', change(2, { state: 'Done' }), 'manual', { scope: true, filter: false, sort: false }],
    ['a done task reopened', change(3, { state: 'To Do' }), 'manual', { scope: true, filter: false, sort: false }],
    ['a new priority in the priority view', change(5, { priority: 'Urgent' }), 'default', { scope: true, filter: true, sort: false }],
    ['a new priority in the tree view', change(5, { priority: 'Urgent' }), 'manual', { scope: true, filter: true, sort: true }],
    ['a new position', change(1, { position: 9 }), 'manual', { scope: true, filter: true, sort: false }],
    ['another project', change(4, { projectId: 1 }), 'manual', { scope: false, filter: false, sort: false }],
    ['another parent', change(2, { parentId: null }), 'manual', { scope: false, filter: true, sort: true }],
  ])('%s', (_name, next, mode, patches) => {
    const scope = counted(scopeStage);
    const filter = counted(filterStage);
    const sort = counted(sortStage);
    const scopeOptions: { key: string; projectIds: ReadonlySet<number> | null } = { key: '1', projectIds: new Set([1]) };
    const filterOptions: ListFilters & { index: readonly string[] | null } = { ...filters, index: null };
    const sortOptions: { mode: string; unread: ReadonlySet<number> } = { mode, unread: new Set<number>() };
    type Runs = {
      scope: StageRun<TodoSummary, typeof scopeOptions> | null;
      filter: StageRun<TodoSummary, typeof filterOptions> | null;
      sort: StageRun<TodoSummary, typeof sortOptions> | null;
    };
    const run = (todos: readonly TodoSummary[], last: Runs) => {
      const scoped = step(scope.stage, last.scope, todos, scopeOptions);
      const filtered = step(filter.stage, last.filter, scoped.output.items, filterOptions);
      return { scope: scoped, filter: filtered, sort: step(sort.stage, last.sort, filtered.output.items, sortOptions) };
    };
    const first = run(base, { scope: null, filter: null, sort: null });
    const runsBefore = { scope: scope.run.mock.calls.length, filter: filter.run.mock.calls.length, sort: sort.run.mock.calls.length };
    const second = run(next, first);
    const ranAgain = {
      scope: scope.run.mock.calls.length > runsBefore.scope,
      filter: filter.run.mock.calls.length > runsBefore.filter,
      sort: sort.run.mock.calls.length > runsBefore.sort,
    };
    expect(ranAgain).toEqual({ scope: !patches.scope, filter: !patches.filter, sort: !patches.sort });

    // Whatever the path, the list is the one a fresh run gives, record for record.
    const fresh = run(next, { scope: null, filter: null, sort: null });
    expect(ids(second.sort.output.items)).toEqual(ids(fresh.sort.output.items));
    second.sort.output.items.forEach((todo, index) => expect(todo).toBe(fresh.sort.output.items[index]));
  });

  it('runs again when the options change, and gives the last run back for the same input', () => {
    const filter = counted(filterStage);
    const first = step(filter.stage, null, base, { ...filters, index: null });
    expect(step(filter.stage, first, base, { ...filters, index: null })).toBe(first);
    const done = step(filter.stage, first, base, { ...filters, stateFilter: 'Done', index: null });
    expect(ids(done.output.items)).toEqual([3]);
    expect(filter.run).toHaveBeenCalledTimes(2);
  });

  it('a search typed and cleared comes back to the run before it', () => {
    const filter = counted(filterStage);
    const all = step(filter.stage, null, base, { ...filters, index: null });
    const searched = step(filter.stage, all, base, { ...filters, search: 'docs', index: null });
    expect(ids(searched.output.items)).toEqual([5]);
    const cleared = step(filter.stage, searched, base, { ...filters, index: null });
    expect(cleared.output).toBe(all.output);
    expect(filter.run).toHaveBeenCalledTimes(2);
    // A title that stops matching the search leaves the searched list.
    const retitled = step(filter.stage, searched, change(5, { title: 'Write the guide' }), { ...filters, search: 'docs', index: null });
    expect(ids(retitled.output.items)).toEqual([]);
  });

  it('patches alike when the places were found ahead of the change', () => {
    const options = { ...filters, index: null };
    const first = step(filterStage, null, base, options);
    first.output.findPlaces();
    const next = change(2, { state: 'Ready to Test', title: 'Renamed' });
    const patched = step(filterStage, first, next, options);
    const fresh = step(filterStage, null, next, options);
    expect(ids(patched.output.items)).toEqual(ids(fresh.output.items));
    patched.output.items.forEach((todo, index) => expect(todo).toBe(fresh.output.items[index]));
    expect(patched.output.placeOf(2)).toBe(fresh.output.placeOf(2));
  });

  it('a swap outside the output leaves the output as it was', () => {
    const first = step(filterStage, null, base, { ...filters, index: null });
    const next = step(filterStage, first, change(3, { title: 'Still done' }), { ...filters, index: null });
    expect(next.output).toBe(first.output);
  });
});

describe('counts and tags after swaps', () => {
  const before = [task(1), task(2, { state: 'Archived' }), task(3, { tags: ['ui'] })];
  it.each([
    ['archived', [{ ...before[0]!, state: 'Archived' }, before[1]!, before[2]!]],
    ['reopened', [before[0]!, { ...before[1]!, state: 'Doing' }, before[2]!]],
    ['retitled', [before[0]!, before[1]!, { ...before[2]!, title: 'x' }]],
  ])('counts a task %s as a fresh count does', (_name, after) => {
    expect(countsAfterSwaps(scopeCounts(before), swapsBetween(before, after)!)).toEqual(scopeCounts(after));
  });

  it('keeps the tag choices only while the swapped tasks keep their tags', () => {
    const retitled = [before[0]!, before[1]!, { ...before[2]!, title: 'x' }];
    const retagged = [before[0]!, before[1]!, { ...before[2]!, tags: ['api'] }];
    expect(tagsKept(swapsBetween(before, retitled)!)).toBe(true);
    expect(tagsKept(swapsBetween(before, retagged)!)).toBe(false);
    expect(tagChoices(retagged)).toEqual(['api']);
  });
});

describe('treeStep', () => {
  // The list hands the tree the same objects for what did not change.
  const none: never[] = [];
  const input = (todos: TreeInput['todos'], fields: Partial<TreeInput> = {}): TreeInput => ({
    todos,
    treeView: true,
    selectedProject: null,
    childProjects: none,
    showProjectRoots: false,
    projects: none,
    collapsed: NOTHING_COLLAPSED,
    ...fields,
  });
  const todos = [task(1, { subtasks: subtasksOf(2) }), task(2, { parentId: 1 }), task(3)];
  const shape = (rows: ReturnType<typeof treeStep>['rows']) => rows.map((row) => `${row.depth}:${row.key}`);

  it('patches the rows of retitled tasks and keeps every other row object', () => {
    const first = treeStep(null, input(todos));
    const retitled = todos.map((todo) => (todo.id === 2 ? { ...todo, title: 'Renamed' } : todo));
    const next = treeStep(first, input(retitled));
    expect(shape(next.rows)).toEqual(shape(first.rows));
    expect(next.rows[1]).toMatchObject({ type: 'todo', todo: retitled[1] });
    expect(next.rows[0]).toBe(first.rows[0]);
    expect(next.rows[2]).toBe(first.rows[2]);
    expect(next.shape).toBe(first.shape);
  });

  it('builds again when a swap changes the tree, and tells a new shape only when the keys differ', () => {
    const first = treeStep(null, input(todos));
    const moved = todos.map((todo) => (todo.id === 1 ? { ...todo, subtasks: [] } : todo));
    const next = treeStep(first, input(moved));
    expect(shape(next.rows)).toEqual(['0:1', '0:2', '0:3']);
    // The same keys in the same order: the places keyed by row stay valid.
    expect(next.shape).toBe(first.shape);
    const collapsed = treeStep(first, input(todos, { collapsed: { ...NOTHING_COLLAPSED, todos: new Set([1]) } }));
    expect(shape(collapsed.rows)).toEqual(['0:1', '0:3']);
    expect(collapsed.shape).not.toBe(first.shape);
    // Expanding again gives the first build back, as a new shape for the virtualizer.
    const expanded = treeStep(collapsed, input(todos));
    expect(expanded.rows).toBe(first.rows);
    expect(expanded.shape).not.toBe(collapsed.shape);
    const flat = treeStep(null, input(todos, { treeView: false }));
    const reread = treeStep(flat, input(todos.map((todo) => ({ ...todo })), { treeView: false }));
    expect(reread.shape).toBe(flat.shape);
  });
});
