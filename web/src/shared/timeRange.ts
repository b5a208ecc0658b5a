// Logged time measured over "today", a custom range or all time.

import type { TimeLogSummary, TodoSummary } from '../client/records';
import { readStored, writeStored } from './storage';

export type TimeRangeMode = 'today' | 'custom' | 'overall';
export type TimeRangeUnit = 'hours' | 'days';

export interface TimeRangeRequest {
  mode: TimeRangeMode;
  amount: number;
  unit: TimeRangeUnit;
  // Local date-time texts ("2026-06-20T09:30" or "2026-06-20"); empty when not set.
  startLocal: string;
  endLocal: string;
}

export interface TimeWindow {
  startMs: number;
  endMs: number;
  label: string;
}

// The task list measures the last day's work this way.
export const LIST_TIME_RANGE: TimeRangeRequest = { mode: 'today', amount: 24, unit: 'hours', startLocal: '', endLocal: '' };

export const TIME_RANGE_MODE_KEY = 'kestrovan.timeRange.mode';

export function readTimeRangeMode(): TimeRangeMode {
  const stored = readStored(TIME_RANGE_MODE_KEY);
  return stored === 'today' || stored === 'custom' ? stored : 'overall';
}

export function writeTimeRangeMode(mode: TimeRangeMode): void {
  writeStored(TIME_RANGE_MODE_KEY, mode);
}

const LOCAL_DATE_TIME = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?)?$/;

// Milliseconds of a local date-time text, or null when it does not parse. Texts with an explicit
// offset are read as such.
export function parseLocalDateTime(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const match = LOCAL_DATE_TIME.exec(trimmed);
  if (match) {
    const [, y, mo, d, h, mi, s, ms] = match;
    const date = new Date(
      Number(y),
      Number(mo) - 1,
      Number(d),
      Number(h ?? 0),
      Number(mi ?? 0),
      Number(s ?? 0),
      Number((ms ?? '0').padEnd(3, '0')),
    );
    return Number.isNaN(date.getTime()) ? null : date.getTime();
  }
  const parsed = Date.parse(trimmed);
  return Number.isNaN(parsed) ? null : parsed;
}

function formatAmount(amount: number): string {
  return Number.isInteger(amount) ? String(amount) : amount.toFixed(1);
}

export function timeWindow(request: TimeRangeRequest, now: Date): TimeWindow {
  const nowMs = now.getTime();
  switch (request.mode) {
    case 'today': {
      const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
      return { startMs: midnight, endMs: nowMs, label: 'Today' };
    }
    case 'overall':
      return { startMs: -Infinity, endMs: Infinity, label: 'Overall' };
    case 'custom': {
      const start = parseLocalDateTime(request.startLocal);
      const end = parseLocalDateTime(request.endLocal);
      if (start !== null || end !== null) {
        return { startMs: start ?? -Infinity, endMs: end ?? nowMs, label: 'Custom' };
      }
      const amount = Number.isFinite(request.amount) && request.amount > 0 ? request.amount : 24;
      const unitMs = request.unit === 'days' ? 86_400_000 : 3_600_000;
      const unitWord = request.unit === 'days' ? 'days' : 'hours';
      return { startMs: nowMs - amount * unitMs, endMs: nowMs, label: `Last ${formatAmount(amount)} ${unitWord}` };
    }
  }
}

// The log's recorded duration, spread evenly over its span and cut by the window.
export function logSecondsInWindow(log: TimeLogSummary, window: TimeWindow, nowMs: number): number {
  const start = Date.parse(log.startedAt);
  if (Number.isNaN(start)) return 0;
  let end: number;
  const endedAt = log.endedAt === null ? Number.NaN : Date.parse(log.endedAt);
  if (log.running && log.endedAt === null) end = Math.max(nowMs, start);
  else if (!Number.isNaN(endedAt)) end = Math.max(endedAt, start);
  else end = start + log.durationSeconds * 1000;
  const overlap = Math.min(end, window.endMs) - Math.max(start, window.startMs);
  if (!(overlap > 0)) return 0;
  return Math.round((log.durationSeconds * overlap) / Math.max(1000, end - start));
}

export interface TimeInRange {
  label: string;
  ownTimeSeconds: number;
  rolledUpTimeSeconds: number;
  visibleLogs: TimeLogSummary[];
}

const EMPTY_TASKS: ReadonlyMap<number, TodoSummary> = new Map();
// Task lists are replaced, never changed, so one lookup per list serves every tick of the clock.
const taskLookups = new WeakMap<readonly TodoSummary[], ReadonlyMap<number, TodoSummary>>();

function tasksById(tasks: readonly TodoSummary[]): ReadonlyMap<number, TodoSummary> {
  let lookup = taskLookups.get(tasks);
  if (!lookup) {
    lookup = new Map(tasks.map((todo) => [todo.id, todo]));
    taskLookups.set(tasks, lookup);
  }
  return lookup;
}

export function timeInRange(
  task: TodoSummary,
  allTasks: readonly TodoSummary[],
  request: TimeRangeRequest,
  now: Date,
): TimeInRange {
  if (request.mode === 'overall') {
    return {
      label: 'Overall',
      ownTimeSeconds: task.ownTimeSeconds,
      rolledUpTimeSeconds: task.rolledUpTimeSeconds,
      visibleLogs: task.timeLogs,
    };
  }
  const window = timeWindow(request, now);
  const nowMs = now.getTime();
  const sumOf = (todo: TodoSummary) =>
    todo.timeLogs.reduce((sum, log) => sum + logSecondsInWindow(log, window, nowMs), 0);

  const own = sumOf(task);
  // Most tasks have no subtasks; the lookup over every task is built only for those that do.
  const byId = task.subtasks.length > 0 ? tasksById(allTasks) : EMPTY_TASKS;
  // Each descendant counts once, however many paths lead to it.
  const seen = new Set<number>([task.id]);
  const pending = task.subtasks.map((sub) => sub.id);
  let descendants = 0;
  while (pending.length > 0) {
    const id = pending.pop()!;
    if (seen.has(id)) continue;
    seen.add(id);
    const sub = byId.get(id);
    if (!sub) continue;
    descendants += sumOf(sub);
    for (const child of sub.subtasks) pending.push(child.id);
  }
  return {
    label: window.label,
    ownTimeSeconds: own,
    rolledUpTimeSeconds: own + descendants,
    visibleLogs: task.timeLogs.filter((log) => logSecondsInWindow(log, window, nowMs) > 0),
  };
}
