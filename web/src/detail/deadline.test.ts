import { expect, test } from 'vitest';
import { calendarDays, deadlineAtTime, deadlineOnDay, deadlineTimeText, parseDeadline } from './deadline';

test('the grid has 42 days from the Sunday on or before the first', () => {
  const days = calendarDays(2026, 2, new Date(2026, 2, 5, 9, 30));
  expect(days).toHaveLength(42);
  expect(days[0]!.date.getDay()).toBe(0);
  expect(days[0]!.date.getDate()).toBe(1); // March 2026 begins on a Sunday
  expect(days.filter((d) => d.selected).map((d) => d.date.getDate())).toEqual([5]);
  expect(days.at(-1)!.outside).toBe(true);
  const april = calendarDays(2026, 3, null);
  expect(april[0]!.date.getMonth()).toBe(2);
  expect(april[0]!.outside).toBe(true);
  expect(april.some((d) => d.selected)).toBe(false);
});

test('a day without a deadline is set at 12:00 local time', () => {
  const sent = deadlineOnDay(new Date(2026, 2, 5), null);
  expect(sent).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:00\.000Z$/);
  const local = new Date(sent);
  expect([local.getDate(), local.getHours(), local.getMinutes()]).toEqual([5, 12, 0]);
});

test('a day keeps the local time of the deadline', () => {
  const local = new Date(deadlineOnDay(new Date(2026, 5, 9), new Date(2026, 2, 5, 18, 45)));
  expect([local.getMonth(), local.getDate(), local.getHours(), local.getMinutes()]).toEqual([5, 9, 18, 45]);
});

test.each([
  ['07:15', [7, 15]],
  ['24:00', [12, 0]],
  ['7:5', [7, 5]],
  ['noon', [12, 0]],
  ['10:60', [12, 0]],
])('time %j', (text, [hours, minutes]) => {
  const local = new Date(deadlineAtTime(new Date(2026, 2, 5, 9, 30), text));
  expect([local.getDate(), local.getHours(), local.getMinutes()]).toEqual([5, hours, minutes]);
});

test('an unparsable deadline counts as none', () => {
  expect(parseDeadline('next week')).toBeNull();
  expect(deadlineTimeText(parseDeadline('next week'))).toBe('12:00');
});
