// Ticking values for views: a coarse "now" and an elapsed-seconds counter.

import { useEffect, useState } from 'react';

export const NOW_REFRESH_MS = 30_000;

// The counter adds only whole seconds passed since its base value arrived.
export function elapsedSeconds(baseSeconds: number, arrivedAtMs: number, nowMs: number): number {
  return baseSeconds + Math.max(0, Math.floor((nowMs - arrivedAtMs) / 1000));
}

export function useNow(intervalMs: number = NOW_REFRESH_MS): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), intervalMs);
    return () => clearInterval(timer);
  }, [intervalMs]);
  return now;
}

export function useElapsedSeconds(baseSeconds: number): number {
  const [arrivedAt, setArrivedAt] = useState(() => Date.now());
  const [nowMs, setNowMs] = useState(() => Date.now());
  useEffect(() => {
    // A new base value restarts the count from the moment it arrived.
    const start = Date.now();
    setArrivedAt(start);
    setNowMs(start);
    const timer = setInterval(() => setNowMs(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [baseSeconds]);
  return elapsedSeconds(baseSeconds, arrivedAt, nowMs);
}
