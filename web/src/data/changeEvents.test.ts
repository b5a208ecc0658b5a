import { QueryObserver, type QueryClient } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ShellEvent } from '../bridge';
import { holdChangeEvents, subscribeToChangeEvents, type ListenOperation, type NotificationPayload } from './changeEvents';
import { createAppQueryClient, readRetryDelayMs } from './queryClient';
import { queryKeys } from './queryKeys';

// A stand-in for the shell's event facility: records listeners and lets a test emit.
function fakeEvents() {
  const handlers = new Map<string, Set<(event: ShellEvent) => void>>();
  const listen: ListenOperation = async (name, handler) => {
    const set = handlers.get(name) ?? new Set();
    handlers.set(name, set);
    const entry = handler as (event: ShellEvent) => void;
    set.add(entry);
    return () => set.delete(entry);
  };
  const emit = (event: string, payload: unknown) => {
    for (const handler of handlers.get(event) ?? []) handler({ event, payload });
  };
  const count = () => [...handlers.values()].reduce((sum, set) => sum + set.size, 0);
  return { listen, emit, count };
}

// Observes one cache entry the way a view would and counts the reads it causes.
function watch(client: QueryClient, queryKey: readonly unknown[]) {
  const reads = { count: 0 };
  const observer = new QueryObserver(client, {
    queryKey,
    queryFn: async () => {
      reads.count += 1;
      return reads.count;
    },
  });
  const stop = observer.subscribe(() => {});
  return { reads, stop };
}

let client: QueryClient;
beforeEach(() => {
  vi.useFakeTimers();
  client = createAppQueryClient();
});
afterEach(() => {
  client.clear();
  vi.useRealTimers();
});

async function settle(ms = 0) {
  await vi.advanceTimersByTimeAsync(ms);
}

describe('throttled snapshot refresh', () => {
  const cases: Array<{ name: string; eventsAt: number[]; reads: number }> = [
    { name: 'a single event reads once', eventsAt: [0], reads: 1 },
    { name: 'ten events within 100 ms read at once and once at the end of the window', eventsAt: [0, 10, 20, 30, 40, 50, 60, 70, 80, 90], reads: 2 },
    { name: 'events in two windows read at each start and end', eventsAt: [0, 100, 1200, 1300], reads: 4 },
    { name: 'an event after a quiet window reads at once', eventsAt: [0, 700], reads: 2 },
  ];
  it.each(cases)('$name', async ({ eventsAt, reads: expected }) => {
    const events = fakeEvents();
    const snapshot = watch(client, queryKeys.appSnapshot());
    await settle();
    const first = snapshot.reads.count;
    await subscribeToChangeEvents(client, events.listen, () => {}, () => {});
    let now = 0;
    for (const at of eventsAt) {
      await settle(at - now);
      now = at;
      events.emit('todos:changed', { todoId: 4, changeType: 'state_changed' });
    }
    await settle(5000);
    expect(snapshot.reads.count - first).toBe(expected);
    snapshot.stop();
  });

  it('reads the first event of a burst without waiting', async () => {
    const events = fakeEvents();
    const snapshot = watch(client, queryKeys.appSnapshot());
    await settle();
    await subscribeToChangeEvents(client, events.listen, () => {}, () => {});
    events.emit('todos:changed', { changeType: 'database_file_changed' });
    events.emit('todos:changed', { changeType: 'database_file_changed' });
    await settle();
    expect(snapshot.reads.count).toBe(2);
    await settle(499);
    expect(snapshot.reads.count).toBe(2);
    await settle(1);
    expect(snapshot.reads.count).toBe(3);
    snapshot.stop();
  });
});

