import { describe, expect, test, vi } from 'vitest';
import { RecentTexts, SaveController, SAVE_DELAY_MS } from './saveController';

function setup(initial = 'stored') {
  vi.useFakeTimers();
  const saves: string[] = [];
  const statuses: string[] = [];
  const controller = new SaveController(
    initial,
    { set: (cb, ms) => setTimeout(cb, ms), clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>) },
    (status) => statuses.push(`${status.dirty ? 'dirty' : 'clean'}${status.conflict ? '+conflict' : ''}`),
  );
  const save = (text: string) => saves.push(text);
  return { controller, saves, statuses, save };
}

describe('SaveController', () => {
  test('typing for five seconds saves once, two seconds after the last key', () => {
    const { controller, saves, save } = setup();
    let text = '';
    for (let ms = 0; ms < 5000; ms += 100) {
      text += 'x';
      controller.editedDocument(() => text, save);
      vi.advanceTimersByTime(100);
    }
    expect(saves).toEqual([]);
    vi.advanceTimersByTime(SAVE_DELAY_MS - 101);
    expect(saves).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(saves).toEqual([text]);
    expect(controller.dirty).toBe(false);
  });

  test('the document is exported when the save is due, not on every change', () => {
    const { controller, save } = setup();
    const exportText = vi.fn(() => 'exported');
    for (let i = 0; i < 20; i += 1) controller.editedDocument(exportText, save);
    expect(exportText).not.toHaveBeenCalled();
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    expect(exportText).toHaveBeenCalledTimes(1);
  });

  test('texts known at once are drafts, and flush saves a pending one immediately', () => {
    const { controller, saves, save } = setup();
    const drafts: string[] = [];
    controller.editedText('a', save, (t) => drafts.push(t));
    controller.editedText('ab', save, (t) => drafts.push(t));
    expect(drafts).toEqual(['a', 'ab']);
    controller.flush();
    expect(saves).toEqual(['ab']);
    controller.flush();
    expect(saves).toEqual(['ab']);
  });

  test.each([
    { name: 'own draft', prepare: (c: SaveController, save: (t: string) => void) => c.editedText('draft', save), incoming: 'draft', want: 'own' },
    { name: 'older own save after a newer one', prepare: (c: SaveController, save: (t: string) => void) => (c.saveNow('one', save), c.saveNow('two', save)), incoming: 'one', want: 'own' },
    { name: 'the last saved text', prepare: () => {}, incoming: 'stored', want: 'own' },
    { name: 'foreign text while clean', prepare: () => {}, incoming: 'agent', want: 'show' },
    { name: 'foreign text while dirty', prepare: (c: SaveController, save: (t: string) => void) => c.editedDocument(() => 'mine', save), incoming: 'agent', want: 'conflict' },
    {
      name: 'the old stored text after a refused save (the local text stays)',
      prepare: (c: SaveController, save: (t: string) => void) => (c.saveNow('mine', save), c.saveFailed()),
      incoming: 'stored',
      want: 'own',
    },
    {
      name: 'foreign text after a refused save',
      prepare: (c: SaveController, save: (t: string) => void) => (c.saveNow('mine', save), c.saveFailed()),
      incoming: 'agent',
      want: 'conflict',
    },
    {
      name: 'foreign text once a retry went through',
      prepare: (c: SaveController, save: (t: string) => void) => (c.saveNow('mine', save), c.saveFailed(), c.saveNow('mine', save), c.saveSucceeded('mine')),
      incoming: 'agent',
      want: 'show',
    },
  ])('incoming: $name', ({ prepare, incoming, want }) => {
    const { controller, save } = setup();
    prepare(controller, save);
    expect(controller.incoming(incoming)).toBe(want);
  });

  test('a conflict stops the pending save; Overwrite stores the local text, Reload drops it', () => {
    const { controller, saves, save, statuses } = setup();
    controller.editedDocument(() => 'mine', save);
    expect(controller.incoming('agent')).toBe('conflict');
    vi.advanceTimersByTime(SAVE_DELAY_MS * 3);
    controller.editedDocument(() => 'more', save);
    vi.advanceTimersByTime(SAVE_DELAY_MS * 3);
    expect(saves).toEqual([]);
    controller.overwrite('mine', save);
    expect(saves).toEqual(['mine']);
    expect(statuses.at(-1)).toBe('clean');

    controller.editedDocument(() => 'again', save);
    controller.incoming('agent 2');
    controller.reload('agent 2');
    expect(controller.dirty).toBe(false);
    expect(controller.conflict).toBe(false);
    expect(controller.incoming('agent 2')).toBe('own');
  });
});

test('RecentTexts keeps ten distinct texts, dropping the oldest', () => {
  const recent = new RecentTexts();
  for (let i = 0; i < 12; i += 1) recent.add(String(i));
  recent.add('5');
  expect(recent.take('0')).toBe(false);
  expect(recent.take('1')).toBe(false);
  expect(recent.take('2')).toBe(true);
  expect(recent.take('5')).toBe(true);
  expect(recent.take('5')).toBe(false);
});
