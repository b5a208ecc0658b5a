import { describe, expect, it } from 'vitest';
import type { TimeLogSummary, TodoSummary } from '../client/records';
import { previewSnapshot } from '../client/sampleWorkspace';
import {
  logSecondsInWindow,
  parseLocalDateTime,
  timeInRange,
  timeWindow,
  type TimeRangeRequest,
} from './timeRange';

const local = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi);
const iso = (date: Date) => date.toISOString();
const request = (fields: Partial<TimeRangeRequest>): TimeRangeRequest => ({
  mode: 'custom',
  amount: 24,
  unit: 'hours',
  startLocal: '',
  endLocal: '',
  ...fields,
});

describe('timeWindow', () => {
  const now = local(2026, 6, 20, 15, 30);
  const cases: Array<{ name: string; request: TimeRangeRequest; want: { startMs: number; endMs: number; label: string } }> = [
    {
      name: 'today runs from local midnight to now',
      request: request({ mode: 'today' }),
      want: { startMs: local(2026, 6, 20).getTime(), endMs: now.getTime(), label: 'Today' },
    },
    { name: 'overall is unbounded', request: request({ mode: 'overall' }), want: { startMs: -Infinity, endMs: Infinity, label: 'Overall' } },
    {
      name: 'a custom range with only an end runs from the beginning of time',
      request: request({ endLocal: '2026-06-18T12:00' }),
      want: { startMs: -Infinity, endMs: local(2026, 6, 18, 12).getTime(), label: 'Custom' },
    },
    {
      name: 'a custom range with only a start runs to now',
      request: request({ startLocal: '2026-06-19' }),
      want: { startMs: local(2026, 6, 19).getTime(), endMs: now.getTime(), label: 'Custom' },
    },
    {
      name: 'a fractional amount of days keeps one decimal',
      request: request({ amount: 1.5, unit: 'days' }),
      want: { startMs: now.getTime() - 1.5 * 86_400_000, endMs: now.getTime(), label: 'Last 1.5 days' },
    },
    {
      name: 'a zero amount falls back to 24',
      request: request({ amount: 0 }),
      want: { startMs: now.getTime() - 24 * 3_600_000, endMs: now.getTime(), label: 'Last 24 hours' },
    },
    {
      name: 'a missing amount falls back to 24',
      request: request({ amount: Number.NaN, startLocal: 'garbage' }),
      want: { startMs: now.getTime() - 24 * 3_600_000, endMs: now.getTime(), label: 'Last 24 hours' },
    },
  ];
  for (const c of cases) it(c.name, () => expect(timeWindow(c.request, now)).toEqual(c.want));
});

it('reads local date-time texts and refuses others', () => {
  expect(parseLocalDateTime('2026-06-20T09:05')).toBe(local(2026, 6, 20, 9, 5).getTime());
  expect(parseLocalDateTime('2026-06-20T09:05:00Z')).toBe(Date.UTC(2026, 5, 20, 9, 5));
  expect(parseLocalDateTime('')).toBeNull();
  expect(parseLocalDateTime('yesterday')).toBeNull();
});

describe('logSecondsInWindow', () => {
  const log = (fields: Partial<TimeLogSummary>): TimeLogSummary => ({
    id: 1,
    startedAt: iso(local(2026, 6, 19, 23, 30)),
    endedAt: iso(local(2026, 6, 20, 0, 30)),
    durationSeconds: 3600,
    source: 'timer',
    running: false,
    ...fields,
  });
  const now = local(2026, 6, 20, 10);
  const today = timeWindow(request({ mode: 'today' }), now);
  const cases: Array<{ name: string; log: TimeLogSummary; want: number }> = [
    { name: 'a log across midnight counts its share after midnight', log: log({}), want: 1800 },
    {
      name: 'the recorded duration is spread over the span',
      log: log({ durationSeconds: 1200 }),
      want: 600,
    },
    {
      name: 'a running log runs until now',
      log: log({ startedAt: iso(local(2026, 6, 20, 9)), endedAt: null, running: true, durationSeconds: 3600 }),
      want: 3600,
    },
    {
      name: 'a log without an end lasts its duration',
      log: log({ startedAt: iso(local(2026, 6, 20, 8)), endedAt: null, durationSeconds: 600 }),
      want: 600,
    },
    { name: 'a log before the window counts nothing', log: log({ endedAt: iso(local(2026, 6, 19, 23, 59)) }), want: 0 },
    { name: 'an unparsable start counts nothing', log: log({ startedAt: 'soon' }), want: 0 },
  ];
  for (const c of cases) it(c.name, () => expect(logSecondsInWindow(c.log, today, now.getTime())).toBe(c.want));
});

describe('timeInRange', () => {
  const now = local(2026, 6, 20, 12);
  const base = previewSnapshot(null).todos[0]!;
  const task = (id: number, subtasks: number[], logs: Array<[Date, Date, number]>): TodoSummary => ({
    ...base,
    id,
    ownTimeSeconds: 99_999,
    rolledUpTimeSeconds: 99_999,
    subtasks: subtasks.map((sub) => ({ id: sub, displayId: `T-${sub}`, title: '', state: 'To Do', done: false })),
    timeLogs: logs.map(([start, end, seconds], i) => ({
      id: id * 10 + i,
      startedAt: iso(start),
      endedAt: iso(end),
      durationSeconds: seconds,
      source: 'timer',
      running: false,
    })),
  });
  const thisMorning: [Date, Date, number] = [local(2026, 6, 20, 9), local(2026, 6, 20, 10), 3600];
  const lastWeek: [Date, Date, number] = [local(2026, 6, 13, 9), local(2026, 6, 13, 10), 3600];
  // 2 and 3 are both children of 1, and 3 is also a child of 2: it counts once.
  const tasks = [
    task(1, [2, 3, 404], [thisMorning, lastWeek]),
    task(2, [3, 1], [thisMorning]),
    task(3, [], [[local(2026, 6, 20, 11), local(2026, 6, 20, 11, 30), 1800]]),
  ];

  it('sums the window over the task and every descendant once', () => {
    const result = timeInRange(tasks[0]!, tasks, request({ mode: 'today' }), now);
    expect(result.label).toBe('Today');
    expect(result.ownTimeSeconds).toBe(3600);
    expect(result.rolledUpTimeSeconds).toBe(3600 + 3600 + 1800);
    expect(result.visibleLogs.map((log) => log.id)).toEqual([10]);
  });

  it('overall takes the stored totals and every log', () => {
    const result = timeInRange(tasks[0]!, tasks, request({ mode: 'overall' }), now);
    expect(result).toEqual({ label: 'Overall', ownTimeSeconds: 99_999, rolledUpTimeSeconds: 99_999, visibleLogs: tasks[0]!.timeLogs });
  });
});
