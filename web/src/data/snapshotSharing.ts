// A new snapshot is applied keeping every record that did not change as the very object the cache
// already holds, so that rows and memoised views of unchanged tasks and projects do no work: a
// change by another process reaches a window of thousands of tasks by re-rendering the few that
// changed. The snapshot object itself is always the new one, so that its readers still see that an
// answer arrived.

import { sameJson } from '../bridge/answerPatch';
import type { AppSnapshot, ProjectSummary, TodoSummary } from '../client/records';

// The new list with each record equal to the kept one of the same id replaced by it; the kept list
// itself when every record and their order stayed.
export function shareRecords<T extends { id: number }>(kept: readonly T[], fresh: T[]): T[] {
  // Records mostly stay where they were (and an optimistic change holds the kept objects
  // themselves), so each is first compared with the kept one at its place; the map by id is built
  // only for a record that moved.
  let byId: Map<number, T> | null = null;
  let allKept = kept.length === fresh.length;
  const shared = fresh.map((record, index) => {
    const inPlace = kept[index];
    if (inPlace !== undefined && inPlace.id === record.id) {
      if (inPlace === record || sameJson(inPlace, record)) return inPlace;
      allKept = false;
      return record;
    }
    if (byId === null) {
      byId = new Map<number, T>();
      for (const entry of kept) byId.set(entry.id, entry);
    }
    const old = byId.get(record.id);
    if (old !== undefined && sameJson(old, record)) {
      if (kept[index] !== old) allKept = false;
      return old;
    }
    allKept = false;
    return record;
  });
  return allKept ? (kept as T[]) : shared;
}

function keptIfSame<T>(kept: T, fresh: T): T {
  return sameJson(kept, fresh) ? kept : fresh;
}

function isSnapshot(value: unknown): value is AppSnapshot {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Partial<AppSnapshot>;
  return Array.isArray(record.todos) && Array.isArray(record.projects);
}

// The snapshot query's structural sharing: `next` with the unchanged parts of `previous`.
export function shareSnapshot(previous: unknown, next: unknown): unknown {
  if (!isSnapshot(previous) || !isSnapshot(next) || previous === next) return next;
  return {
    ...next,
    projects: shareRecords<ProjectSummary>(previous.projects, next.projects),
    todos: shareRecords<TodoSummary>(previous.todos, next.todos),
    runningTimer: keptIfSame(previous.runningTimer, next.runningTimer),
    sessions: keptIfSame(previous.sessions, next.sessions),
    executionTerminals: keptIfSame(previous.executionTerminals, next.executionTerminals),
    messages: keptIfSame(previous.messages, next.messages),
  };
}
