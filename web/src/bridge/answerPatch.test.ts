import { describe, expect, it } from 'vitest';
import { applyPatch, patchAgainst, sameJson } from './answerPatch';

describe('sameJson', () => {
  const cases: Array<[string, unknown, unknown, boolean]> = [
    ['equal primitives', 'a', 'a', true],
    ['different numbers', 1, 2, false],
    ['null against an object', null, {}, false],
    ['nested equal', { a: [1, { b: null }] }, { a: [1, { b: null }] }, true],
    ['a key more', { a: 1 }, { a: 1, b: 2 }, false],
    ['a key fewer', { a: 1, b: 2 }, { a: 1 }, false],
    ['same keys, other value', { a: 1, b: 2 }, { a: 1, b: 3 }, false],
    ['array against object', [1], { 0: 1 }, false],
    ['arrays of other length', [1, 2], [1], false],
    ['key order does not matter', { a: 1, b: 2 }, { b: 2, a: 1 }, true],
  ];
  it.each(cases)('%s', (_name, a, b, want) => {
    expect(sameJson(a, b)).toBe(want);
  });
});

type Todo = { id: number; title: string; tags: string[] };
type Answer = { todos: Todo[]; timer: { todoId: number } | null; path: string; note?: string };

const todos = (count: number): Todo[] => Array.from({ length: count }, (_, i) => ({ id: i + 1, title: `Task ${i + 1}`, tags: [] }));
const base = (): Answer => ({ todos: todos(5), timer: null, path: '/usr/bin/kestrovan' });
// What the worker reads: a copy of its own, sharing nothing with the page's.
const copy = <T,>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

describe('answer patches', () => {
  const cases: Array<[string, (answer: Answer) => Answer]> = [
    ['one record changed', (a) => ({ ...a, todos: a.todos.map((t) => (t.id === 3 ? { ...t, title: 'Renamed' } : t)) })],
    ['a record added in front', (a) => ({ ...a, todos: [{ id: 9, title: 'New', tags: [] }, ...a.todos] })],
    ['a record removed', (a) => ({ ...a, todos: a.todos.filter((t) => t.id !== 2) })],
    ['records reordered', (a) => ({ ...a, todos: [...a.todos].reverse() })],
    ['a list inside a record changed', (a) => ({ ...a, todos: a.todos.map((t) => (t.id === 5 ? { ...t, tags: ['ui'] } : t)) })],
    ['a value outside the records changed', (a) => ({ ...a, timer: { todoId: 4 } })],
    ['a key added', (a) => ({ ...a, note: 'hi' })],
    ['the records emptied', (a) => ({ ...a, todos: [] })],
    ['nothing changed', (a) => a],
  ];

  it.each(cases)('rebuilds the new answer over the old one: %s', (_name, change) => {
    const held = base();
    const fresh = copy(change(base()));
    const patch = patchAgainst(copy(held), fresh);
    expect(patch).not.toBeNull();
    const rebuilt = applyPatch(held, patch!) as Answer;
    expect(rebuilt).toEqual(fresh);
    // Every record that did not change is the page's own object, wherever it now stands.
    for (const record of rebuilt.todos) {
      const old = held.todos.find((t) => t.id === record.id);
      if (old && sameJson(old, record)) expect(record).toBe(old);
      else expect(held.todos).not.toContain(record);
    }
  });

  it('leaves a key out when the new answer has dropped it', () => {
    const held: Answer = { ...base(), note: 'hi' };
    const rebuilt = applyPatch(held, patchAgainst(copy(held), copy(base()))!);
    expect(rebuilt).toEqual(base());
    expect(rebuilt).not.toHaveProperty('note');
  });

  it.each([
    ['an answer of another shape', { todos: todos(3) }, [1, 2, 3]],
    ['every record and value new', base(), { todos: [{ id: 7, title: 'x', tags: [] }], timer: { todoId: 7 }, path: '/opt/k' }],
    ['a plain value', 'a', 'b'],
  ])('is not made when it would keep nothing: %s', (_name, old, fresh) => {
    expect(patchAgainst(old, fresh)).toBeNull();
  });

  it('sends only the changed records whole', () => {
    const held = { todos: todos(1000) };
    const fresh = copy(held);
    fresh.todos[500]!.title = 'Changed';
    const patch = patchAgainst(copy(held), fresh);
    expect(patch).toMatchObject({ k: 'fields', fields: { todos: { k: 'records' } } });
    const todosPatch = patch?.k === 'fields' ? patch.fields['todos'] : undefined;
    const records = todosPatch?.k === 'records' ? todosPatch.records : [];
    expect(records.filter((entry) => typeof entry !== 'number')).toEqual([fresh.todos[500]]);
  });
});
