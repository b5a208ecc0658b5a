import { describe, expect, it } from 'vitest';
import {
  STATE_LABELS,
  badgeStyleFor,
  isReviewState,
  lookupState,
  priorityMenuLabel,
  priorityRank,
  projectBadgeStyle,
  projectStatusMenuEntries,
  stateBadgeStyle,
  timerDotFor,
} from './taskTables';

it('lists the states in menu order', () => {
  expect(STATE_LABELS).toEqual([
    'Icebox', 'To Do', 'Doing', 'Blocked', 'Delegated', 'Waiting', 'Ready to Test', 'Needs Feedback', 'Done', 'Archived',
  ]);
});

describe('lookupState', () => {
  const cases: Array<[string, string | null]> = [
    ['needs_feedback', 'Needs Feedback'],
    ['READY TO TEST', 'Ready to Test'],
    ['ready-to-test', 'Ready to Test'],
    ['todo', 'To Do'],
    [' Done\t', 'Done'],
    ['review', null],
    ['', null],
  ];
  for (const [text, want] of cases) it(`${JSON.stringify(text)} → ${want}`, () => expect(lookupState(text)).toBe(want));
});

describe('badge styles and timer dots', () => {
  const cases: Array<[string, string]> = [
    ['Ready to Test', 'review'],
    ['Needs Feedback', 'needs-feedback'],
    ['To Do', 'to-do'],
    ['Icebox', 'icebox'],
  ];
  for (const [state, want] of cases) it(`${state} → ${want}`, () => expect(stateBadgeStyle(state)).toBe(want));

  it('a stale task shows the stale style and a red dot whatever its state', () => {
    expect(badgeStyleFor({ state: 'Ready to Test', stale: true })).toBe('stale');
    expect(timerDotFor({ state: 'To Do', stale: true })).toBe('red');
    expect(timerDotFor({ state: 'To Do', stale: false })).toBe('blue');
    expect(timerDotFor(null)).toBe('grey');
  });

  it('knows the review states', () => {
    expect(STATE_LABELS.filter(isReviewState)).toEqual(['Ready to Test', 'Needs Feedback']);
  });
});

describe('priorities and project statuses', () => {
  const ranks: Array<[string, number, string]> = [
    ['Urgent', 4, '🔴 Urgent'],
    ['Low', 1, '🔵 Low'],
    ['None', 0, '⚪ None'],
    ['Critical', 0, 'Critical'],
  ];
  for (const [priority, rank, label] of ranks) {
    it(`${priority} ranks ${rank}`, () => {
      expect(priorityRank(priority)).toBe(rank);
      expect(priorityMenuLabel(priority)).toBe(label);
    });
  }

  it('offers every status but the current one', () => {
    expect(projectStatusMenuEntries('Active').map((e) => e.label)).toEqual(['Mark Blocked', 'Mark Done', 'Archive']);
    expect(projectStatusMenuEntries('Done')).toEqual([
      { label: 'Reactivate', status: 'Active' },
      { label: 'Mark Blocked', status: 'Blocked' },
      { label: 'Archive', status: 'Archived' },
    ]);
    expect(projectBadgeStyle('Active')).toBeNull();
    expect(projectBadgeStyle('Blocked')).toBe('blocked');
  });
});
