import { expect, test } from 'vitest';
import type { TodoSummary } from '../client/records';
import { previewSnapshot } from '../client/sampleWorkspace';
import { dependencyCandidates, initialLogMinutes, lastIndexUnder, logSaveSeconds, minutesToSeconds, parentCandidates, subtaskProgress } from './railLogic';

const base = previewSnapshot('0').todos[0]!;
const task = (id: number, fields: Partial<TodoSummary> = {}): TodoSummary => ({
  ...base,
  id,
  displayId: `T-${id}`,
  title: `Task ${id}`,
  parentId: null,
  state: 'To Do',
  projectId: 1,
  subtasks: [],
  dependencies: [],
  ...fields,
});
const sub = (id: number, done = false) => ({ id, displayId: `T-${id}`, title: `Task ${id}`, state: done ? 'Done' : 'To Do', done });

// 1 ─ 2 (child by parentId) ─ 3 (grandchild through subtasks); 7 child of 1; 4 archived; 5 other project; 6 free.
const todos = [
  task(1, { subtasks: [sub(2)] }),
  task(2, { parentId: 1, subtasks: [sub(3)] }),
  task(3),
  task(4, { state: 'Archived' }),
  task(5, { projectId: 2 }),
  task(6),
  task(7, { parentId: 1 }),
];

test('a task cannot move under itself, its descendants, archived tasks or another project', () => {
  expect(parentCandidates(todos[0]!, todos).map((t) => t.id)).toEqual([6]);
  expect(parentCandidates(todos[1]!, todos).map((t) => t.id)).toEqual([1, 6, 7]);
});

test.each([
  { name: 'goes last among the parent’s children and subtasks', todo: 3, parent: 1, want: 2 },
  { name: 'does not count itself', todo: 7, parent: 1, want: 1 },
  { name: 'top level counts parentless tasks of the project', todo: 2, parent: null, want: 4 },
])('new index: $name', ({ todo, parent, want }) => {
  expect(lastIndexUnder(todos.find((t) => t.id === todo)!, parent, todos)).toBe(want);
});

test('dependency candidates leave out existing dependencies', () => {
  const withDep = task(1, { dependencies: [{ id: 6, displayId: 'T-6', title: 'Task 6', state: 'To Do' }] });
  expect(dependencyCandidates(withDep, todos).map((t) => t.id)).toEqual([2, 3, 7]);
});

test('subtask progress', () => {
  expect(subtaskProgress(task(1, { subtasks: [sub(2, true), sub(3), sub(4, true), sub(5)] }))).toEqual({ done: 2, total: 4, percent: 50 });
  expect(subtaskProgress(task(1))).toEqual({ done: 0, total: 0, percent: 0 });
});

test.each([
  ['1.5', 90],
  ['0', null],
  ['-3', null],
  ['', null],
  ['abc', null],
])('manual minutes %j', (text, want) => expect(minutesToSeconds(text)).toBe(want));

test.each([
  { seconds: 89, typed: null, running: false, want: 60 },
  { seconds: 120, typed: '2', running: false, want: null },
  { seconds: 120, typed: '3', running: true, want: null },
  { seconds: 120, typed: '0', running: false, want: null },
])('time log of $seconds s with $typed typed saves $want', ({ seconds, typed, running, want }) => {
  const text = typed ?? initialLogMinutes(seconds);
  expect(logSaveSeconds(text, seconds, running)).toBe(want);
});
