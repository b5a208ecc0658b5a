// The view-level forms of the profiler.

import { useEffect, useLayoutEffect, useRef } from 'react';
import { appendSlowdownProfileRecords } from '../client/commands';
import type { JsonValue } from '../client/records';
import { localTransport } from '../client/transport';
import { noteRender, recordSlowdown, startProfilerRun, type ProfilerEnvironment, type SlowdownRecord } from './slowdownProfiler';

function pageEnvironment(): ProfilerEnvironment {
  return {
    now: () => performance.now(),
    isoNow: () => new Date().toISOString(),
    isVisible: () => document.visibilityState === 'visible',
    setInterval: (callback, ms) => window.setInterval(callback, ms),
    clearInterval: (handle) => window.clearInterval(handle as number),
    requestAnimationFrame: (callback) => void window.requestAnimationFrame(() => callback()),
    inputTarget: document,
    observeLongTasks: (onTask) => {
      if (typeof PerformanceObserver === 'undefined' || !PerformanceObserver.supportedEntryTypes?.includes('longtask')) {
        return null;
      }
      const observer = new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) onTask(entry.duration);
      });
      observer.observe({ type: 'longtask', buffered: false });
      return () => observer.disconnect();
    },
    // The log is this machine's, also while the window works on a remote task server.
    send: (records: SlowdownRecord[]) =>
      appendSlowdownProfileRecords({ records: records as unknown as JsonValue[] }, localTransport),
  };
}

// The run starts in the layout phase: a route change and the views it mounts come in one commit, and
// the views' mount records (made in the passive phase, children first) must find the new run.
export function useSlowdownProfiler({ enabled, route, windowLabel }: { enabled: boolean; route: string; windowLabel?: string }): void {
  useLayoutEffect(() => {
    if (!enabled) return;
    const run = startProfilerRun(windowLabel !== undefined ? { route, windowLabel } : { route }, pageEnvironment());
    return () => run.stop();
  }, [enabled, route, windowLabel]);
}

export function useSlowdownSurface(surface: string, detail?: string): void {
  const entry = noteRender(surface, detail, performance.now());
  const pending = useRef(entry);
  pending.current = entry;
  useEffect(() => {
    if (pending.current) recordSlowdown(pending.current);
  });
  useEffect(() => {
    const withDetail = detail !== undefined ? { detail } : {};
    recordSlowdown({ kind: 'component-mounted', surface, ...withDetail });
    return () => recordSlowdown({ kind: 'component-unmounted', surface, ...withDetail });
  }, [surface, detail]);
}
