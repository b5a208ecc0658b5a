// A new snapshot is applied keeping every record that did not change as the very object the cache
// already holds, so that rows and memoised views of unchanged tasks and projects do no work: a
// change by another process reaches a window of thousands of tasks by re-rendering the few that
// changed. The snapshot object itself is always the new one, so that its readers still see that an
// answer arrived.

import type { AppSnapshot, ProjectSummary, TodoSummary } from '../client/records';

// Equality of values as JSON gives them: plain objects, arrays, strings, numbers, booleans, null.
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i += 1) if (!sameJson(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  // Walked with for…in rather than two key arrays per object: this runs for every field of
  // every task on each snapshot read.
  let count = 0;
  for (const key in left) {
    if (!Object.prototype.hasOwnProperty.call(left, key)) continue;
    count += 1;
    if (!Object.prototype.hasOwnProperty.call(right, key) || !sameJson(left[key], right[key])) return false;
  }
  for (const key in right) {
    if (Object.prototype.hasOwnProperty.call(right, key)) count -= 1;
  }
  return count === 0;
}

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
