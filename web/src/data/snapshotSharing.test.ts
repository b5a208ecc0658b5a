import { describe, expect, it } from 'vitest';
import type { QueryClient } from '@tanstack/react-query';
import type { AppSnapshot, TodoSummary } from '../client/records';
import { previewSnapshot } from '../client/sampleWorkspace';
import { createAppQueryClient } from './queryClient';
import { queryKeys } from './queryKeys';
import { shareRecords, shareSnapshot } from './snapshotSharing';

// A snapshot as the desktop answers it: a fresh object tree, nothing shared with any other.
function answer(change: (snapshot: AppSnapshot) => void = () => undefined): AppSnapshot {
  const snapshot = JSON.parse(JSON.stringify(previewSnapshot(null))) as AppSnapshot;
  change(snapshot);
  return snapshot;
}

function todo(snapshot: AppSnapshot, index: number): TodoSummary {
  const found = snapshot.todos[index];
  if (!found) throw new Error(`no task at ${index}`);
  return found;
}

describe('shareSnapshot', () => {
  it('keeps every unchanged task and project as the kept object, and the lists themselves when nothing changed', () => {
    const kept = answer();
    const next = answer();
    const shared = shareSnapshot(kept, next) as AppSnapshot;
    expect(shared).not.toBe(kept);
    expect(shared.todos).toBe(kept.todos);
    expect(shared.projects).toBe(kept.projects);
    expect(shared.sessions).toBe(kept.sessions);
  });

  const changes: Array<[string, (s: AppSnapshot) => void, number[]]> = [
    ['a state change', (s) => (todo(s, 1).state = 'Blocked'), [1]],
    ['a list copied but equal', (s) => (todo(s, 0).subtasks = [...todo(s, 0).subtasks]), []],
    ['a time log of one task', (s) => (todo(s, 2).ownTimeSeconds += 60), [2]],
    [
      'the selected task gains its history',
      (s) =>
        (todo(s, 0).events = [
          {
            id: 'M-1',
            eventType: 'state_changed',
            actorType: 'human',
            actorName: 'Alex',
            before: {},
            after: {},
            message: null,
            link: null,
            createdAt: '2026-01-01T00:00:00+00:00',
          },
        ]),
      [0],
    ],
  ];
  it.each(changes)('%s: only the changed task is a new object', (_name, change, changedIndexes) => {
    const kept = answer();
    const next = answer(change);
    const shared = shareSnapshot(kept, next) as AppSnapshot;
    shared.todos.forEach((record, index) => {
      if (changedIndexes.includes(index)) {
        expect(record).toBe(next.todos[index]);
        expect(record).not.toBe(kept.todos[index]);
      } else {
        expect(record).toBe(kept.todos[index]);
      }
    });
    expect(shared.todos).toEqual(next.todos);
  });

  it('follows tasks by id when tasks come and go', () => {
    const kept = answer();
    const next = answer((s) => {
      s.todos.splice(1, 1);
      s.todos.push({ ...todo(s, 0), id: 99_999, displayId: 'NEW-1' });
    });
    const shared = shareSnapshot(kept, next) as AppSnapshot;
    expect(shared.todos.map((t) => t.id)).toEqual(next.todos.map((t) => t.id));
    expect(shared.todos[0]).toBe(kept.todos[0]);
    expect(shared.todos[1]).toBe(kept.todos[2]);
    expect(shared.todos.at(-1)).toBe(next.todos.at(-1));
    expect(shared.todos).not.toBe(kept.todos);
  });

  it('answers the new value when there is nothing to share with', () => {
    const next = answer();
    expect(shareSnapshot(undefined, next)).toBe(next);
    expect(shareSnapshot({ other: true }, next)).toBe(next);
  });

  it('keeps a reordered list as a new list of the kept records', () => {
    const kept = answer();
    const next = answer((s) => s.todos.reverse());
    const shared = shareRecords(kept.todos, next.todos);
    expect(shared).not.toBe(kept.todos);
    expect(shared[0]).toBe(kept.todos.at(-1));
  });
});

describe('the snapshot query', () => {
  it('shares unchanged records whichever way an answer is put in the cache', () => {
    const client: QueryClient = createAppQueryClient();
    const first = answer();
    client.setQueryData(queryKeys.appSnapshot(), first);
    const second = answer((s) => (todo(s, 1).title = 'Renamed'));
    client.setQueryData(queryKeys.appSnapshot(), second);
    const cached = client.getQueryData<AppSnapshot>(queryKeys.appSnapshot());
    expect(cached).toBeDefined();
    expect(cached?.todos[0]).toBe(first.todos[0]);
    expect(cached?.todos[1]).toBe(second.todos[1]);
    // Other queries still take each answer whole.
    const settings = { a: 1 };
    client.setQueryData(queryKeys.appSettings(), settings);
    client.setQueryData(queryKeys.appSettings(), { a: 1 });
    expect(client.getQueryData(queryKeys.appSettings())).not.toBe(settings);
  });
});
