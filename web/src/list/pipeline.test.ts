import { describe, expect, it } from 'vitest';
import type { AppSnapshot } from '../client/records';
import { previewSnapshot } from '../client/sampleWorkspace';
import { project, subtasksOf, task } from './fixtures';
import { filterTodos, scopeTodos, shownChildProjects, sortReadsUnread, sortTodos, SORT_MODES } from './pipeline';
import { buildTaskTree, NOTHING_COLLAPSED, taskOrder, type TreeInput } from './tree';

const ids = (todos: ReadonlyArray<{ id: number }>) => todos.map((todo) => todo.id);
const noFilters = { stateFilter: '', tagFilter: '', search: '', hideDelegated: false };

describe('filter and sort', () => {
  const todos = [
    task(1, { state: 'Done' }),
    task(2, { priority: 'High', state: 'Ready to Test', tags: ['ui'] }),
    task(3, { priority: 'Urgent', state: 'To Do', deadline: '2026-05-02T00:00:00Z' }),
    task(4, { priority: 'High', state: 'To Do', deadline: '2026-05-01T00:00:00Z' }),
    task(5, { state: 'Delegated', deadline: '2026-05-01T00:00:00Z' }),
    task(6, { state: 'Blocked' }),
  ];

  it.each([
    ['the Tasks set leaves out Blocked, Waiting, Done and Archived', noFilters, [2, 3, 4, 5]],
    ['a Done filter shows only Done tasks', { ...noFilters, stateFilter: 'Done' }, [1]],
    ['hiding delegated tasks', { ...noFilters, hideDelegated: true }, [2, 3, 4]],
    ['a tag filter', { ...noFilters, tagFilter: 'ui' }, [2]],
    ['a search equal to a priority name keeps that priority', { ...noFilters, search: ' HIGH ' }, [2, 4]],
    ['a search for a display id', { ...noFilters, search: 't-3' }, [3]],
  ])('%s', (_name, filters, expected) => {
    expect(ids(filterTodos(todos, filters))).toEqual(expected);
  });

  it.each([
    ['default', [3, 2, 4, 5]],
    ['deadline', [4, 5, 3, 2]],
    ['manual', [2, 3, 4, 5]],
  ])('sorts the listed tasks in %s order', (mode, expected) => {
    expect(ids(sortTodos(filterTodos(todos, noFilters), mode, new Set()))).toEqual(expected);
  });

  // The list keeps its order when messages are read, except in the modes that say they read them.
  it.each(SORT_MODES.map((entry) => entry.value))('the %s order changes with unread messages only if it says so', (mode) => {
    const tied = [task(11, { priority: 'High' }), task(12, { priority: 'High' })];
    const changes = ids(sortTodos(tied, mode, new Set())).join() !== ids(sortTodos(tied, mode, new Set([12]))).join();
    expect(changes).toBe(sortReadsUnread(mode));
  });
});

describe('scope and child projects', () => {
  const parent = project(1, 'parent', { subprojects: [{ childProjectId: 2, kind: 'subproject' }, { childProjectId: 3, kind: 'link' }] });
  const snapshot: AppSnapshot = {
    ...previewSnapshot(null),
    projects: [parent, project(2, 'zeta', { status: 'Active' }), project(3, 'alpha', { status: 'Blocked' }), project(4, 'other')],
    todos: [],
  };

  it.each([
    ['', ['zeta']],
    ['Doing', []],
    ['Blocked', ['alpha']],
  ])('with state filter "%s" shows %o', (filter, names) => {
    expect(shownChildProjects(snapshot, parent, filter).map((entry) => entry.name)).toEqual(names);
  });

  it('takes in linked tasks with their descendants', () => {
    const todos = [
      task(1, { linkedTasks: [{ id: 5, displayId: 'T-5', title: '', state: 'To Do', done: false, sourceProjectId: 4, targetProjectId: 1, parentTodoId: 1, position: 0 }] }),
      task(5, { projectId: 4 }),
      task(6, { projectId: 4, parentId: 5 }),
      task(7, { projectId: 4 }),
    ];
    expect(ids(scopeTodos(todos, new Set([1])))).toEqual([1, 5, 6]);
  });
});

describe('buildTaskTree', () => {
  const input = (todos: TreeInput['todos'], fields: Partial<TreeInput> = {}): TreeInput => ({
    todos,
    treeView: true,
    selectedProject: null,
    childProjects: [],
    showProjectRoots: false,
    projects: [],
    collapsed: NOTHING_COLLAPSED,
    ...fields,
  });
  const shape = (rows: ReturnType<typeof buildTaskTree>) =>
    rows.map((row) => `${'  '.repeat(row.depth)}${row.type === 'todo' ? row.todo.id : row.key}`);

  it('shows a task whose parent is filtered out as a root, and a doubly linked task once', () => {
    const link = (id: number) => ({ id, displayId: `T-${id}`, title: '', state: 'To Do', done: false, sourceProjectId: 1, targetProjectId: 1, parentTodoId: null, position: 0 });
    const todos = [task(1, { subtasks: subtasksOf(2, 3) }), task(3, { parentId: 9 }), task(2, { linkedTasks: [link(4)] }), task(5, { linkedTasks: [link(4)] }), task(4)];
    expect(shape(buildTaskTree(input(todos)))).toEqual(['1', '  2', '    4', '  3', '5']);
  });

  it('collapsing a project heading hides its tasks', () => {
    const projects = [project(1, 'one'), project(2, 'two')];
    const todos = [task(1), task(2, { projectId: 2, subtasks: subtasksOf(3) }), task(3, { projectId: 2, parentId: 2 })];
    const open = buildTaskTree(input(todos, { showProjectRoots: true, projects }));
    expect(shape(open)).toEqual(['project:1', '  1', 'project:2', '  2', '    3']);
    expect(open[2]).toMatchObject({ type: 'project', childCount: 2 });
    const closed = buildTaskTree(input(todos, { showProjectRoots: true, projects, collapsed: { ...NOTHING_COLLAPSED, projects: new Set([2]) } }));
    expect(shape(closed)).toEqual(['project:1', '  1', 'project:2']);
  });

  it('puts child projects with their roots first, and flat views have no tree', () => {
    const parent = project(1, 'parent', { subprojects: [{ childProjectId: 2, kind: 'subproject' }] });
    const todos = [task(1), task(2, { projectId: 2 })];
    const rows = buildTaskTree(input(todos, { selectedProject: parent, childProjects: [project(2, 'child')] }));
    expect(shape(rows)).toEqual(['subproject:2', '  2', '1']);
    expect(rows[0]).toMatchObject({ kind: 'subproject' });
    expect(shape(buildTaskTree(input([task(1, { subtasks: subtasksOf(2) }), task(2, { parentId: 1 })], { treeView: false })))).toEqual(['1', '2']);
  });

  it('orders the tasks after a completed one as the fully expanded tree', () => {
    const todos = [task(1, { subtasks: subtasksOf(3) }), task(2), task(3, { parentId: 1 })];
    expect(taskOrder(todos, true)).toEqual([1, 3, 2]);
    expect(taskOrder(todos, false)).toEqual([1, 2, 3]);
  });
});
