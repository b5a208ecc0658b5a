// What the top bar's timer shows: the running timer, else the one this window stopped last, and the
// state its task is in.

import type { RunningTimerSummary, TodoSummary } from '../client/records';
import { DEFAULT_TIMER_STATE } from '../shared/taskTables';

export interface TopBarTimer {
  todoId: number;
  displayId: string;
  elapsedSeconds: number;
  running: boolean;
}

export function topBarTimer(running: RunningTimerSummary | null, lastStopped: RunningTimerSummary | null): TopBarTimer | null {
  const shown = running ?? lastStopped;
  if (!shown) return null;
  return { todoId: shown.todoId, displayId: shown.displayId, elapsedSeconds: shown.elapsedSeconds, running: running !== null };
}

// A running timer whose task is not in the snapshot counts as Doing.
export function timerTaskState(timer: TopBarTimer | null, todos: readonly Pick<TodoSummary, 'id' | 'state'>[]): string {
  return (timer && todos.find((todo) => todo.id === timer.todoId)?.state) ?? DEFAULT_TIMER_STATE;
}