describe('what each event does', () => {
  it('title generation changes the pending set and reads nothing', async () => {
    const events = fakeEvents();
    const snapshot = watch(client, queryKeys.appSnapshot());
    await settle();
    const titles: Array<[number, boolean]> = [];
    await subscribeToChangeEvents(client, events.listen, () => {}, (id, on) => titles.push([id, on]));
    events.emit('todos:changed', { todoId: 9, changeType: 'title_generation_started' });
    events.emit('todos:changed', { todoId: 9, changeType: 'title_generation_finished' });
    await settle(2000);
    expect(titles).toEqual([[9, true], [9, false]]);
    expect(snapshot.reads.count).toBe(1);
    snapshot.stop();
  });

  it('a project change refreshes the snapshot and only that project\'s action entries', async () => {
    const events = fakeEvents();
    const watched = {
      snapshot: watch(client, queryKeys.appSnapshot()),
      actions7: watch(client, queryKeys.projectActions(7)),
      directory7: watch(client, queryKeys.projectActionsDirectory(7)),
      actions8: watch(client, queryKeys.projectActions(8)),
      directory8: watch(client, queryKeys.projectActionsDirectory(8)),
      settings: watch(client, queryKeys.appSettings()),
    };
    await settle();
    await subscribeToChangeEvents(client, events.listen, () => {}, () => {});
    events.emit('projects:changed', { projectId: 7, changeType: 'project_updated' });
    await settle(1000);
    const reads = Object.fromEntries(Object.entries(watched).map(([name, w]) => [name, w.reads.count]));
    expect(reads).toEqual({ snapshot: 2, actions7: 2, directory7: 2, actions8: 1, directory8: 1, settings: 1 });
  });

  it('a settings change reads only the settings, without throttling', async () => {
    const events = fakeEvents();
    const snapshot = watch(client, queryKeys.appSnapshot());
    const settings = watch(client, queryKeys.appSettings());
    await settle();
    await subscribeToChangeEvents(client, events.listen, () => {}, () => {});
    events.emit('settings:changed', { changeType: 'settings_changed' });
    await settle();
    events.emit('settings:changed', { changeType: 'mcp_port_changed', previousPort: 1, port: 2 });
    await settle();
    expect([snapshot.reads.count, settings.reads.count]).toEqual([1, 3]);
  });

  it('a notification becomes a toast request', async () => {
    const events = fakeEvents();
    const shown: NotificationPayload[] = [];
    await subscribeToChangeEvents(client, events.listen, (n) => shown.push(n), () => {});
    events.emit('notifications:show', { kind: 'warning', title: 'MCP port changed', body: 'Now on 8788.' });
    events.emit('notifications:show', { title: 'Plain' });
    events.emit('notifications:show', { kind: 'error' });
    expect(shown).toEqual([
      { kind: 'warning', title: 'MCP port changed', body: 'Now on 8788.' },
      { kind: 'info', title: 'Plain' },
    ]);
  });

  it('removing the subscription drops all four listeners and the pending read', async () => {
    const events = fakeEvents();
    const snapshot = watch(client, queryKeys.appSnapshot());
    await settle();
    const remove = await subscribeToChangeEvents(client, events.listen, () => {}, () => {});
    expect(events.count()).toBe(4);
    events.emit('todos:changed', { changeType: 'state_changed' });
    events.emit('todos:changed', { changeType: 'state_changed' });
    remove();
    await settle(2000);
    expect(events.count()).toBe(0);
    expect(snapshot.reads.count).toBe(2);
    snapshot.stop();
  });

  it('a listener that cannot be registered fails the subscription and leaves none behind', async () => {
    const events = fakeEvents();
    const listen: ListenOperation = (name, handler) =>
      name === 'settings:changed' ? Promise.reject(new Error('denied')) : events.listen(name, handler);
    await expect(subscribeToChangeEvents(client, listen, () => {}, () => {})).rejects.toThrow('denied');
    expect(events.count()).toBe(0);
  });
});

describe('events heard before the subscription', () => {
  it('are replayed once it listens, and the shell is never left without a listener', async () => {
    const events = fakeEvents();
    const snapshot = watch(client, queryKeys.appSnapshot());
    const settings = watch(client, queryKeys.appSettings());
    await settle();
    const held = holdChangeEvents(events.listen);
    await settle();
    expect(events.count()).toBe(4);
    events.emit('projects:changed', { projectId: 3, changeType: 'project_created' });
    events.emit('settings:changed', { changeType: 'settings_changed' });
    events.emit('notifications:show', { title: 'Heard early' });
    expect([snapshot.reads.count, settings.reads.count]).toEqual([1, 1]);

    const shown: NotificationPayload[] = [];
    const remove = await subscribeToChangeEvents(client, events.listen, (n) => shown.push(n), () => {}, held);
    await settle();
    expect([snapshot.reads.count, settings.reads.count]).toEqual([2, 2]);
    expect(shown).toEqual([{ kind: 'info', title: 'Heard early' }]);
    // The holder let go; the subscription alone hears what follows, once.
    expect(events.count()).toBe(4);
    expect(held.take()).toEqual([]);
    events.emit('notifications:show', { title: 'Later' });
    expect(shown.map((n) => n.title)).toEqual(['Heard early', 'Later']);
    remove();
    expect(events.count()).toBe(0);
    snapshot.stop();
    settings.stop();
  });

  it('nothing held, nothing read', async () => {
    const events = fakeEvents();
    const snapshot = watch(client, queryKeys.appSnapshot());
    await settle();
    const held = holdChangeEvents(events.listen);
    await subscribeToChangeEvents(client, events.listen, () => {}, () => {}, held);
    await settle(1000);
    expect(snapshot.reads.count).toBe(1);
    snapshot.stop();
  });
});

describe('read retries', () => {
  it('retries a failed read three times with growing pauses, then stops', async () => {
    const attempts: number[] = [];
    const observer = new QueryObserver(client, {
      queryKey: queryKeys.appSnapshot(),
      queryFn: async () => {
        attempts.push(Date.now());
        throw new Error('store busy');
      },
    });
    const stop = observer.subscribe(() => {});
    await settle(60_000);
    const pauses = attempts.slice(1).map((at, index) => at - attempts[index]!);
    expect(pauses).toEqual([1000, 2000, 4000]);
    expect(observer.getCurrentResult().status).toBe('error');
    stop();
  });

  it.each([
    [0, 1000],
    [1, 2000],
    [4, 16000],
    [5, 30000],
    [9, 30000],
  ])('pause before retry %i is %i ms', (attempt, ms) => {
    expect(readRetryDelayMs(attempt)).toBe(ms);
  });
});
