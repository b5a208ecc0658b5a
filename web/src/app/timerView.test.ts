import { describe, expect, it } from 'vitest';
import type { RunningTimerSummary } from '../client/records';
import { timerTaskState, topBarTimer } from './timerView';

const timer = (todoId: number, elapsedSeconds: number): RunningTimerSummary => ({ todoId, projectId: 1, displayId: `T-${todoId}`, title: 't', elapsedSeconds });

describe('top bar timer', () => {
  it('shows the running timer first, else the last one stopped here', () => {
    const cases: Array<[RunningTimerSummary | null, RunningTimerSummary | null, ReturnType<typeof topBarTimer>]> = [
      [timer(3, 60), timer(4, 10), { todoId: 3, displayId: 'T-3', elapsedSeconds: 60, running: true }],
      [null, timer(4, 10), { todoId: 4, displayId: 'T-4', elapsedSeconds: 10, running: false }],
      [null, null, null],
    ];
    for (const [running, stopped, want] of cases) expect(topBarTimer(running, stopped)).toEqual(want);
  });

  it("reads the task's state, Doing when the task is not listed", () => {
    const todos = [{ id: 3, state: 'Ready to Test' }];
    expect(timerTaskState(topBarTimer(timer(3, 1), null), todos)).toBe('Ready to Test');
    expect(timerTaskState(topBarTimer(timer(9, 1), null), todos)).toBe('Doing');
    expect(timerTaskState(null, todos)).toBe('Doing');
  });
});
