// The deadline calendar: the month grid, the local day and time of a deadline, and the timestamps
// the rail sends.

export const WEEKDAYS = ['Su', 'Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa'] as const;
export const DEFAULT_DEADLINE_TIME = '12:00';

export function parseDeadline(deadline: string | null | undefined): Date | null {
  if (!deadline) return null;
  const ms = Date.parse(deadline);
  return Number.isNaN(ms) ? null : new Date(ms);
}

export interface CalendarDay {
  date: Date;
  outside: boolean;
  selected: boolean;
}

const sameDay = (a: Date, b: Date) => a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

// 42 days from the Sunday on or before the first of the month.
export function calendarDays(year: number, month: number, selected: Date | null): CalendarDay[] {
  const first = new Date(year, month, 1);
  const start = new Date(year, month, 1 - first.getDay());
  return Array.from({ length: 42 }, (_, index) => {
    const date = new Date(start.getFullYear(), start.getMonth(), start.getDate() + index);
    return { date, outside: date.getMonth() !== month, selected: selected !== null && sameDay(date, selected) };
  });
}

function timeParts(text: string): { hours: number; minutes: number } {
  const match = /^(\d+):(\d+)$/.exec(text.trim());
  const hours = match ? Number(match[1]) : NaN;
  const minutes = match ? Number(match[2]) : NaN;
  if (!(hours >= 0 && hours <= 23 && minutes >= 0 && minutes <= 59)) return { hours: 12, minutes: 0 };
  return { hours, minutes };
}

export function deadlineTimeText(deadline: Date | null): string {
  if (!deadline) return DEFAULT_DEADLINE_TIME;
  return `${String(deadline.getHours()).padStart(2, '0')}:${String(deadline.getMinutes()).padStart(2, '0')}`;
}

// A chosen day keeps the deadline's local time (12:00 without one).
export function deadlineOnDay(day: Date, current: Date | null): string {
  const hours = current ? current.getHours() : 12;
  const minutes = current ? current.getMinutes() : 0;
  return new Date(day.getFullYear(), day.getMonth(), day.getDate(), hours, minutes).toISOString();
}

export function deadlineAtTime(current: Date, timeText: string): string {
  const { hours, minutes } = timeParts(timeText);
  return new Date(current.getFullYear(), current.getMonth(), current.getDate(), hours, minutes).toISOString();
}

const DEADLINE_FORMAT: Intl.DateTimeFormatOptions = { month: 'short', day: 'numeric', year: 'numeric', hour: 'numeric', minute: '2-digit' };
// Building a format is far slower than using one, so one is kept per locale; the page's own is
// built with the detail's code rather than on the first task shown with a deadline.
const deadlineFormats = new Map<string, Intl.DateTimeFormat>([['', new Intl.DateTimeFormat(undefined, DEADLINE_FORMAT)]]);

export function formatDeadline(deadline: Date | null, locale?: string): string {
  if (!deadline) return 'No deadline';
  const key = locale ?? '';
  let format = deadlineFormats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, DEADLINE_FORMAT);
    deadlineFormats.set(key, format);
  }
  return format.format(deadline);
}

export function shiftMonth(year: number, month: number, by: number): { year: number; month: number } {
  const date = new Date(year, month + by, 1);
  return { year: date.getFullYear(), month: date.getMonth() };
}
