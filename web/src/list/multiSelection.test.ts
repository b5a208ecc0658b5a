import { describe, expect, it } from 'vitest';
import { clickOutcome, clickSelection, followSelectedTodo, menuTargets, type MultiSelection } from './multiSelection';
import { parseTaskLink, taskLinkText } from './taskLinks';

const shown = [1, 2, 3, 4, 5];
const sel = (ids: number[], anchor: number | null): MultiSelection => ({ ids: new Set(ids), anchor });

describe('multi-selection', () => {
  it.each([
    ['a plain click selects only that task', sel([1, 2], 1), 4, 'plain', [4], 4],
    ['shift extends from the anchor in display order', sel([2], 2), 4, 'range', [2, 3, 4], 2],
    ['shift upwards', sel([4], 4), 1, 'range', [1, 2, 3, 4], 4],
    ['shift with a hidden anchor selects the clicked task', sel([9], 9), 3, 'range', [3], 9],
    ['ctrl adds a task', sel([1], 1), 3, 'toggle', [1, 3], 3],
    ['ctrl removes a task', sel([1, 3], 1), 3, 'toggle', [1], 3],
    ['ctrl on the only selected task keeps it', sel([3], 3), 3, 'toggle', [3], 3],
  ] as const)('%s', (_name, current, id, kind, ids, anchor) => {
    const next = clickSelection(current, id, kind, shown);
    expect([[...next.ids].sort(), next.anchor]).toEqual([ids, anchor]);
  });

  // [name, selection, clicked, kind, task in the detail, selected ids after, task the detail shows next]
  it.each([
    ['a plain click shows the clicked task', sel([1, 2], 1), 4, 'plain', 1, [4], 4],
    ['ctrl-adding shows the added task', sel([1], 1), 3, 'toggle', 1, [1, 3], 3],
    ['ctrl-removing another task leaves the detail alone', sel([1, 3, 5], 1), 3, 'toggle', 5, [1, 5], null],
    ['ctrl-removing the detail task shows the next selected one', sel([1, 3, 5], 1), 3, 'toggle', 3, [1, 5], 5],
    ['ctrl-removing the last-shown selected row goes back to the one before', sel([1, 3, 5], 1), 5, 'toggle', 5, [1, 3], 3],
    ['ctrl on the only selected task keeps it and shows it', sel([3], 3), 3, 'toggle', 3, [3], 3],
    ['a selected task no longer displayed still takes the detail', sel([3, 9], 3), 3, 'toggle', 3, [9], 9],
  ] as const)('%s', (_name, current, id, kind, detail, ids, select) => {
    const outcome = clickOutcome(current, id, kind, shown, detail);
    expect([[...outcome.selection.ids].sort(), outcome.select]).toEqual([ids, select]);
    // The detail's task is in the selection afterwards, so following it keeps the selection.
    const shownNext = outcome.select ?? detail;
    expect(followSelectedTodo(outcome.selection, shownNext)).toBe(outcome.selection);
  });

  it('follows the detail task and names menu targets', () => {
    expect(followSelectedTodo(sel([1, 2], 1), 2)).toEqual(sel([1, 2], 1));
    expect(followSelectedTodo(sel([], null), 3)).toEqual(sel([3], 3));
    expect(followSelectedTodo(sel([1], 1), null)).toEqual(sel([], null));
    expect(menuTargets(sel([4, 2, 9], 2), 4, shown)).toEqual([2, 4]);
    expect(menuTargets(sel([4, 2], 2), 5, shown)).toEqual([5]);
  });
});

describe('task links', () => {
  it.each([
    ['kestrovan://todo/T-12', 'T-12'],
    ['  kestrovan://todo/A%20B  ', 'A B'],
    ['kestrovan://todo/', null],
    ['kestrovan://todo/%E0%A4%A', null],
    ['https://example.com/T-12', null],
  ])('%s reads as %s', (text, displayId) => {
    expect(parseTaskLink(text)).toBe(displayId);
  });

  it('round-trips a display id', () => {
    expect(parseTaskLink(taskLinkText('X/1 ü'))).toBe('X/1 ü');
  });
});
