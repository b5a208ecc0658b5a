// What an editor shows about its saves: whether the user's last text is still not stored, why, and
// which text a Retry sends. Saves may settle out of order; only the outcome of the newest one counts,
// since each save carries the whole text. The hook wraps the pure steps for the views.

import { useCallback, useRef, useState } from 'react';

export type SaveOutcome = { ok: true } | { ok: false; error: string };

export interface UnsavedState<T> {
  // Number of the newest save sent.
  attempt: number;
  // The newest save failed: its value and the backend's text. Kept while a retry is on its way.
  failed: { value: T; error: string } | null;
}

export function initialUnsaved<T>(): UnsavedState<T> {
  return { attempt: 0, failed: null };
}

export function saveStarted<T>(state: UnsavedState<T>): UnsavedState<T> {
  return { ...state, attempt: state.attempt + 1 };
}

export function saveSettled<T>(state: UnsavedState<T>, attempt: number, value: T, outcome: SaveOutcome): UnsavedState<T> {
  if (attempt !== state.attempt) return state;
  return { ...state, failed: outcome.ok ? null : { value, error: outcome.error } };
}

// A save answers a SaveOutcome, nothing (taken as stored), or throws.
export async function outcomeOf(result: unknown): Promise<SaveOutcome> {
  try {
    const settled = await result;
    if (settled && typeof settled === 'object' && (settled as { ok?: unknown }).ok === false) {
      const error = (settled as { error?: unknown }).error;
      return { ok: false, error: typeof error === 'string' && error !== '' ? error : 'Not saved.' };
    }
    return { ok: true };
  } catch (failure) {
    const text = failure instanceof Error ? failure.message : typeof failure === 'string' ? failure : '';
    return { ok: false, error: text || 'Not saved.' };
  }
}

export interface UnsavedEdit<T> {
  failed: { value: T; error: string } | null;
  // Sends the value; resolves with the outcome once it is known.
  save(value: T): Promise<SaveOutcome>;
  // Sends the value that failed last again.
  retry(): Promise<SaveOutcome> | null;
}

export function useUnsavedEdit<T>(send: (value: T) => unknown, onSettled?: (value: T, outcome: SaveOutcome, newest: boolean) => void): UnsavedEdit<T> {
  const [state, setState] = useState<UnsavedState<T>>(initialUnsaved);
  const stateRef = useRef(state);
  const latest = useRef({ send, onSettled });
  latest.current = { send, onSettled };
  const update = (next: UnsavedState<T>) => {
    stateRef.current = next;
    setState(next);
  };
  const save = useCallback(async (value: T) => {
    update(saveStarted(stateRef.current));
    const attempt = stateRef.current.attempt;
    const outcome = await outcomeOf(latest.current.send(value));
    const newest = attempt === stateRef.current.attempt;
    update(saveSettled(stateRef.current, attempt, value, outcome));
    latest.current.onSettled?.(value, outcome, newest);
    return outcome;
  }, []);
  const retry = useCallback(() => {
    const failed = stateRef.current.failed;
    return failed ? save(failed.value) : null;
  }, [save]);
  return { failed: state.failed, save, retry };
}
