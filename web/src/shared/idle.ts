// Work the first paint should not wait for: run when the page is idle, or after `timeoutMs` at most.
export function whenIdle(run: () => void, timeoutMs: number): () => void {
  if (typeof window.requestIdleCallback === 'function') {
    const handle = window.requestIdleCallback(run, { timeout: timeoutMs });
    return () => window.cancelIdleCallback(handle);
  }
  const timer = window.setTimeout(run, Math.min(timeoutMs, 200));
  return () => window.clearTimeout(timer);
}

// The page is idle while it waits for the store's first answer too, so prefetches keyed to idleness
// alone compile large chunks just when that answer arrives. They wait for the first painted store
// data instead, which the window marks once.
let firstPaintDone = false;
const waitingForFirstPaint = new Set<() => void>();

export function markFirstPaint(): void {
  if (firstPaintDone) return;
  firstPaintDone = true;
  const waiting = [...waitingForFirstPaint];
  waitingForFirstPaint.clear();
  for (const run of waiting) run();
}

export function whenIdleAfterFirstPaint(run: () => void, timeoutMs: number): () => void {
  if (firstPaintDone) return whenIdle(run, timeoutMs);
  let cancelIdle: (() => void) | null = null;
  const start = () => {
    cancelIdle = whenIdle(run, timeoutMs);
  };
  waitingForFirstPaint.add(start);
  return () => {
    waitingForFirstPaint.delete(start);
    cancelIdle?.();
  };
}
