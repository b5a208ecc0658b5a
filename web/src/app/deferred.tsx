// Helpers the task detail uses to keep heavy content cheap: a latch that keeps a tab mounted once it
// was shown, and a render that waits for the browser to breathe before mounting its content.

import { useEffect, useRef, useState, type ReactNode } from 'react';

export function useMountedOnce(shown: boolean): boolean {
  const latched = useRef(false);
  if (shown) latched.current = true;
  return latched.current;
}

export const DEFAULT_IDLE_TIMEOUT_MS = 250;

function Spinner() {
  return <div className="loading-spinner" role="status" aria-label="Loading" />;
}

export function DeferredRender({
  children,
  fallback = <Spinner />,
  strategy = 'frames',
  idleTimeoutMs = DEFAULT_IDLE_TIMEOUT_MS,
}: {
  children: ReactNode;
  fallback?: ReactNode;
  strategy?: 'frames' | 'idle';
  idleTimeoutMs?: number;
}) {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    let cancelled = false;
    let cancelIdle = () => {};
    const show = () => {
      if (!cancelled) setReady(true);
    };
    const afterFrames = () => {
      if (strategy !== 'idle') return show();
      if (typeof window.requestIdleCallback === 'function') {
        const handle = window.requestIdleCallback(show, { timeout: idleTimeoutMs });
        cancelIdle = () => window.cancelIdleCallback(handle);
      } else {
        // Without idle callbacks (WebKit), the task after the second frame: what came first has
        // been painted by then, and a fixed wait only left the desktop window's editor blank.
        const handle = window.setTimeout(show, 0);
        cancelIdle = () => window.clearTimeout(handle);
      }
    };
    const first = window.requestAnimationFrame(() => {
      second = window.requestAnimationFrame(afterFrames);
    });
    let second = 0;
    return () => {
      cancelled = true;
      window.cancelAnimationFrame(first);
      window.cancelAnimationFrame(second);
      cancelIdle();
    };
  }, [strategy, idleTimeoutMs]);
  return <>{ready ? children : fallback}</>;
}
