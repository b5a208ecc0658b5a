// Short texts for ages, clocks, durations and deadline chips.

const DAY = 86_400;
const HOUR = 3_600;

// "2d 5h", "3h 20m", "45m"; anything under two minutes reads "1m".
export function formatAge(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  if (s >= DAY) {
    const days = Math.floor(s / DAY);
    const hours = Math.floor((s % DAY) / HOUR);
    return hours === 0 ? `${days}d` : `${days}d ${hours}h`;
  }
  const hours = Math.floor(s / HOUR);
  const minutes = Math.floor((s % HOUR) / 60);
  if (hours > 0) return minutes === 0 ? `${hours}h` : `${hours}h ${minutes}m`;
  return `${Math.max(1, minutes)}m`;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

// HH:MM:SS with uncapped hours.
export function formatClock(seconds: number): string {
  const s = Number.isFinite(seconds) ? Math.max(0, Math.floor(seconds)) : 0;
  return `${pad2(Math.floor(s / HOUR))}:${pad2(Math.floor((s % HOUR) / 60))}:${pad2(s % 60)}`;
}

// "2h 5m", "2h", "5m"; never days, never less than "1m".
export function formatShortDuration(seconds: number): string {
  const total = Number.isFinite(seconds) ? Math.floor(Math.max(0, seconds) / 60) : 0;
  const hours = Math.floor(total / 60);
  const minutes = total % 60;
  if (hours > 0 && minutes > 0) return `${hours}h ${minutes}m`;
  if (hours > 0) return `${hours}h`;
  return `${Math.max(1, total)}m`;
}

export type DeadlineTone = 'overdue' | 'soon' | 'upcoming';

export interface DeadlineChip {
  label: string;
  tone: DeadlineTone;
}

function toMs(time: Date | number): number {
  return typeof time === 'number' ? time : time.getTime();
}

// An unparsable deadline shows no chip, as if there were none.
export function deadlineChip(deadline: string | null | undefined, now: Date | number): DeadlineChip | null {
  if (!deadline) return null;
  const due = Date.parse(deadline);
  if (Number.isNaN(due)) return null;
  const seconds = Math.round((due - toMs(now)) / 1000);
  if (seconds < 0) return { label: `Overdue ${formatAge(-seconds)}`, tone: 'overdue' };
  return { label: `Due in ${formatAge(seconds)}`, tone: seconds <= DAY ? 'soon' : 'upcoming' };
}
