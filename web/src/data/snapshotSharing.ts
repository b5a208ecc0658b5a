// A new snapshot is applied keeping every record that did not change as the very object the cache
// already holds, so that rows and memoised views of unchanged tasks and projects do no work: a
// change by another process reaches a window of thousands of tasks by re-rendering the few that
// changed. The snapshot object itself is always the new one, so that its readers still see that an
// answer arrived.

import { equalRecordPositions, sameJson } from '../bridge/answerPatch';
import type { AppSnapshot, ProjectSummary, TodoSummary } from '../client/records';

// The new list with each record equal to the kept one of the same id replaced by it; the kept list
// itself when every record and their order stayed.
export function shareRecords<T extends { id: number }>(kept: readonly T[], fresh: T[]): T[] {
  const positions = equalRecordPositions(kept, fresh);
  let allKept = kept.length === fresh.length;
  const shared = fresh.map((record, index) => {
    const at = positions[index]!;
    if (at !== index) allKept = false;
    return at >= 0 ? kept[at]! : record;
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
