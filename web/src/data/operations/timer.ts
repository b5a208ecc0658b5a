// Starting and stopping the one running timer.

import * as t from '../snapshotTransforms';
import type { DataContext } from './context';

export function createTimerOperations(dc: DataContext) {
  const { store, displayedSnapshot, setPreviewSnapshot, mutations } = dc;
  // ---- Timers -----------------------------------------------------------------------------------

  async function startTimerWithFallback(todoId: number): Promise<void> {
    store.set({ lastStoppedTimer: null });
    try {
      await mutations.startTimerMutation({ todoId });
    } catch {
      setPreviewSnapshot((snapshot) => t.withRunningTimer(snapshot, todoId));
    }
  }

  async function stopTimerWithFallback(): Promise<void> {
    const running = displayedSnapshot().runningTimer;
    if (running) store.set({ lastStoppedTimer: running });
    try {
      await mutations.stopTimerMutation();
    } catch {
      setPreviewSnapshot((snapshot) => t.withoutRunningTimer(snapshot));
    }
  }

  return { startTimerWithFallback, stopTimerWithFallback };
}
