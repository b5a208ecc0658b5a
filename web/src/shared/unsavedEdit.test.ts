import { describe, expect, test } from 'vitest';
import { initialUnsaved, outcomeOf, saveSettled, saveStarted, type SaveOutcome, type UnsavedState } from './unsavedEdit';

const fail = (error: string): SaveOutcome => ({ ok: false, error });
const OK: SaveOutcome = { ok: true };

// Each step starts a save ("start") or settles the save with that number.
type Step = ['start'] | ['settle', number, string, SaveOutcome];

function run(steps: Step[]): UnsavedState<string> {
  return steps.reduce<UnsavedState<string>>(
    (state, step) => (step[0] === 'start' ? saveStarted(state) : saveSettled(state, step[1], step[2], step[3])),
    initialUnsaved(),
  );
}

describe('unsaved edit state', () => {
  test.each<{ name: string; steps: Step[]; failed: { value: string; error: string } | null }>([
    { name: 'a save that goes through', steps: [['start'], ['settle', 1, 'a', OK]], failed: null },
    { name: 'a refused save keeps its text and the backend text', steps: [['start'], ['settle', 1, 'a', fail('store refused')]], failed: { value: 'a', error: 'store refused' } },
    {
      name: 'the mark stays while the retry is on its way',
      steps: [['start'], ['settle', 1, 'a', fail('locked')], ['start']],
      failed: { value: 'a', error: 'locked' },
    },
    { name: 'a retry that goes through clears it', steps: [['start'], ['settle', 1, 'a', fail('locked')], ['start'], ['settle', 2, 'a', OK]], failed: null },
    {
      name: 'a later edit that goes through clears it',
      steps: [['start'], ['settle', 1, 'a', fail('locked')], ['start'], ['settle', 2, 'ab', OK]],
      failed: null,
    },
    {
      name: 'an older failure settling after a newer success is ignored',
      steps: [['start'], ['start'], ['settle', 2, 'ab', OK], ['settle', 1, 'a', fail('late')]],
      failed: null,
    },
    {
      name: 'an older success does not clear a newer failure',
      steps: [['start'], ['start'], ['settle', 2, 'ab', fail('locked')], ['settle', 1, 'a', OK]],
      failed: { value: 'ab', error: 'locked' },
    },
  ])('$name', ({ steps, failed }) => {
    expect(run(steps).failed).toEqual(failed);
  });
});

describe('outcomeOf', () => {
  test.each<{ name: string; result: () => unknown; want: SaveOutcome }>([
    { name: 'nothing', result: () => undefined, want: OK },
    { name: 'ok', result: () => Promise.resolve({ ok: true }), want: OK },
    { name: 'a snapshot', result: () => Promise.resolve({ todos: [] }), want: OK },
    { name: 'refused', result: () => Promise.resolve({ ok: false, error: 'title update refused' }), want: fail('title update refused') },
    { name: 'refused without text', result: () => Promise.resolve({ ok: false, error: '' }), want: fail('Not saved.') },
    { name: 'rejected with an error', result: () => Promise.reject(new Error('database is locked')), want: fail('database is locked') },
    { name: 'rejected with text', result: () => Promise.reject('disk full'), want: fail('disk full') },
  ])('$name', async ({ result, want }) => {
    expect(await outcomeOf(result())).toEqual(want);
  });
});
