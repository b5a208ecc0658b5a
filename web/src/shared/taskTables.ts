// The UI's vocabulary of task states, priorities and project statuses: their order, names, emoji and
// tones. The store decides which values are valid; these tables decide how they are listed and shown.

import type { PriorityLabel, ProjectStatusLabel, TodoStateLabel } from '../client/records';

export type BadgeTone = 'neutral' | 'light-grey' | 'danger' | 'tan' | 'solid-green' | 'amber' | 'pale-green';
export type TimerDot = 'grey' | 'blue' | 'red' | 'brown' | 'amber' | 'green' | 'dark-green';

export interface StateInfo {
  state: TodoStateLabel;
  tone: BadgeTone;
  timerDot: TimerDot;
  // Left out of the "Tasks" set of the filters.
  excludedFromTasks: boolean;
  // Counts as finished work.
  finished: boolean;
  review: boolean;
}

export const TODO_STATES: readonly StateInfo[] = [
  { state: 'Icebox', tone: 'neutral', timerDot: 'grey', excludedFromTasks: false, finished: false, review: false },
  { state: 'To Do', tone: 'neutral', timerDot: 'blue', excludedFromTasks: false, finished: false, review: false },
  { state: 'Doing', tone: 'light-grey', timerDot: 'grey', excludedFromTasks: false, finished: false, review: false },
  { state: 'Blocked', tone: 'danger', timerDot: 'red', excludedFromTasks: true, finished: false, review: false },
  { state: 'Delegated', tone: 'tan', timerDot: 'brown', excludedFromTasks: false, finished: false, review: false },
  { state: 'Waiting', tone: 'neutral', timerDot: 'amber', excludedFromTasks: true, finished: false, review: false },
  { state: 'Ready to Test', tone: 'solid-green', timerDot: 'green', excludedFromTasks: false, finished: false, review: true },
  { state: 'Needs Feedback', tone: 'amber', timerDot: 'grey', excludedFromTasks: false, finished: false, review: true },
  { state: 'Done', tone: 'pale-green', timerDot: 'dark-green', excludedFromTasks: true, finished: true, review: false },
  { state: 'Archived', tone: 'neutral', timerDot: 'grey', excludedFromTasks: true, finished: true, review: false },
];

export const STATE_LABELS: readonly TodoStateLabel[] = TODO_STATES.map((info) => info.state);

// Shown for a running timer whose task is not in the snapshot.
export const DEFAULT_TIMER_STATE: TodoStateLabel = 'Doing';

function normalizeStateText(text: string): string {
  return text.toLowerCase().replace(/[\s_-]/gu, '');
}

const STATE_BY_KEY = new Map(TODO_STATES.map((info) => [normalizeStateText(info.state), info.state]));

export function lookupState(text: string): TodoStateLabel | null {
  return STATE_BY_KEY.get(normalizeStateText(text)) ?? null;
}

export function stateInfo(state: string): StateInfo | null {
  const label = lookupState(state);
  return label === null ? null : (TODO_STATES.find((info) => info.state === label) ?? null);
}

export function stateBadgeStyle(state: string): string {
  if (state === 'Ready to Test') return 'review';
  if (state === 'Needs Feedback') return 'needs-feedback';
  return state.toLowerCase().replace(/\s/gu, '-');
}

export function isReviewState(state: string): boolean {
  return state === 'Ready to Test' || state === 'Needs Feedback';
}

export function isFinishedState(state: string): boolean {
  return state === 'Done' || state === 'Archived';
}

// A stale task shows the stale badge and a red timer dot whatever its state.
export function badgeStyleFor(todo: { state: string; stale: boolean }): string {
  return todo.stale ? 'stale' : stateBadgeStyle(todo.state);
}

export function timerDotFor(todo: { state: string; stale: boolean } | null): TimerDot {
  if (todo === null) return stateInfo(DEFAULT_TIMER_STATE)?.timerDot ?? 'grey';
  if (todo.stale) return 'red';
  return stateInfo(todo.state)?.timerDot ?? 'grey';
}

export interface PriorityInfo {
  priority: PriorityLabel;
  emoji: string;
  rank: number;
  light: string;
  dark: string;
}

// "None" is drawn in the theme's primary colour, so it has no fixed value of its own.
export const PRIORITIES: readonly PriorityInfo[] = [
  { priority: 'None', emoji: '⚪', rank: 0, light: 'var(--primary)', dark: 'var(--primary)' },
  { priority: 'Low', emoji: '🔵', rank: 1, light: '#5d76a8', dark: '#8ba7d8' },
  { priority: 'Medium', emoji: '🟢', rank: 2, light: '#4daa63', dark: '#7fb884' },
  { priority: 'High', emoji: '🟠', rank: 3, light: '#e0922a', dark: '#e8a852' },
  { priority: 'Urgent', emoji: '🔴', rank: 4, light: '#d1453b', dark: '#e5766b' },
];

function priorityInfo(priority: string): PriorityInfo | undefined {
  return PRIORITIES.find((info) => info.priority === priority);
}

export function priorityRank(priority: string): number {
  return priorityInfo(priority)?.rank ?? 0;
}

export function priorityMenuLabel(priority: string): string {
  const info = priorityInfo(priority);
  return info ? `${info.emoji} ${info.priority}` : priority;
}

export function priorityColor(priority: string, theme: 'light' | 'dark'): string {
  const info = priorityInfo(priority) ?? PRIORITIES[0]!;
  return theme === 'dark' ? info.dark : info.light;
}

export const PROJECT_STATUSES: readonly ProjectStatusLabel[] = ['Active', 'Blocked', 'Done', 'Archived'];

const PROJECT_STATUS_MENU: ReadonlyArray<{ label: string; status: ProjectStatusLabel }> = [
  { label: 'Reactivate', status: 'Active' },
  { label: 'Mark Blocked', status: 'Blocked' },
  { label: 'Mark Done', status: 'Done' },
  { label: 'Archive', status: 'Archived' },
];

export function projectStatusMenuEntries(current: string): Array<{ label: string; status: ProjectStatusLabel }> {
  return PROJECT_STATUS_MENU.filter((entry) => entry.status !== current);
}

// The badge style of a project, or null when none is shown (an active project).
export function projectBadgeStyle(status: string): string | null {
  return status === 'Active' ? null : status.toLowerCase();
}
