// Helpers the task detail uses to keep heavy content cheap: a latch that keeps a tab mounted once it
// was shown, and a render that waits for the browser to breathe before mounting its content.

import { useEffect, useRef, useState, type ReactNode } from 'react';

export function useMountedOnce(shown: boolean): boolean {
  const latched = useRef(false);
  if (shown) latched.current = true;
  return latched.current;
}

export const DEFAULT_IDLE_TIMEOUT_MS = 250;
const NO_IDLE_CALLBACK_MAX_MS = 120;

export function idleFallbackDelay(timeoutMs: number): number {
  return Math.min(timeoutMs, NO_IDLE_CALLBACK_MAX_MS);
}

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
        const handle = window.setTimeout(show, idleFallbackDelay(idleTimeoutMs));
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
