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

const SLICE_MS = 4;

// Visits every item in slices of a few milliseconds, each when the page is idle (or after
// `timeoutMs`), so a long job never holds up a key press or a frame.
export function visitWhenIdle<T>(items: readonly T[], visit: (item: T) => void, timeoutMs: number): () => void {
  let next = 0;
  let cancel = () => {};
  const slice = () => {
    const until = performance.now() + SLICE_MS;
    while (next < items.length) {
      visit(items[next]!);
      next += 1;
      if (next % 64 === 0 && performance.now() >= until) break;
    }
    if (next < items.length) cancel = whenIdle(slice, timeoutMs);
  };
  cancel = whenIdle(slice, timeoutMs);
  return () => cancel();
}
