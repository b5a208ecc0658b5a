// Starting and stopping the one running timer.

import type { DataContext, SaveResult } from './context';

export function createTimerOperations(dc: DataContext) {
  const { store, displayedSnapshot, save, mutations } = dc;
  // ---- Timers -----------------------------------------------------------------------------------

  // The stopped timer offered for continuing follows only a change that was made.
  function startTimer(todoId: number): Promise<SaveResult> {
    const stopped = store.get().lastStoppedTimer;
    store.set({ lastStoppedTimer: null });
    return save('startTimer', () => mutations.startTimerMutation({ todoId }), () => store.set({ lastStoppedTimer: stopped }));
  }

  function stopTimer(): Promise<SaveResult> {
    const stopped = store.get().lastStoppedTimer;
    const running = displayedSnapshot().runningTimer;
    if (running) store.set({ lastStoppedTimer: running });
    return save('stopTimer', () => mutations.stopTimerMutation(), () => store.set({ lastStoppedTimer: stopped }));
  }

  // The names the views call them by.
  return { startTimerWithFallback: startTimer, stopTimerWithFallback: stopTimer };
}
