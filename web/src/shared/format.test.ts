import { describe, expect, it } from 'vitest';
import { deadlineChip, formatAge, formatClock, formatShortDuration, type DeadlineChip } from './format';

describe('formatAge', () => {
  const cases: Array<[number, string]> = [
    [0, '1m'],
    [119, '1m'],
    [120, '2m'],
    [3599, '59m'],
    [3600, '1h'],
    [5400, '1h 30m'],
    [86_399, '23h 59m'],
    [86_400, '1d'],
    [2 * 86_400 + 300, '2d'],
    [86_400 + 8 * 3600 + 59, '1d 8h'],
  ];
  for (const [seconds, want] of cases) it(`${seconds} s reads ${want}`, () => expect(formatAge(seconds)).toBe(want));
});

describe('formatClock', () => {
  const cases: Array<[number, string]> = [
    [0, '00:00:00'],
    [-5, '00:00:00'],
    [59.9, '00:00:59'],
    [764, '00:12:44'],
    [360_000, '100:00:00'],
  ];
  for (const [seconds, want] of cases) it(`${seconds} s reads ${want}`, () => expect(formatClock(seconds)).toBe(want));
});

describe('formatShortDuration', () => {
  const cases: Array<[number, string]> = [
    [0, '1m'],
    [-60, '1m'],
    [59, '1m'],
    [600, '10m'],
    [3600, '1h'],
    [6850, '1h 54m'],
    [2 * 86_400, '48h'],
  ];
  for (const [seconds, want] of cases) it(`${seconds} s reads ${want}`, () => expect(formatShortDuration(seconds)).toBe(want));
});

describe('deadlineChip', () => {
  const now = Date.parse('2026-06-20T12:00:00Z');
  const at = (offsetSeconds: number) => new Date(now + offsetSeconds * 1000).toISOString();
  const cases: Array<[string | null, DeadlineChip | null]> = [
    [null, null],
    ['', null],
    ['not a date', null],
    [at(30), { label: 'Due in 1m', tone: 'soon' }],
    [at(0), { label: 'Due in 1m', tone: 'soon' }],
    [at(86_400), { label: 'Due in 1d', tone: 'soon' }],
    [at(86_401), { label: 'Due in 1d', tone: 'upcoming' }],
    [at(-0.4), { label: 'Due in 1m', tone: 'soon' }],
    [at(-1), { label: 'Overdue 1m', tone: 'overdue' }],
    [at(-90 * 60), { label: 'Overdue 1h 30m', tone: 'overdue' }],
    [at(-(2 * 86_400 + 300)), { label: 'Overdue 2d', tone: 'overdue' }],
    ['2026-06-20T14:00:00+02:00', { label: 'Due in 1m', tone: 'soon' }],
  ];
  for (const [deadline, want] of cases) {
    it(`${deadline} gives ${want?.label ?? 'no chip'}`, () => expect(deadlineChip(deadline, now)).toEqual(want));
  }
});
