import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  inputDetail,
  inputSurface,
  keyType,
  lagToRecord,
  noteRender,
  recordSlowdown,
  startProfilerRun,
  type ProfiledTarget,
  type ProfilerEnvironment,
  type SlowdownRecord,
} from './slowdownProfiler';

// A target matching the given selectors' first parts (".task-row", "input" ...), with an optional detail.
function target(classes: string[], detail?: string): ProfiledTarget {
  return {
    closest: (selector) => {
      if (selector === '[data-slowdown-detail]') return detail === undefined ? null : { getAttribute: () => detail };
      const parts = selector.split(',').map((part) => part.trim());
      return parts.some((part) => classes.includes(part)) ? { getAttribute: () => null } : null;
    },
  };
}

describe('what an input event is recorded as', () => {
  it.each([
    [target(['.xterm', '.task-row']), 'terminal'],
    [target(['.ProseMirror', 'input']), 'markdown'],
    [target(['.task-row']), 'task-list'],
    [target(['textarea']), 'form-input'],
    [target([]), 'app'],
    [null, 'unknown'],
    [{ nodeType: 3 }, 'unknown'],
  ])('surface %#', (element, surface) => {
    expect(inputSurface(element)).toBe(surface);
  });

  it.each([
    ['a', 'character'],
    ['é', 'character'],
    ['ArrowLeft', 'arrow'],
    ['Backspace', 'Backspace'],
    ['Tab', 'Tab'],
    ['Shift', 'control'],
    ['F5', 'control'],
  ])('key %s is %s', (key, type) => {
    expect(keyType(key)).toBe(type);
  });

  it('takes the trimmed detail of the nearest element that has one', () => {
    expect([inputDetail(target([], '  todo:4 ')), inputDetail(target([], '   ')), inputDetail(target([]))]).toEqual([
      'todo:4',
      undefined,
      undefined,
    ]);
  });

  it.each([
    [149, true, null],
    [150, true, 150],
    [59_999.6, true, 60_000],
    [60_000, true, null],
    [500, false, null],
  ])('a lag of %d ms (visible %s) records %s', (lag, visible, recorded) => {
    expect(lagToRecord(lag, visible)).toBe(recorded);
  });
});

describe('render storms', () => {
  it('records once at the 40th render within five seconds and starts anew after the window', () => {
    const windows = new Map();
    const storms = [];
    for (let i = 0; i < 45; i += 1) {
      const storm = noteRender('task-detail', 'T-1', i * 100, windows);
      if (storm) storms.push([i + 1, storm]);
    }
    expect(storms).toEqual([[40, { kind: 'render-storm', surface: 'task-detail', detail: 'T-1', count: 40, durationMs: 3900 }]]);
    expect(noteRender('task-detail', 'T-1', 5000 + 1, windows)).toBeNull();
    expect(windows.get('task-detail:T-1')).toEqual({ count: 1, startedAt: 5001 });
  });
});

// A page stand-in driven by fake timers: a clock, visibility, input listeners and frames.
function fakePage() {
  let blocked = 0;
  let visible = true;
  const frames: Array<() => void> = [];
  const listeners = new Map<string, (event: Event) => void>();
  const sent: SlowdownRecord[][] = [];
  let failSends = false;
  const env: ProfilerEnvironment = {
    now: () => Date.now() + blocked,
    isoNow: () => new Date().toISOString(),
    isVisible: () => visible,
    setInterval: (callback, ms) => setInterval(callback, ms),
    clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
    requestAnimationFrame: (callback) => void frames.push(callback),
    inputTarget: {
      addEventListener: (type, listener) => void listeners.set(type, listener),
      removeEventListener: (type) => void listeners.delete(type),
    },
    observeLongTasks: () => null,
    send: async (records) => {
      if (failSends) throw new Error('log unavailable');
      sent.push(records);
    },
  };
  return {
    env,
    sent,
    listeners,
    advance: (ms: number) => vi.advanceTimersByTimeAsync(ms),
    // Time passes inside one event-loop turn, as when the page is busy.
    block: (ms: number) => {
      blocked += ms;
    },
    press: (key: string, element: ProfiledTarget = target([])) =>
      listeners.get('keydown')?.({ type: 'keydown', key, target: element } as unknown as Event),
    frame: () => frames.splice(0).forEach((callback) => callback()),
    hide: () => {
      visible = false;
    },
    failSends: (fail: boolean) => {
      failSends = fail;
    },
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('a profiler run', () => {
  it.each([
    [79, []],
    [80, [{ kind: 'input-delay', surface: 'task-list', eventType: 'keydown', keyType: 'arrow', detail: 'row', durationMs: 80 }]],
  ])('a key whose next frame comes %d ms later', async (delay, expected) => {
    const page = fakePage();
    const run = startProfilerRun({ route: 'workspace/project:1', windowLabel: 'main' }, page.env);
    page.press('ArrowDown', target(['.task-row'], 'row'));
    page.block(delay);
    page.frame();
    await run.flush();
    const records = page.sent.flat().map(({ route, windowLabel, occurredAt, ...rest }) => {
      expect([route, windowLabel, typeof occurredAt]).toEqual(['workspace/project:1', 'main', 'string']);
      return rest;
    });
    expect(records).toEqual(expected);
    run.stop();
  });

  it('records event-loop lags only while the page is visible', async () => {
    const page = fakePage();
    const run = startProfilerRun({ route: 'workspace' }, page.env);
    page.block(200);
    await page.advance(1000);
    page.hide();
    page.block(300);
    await page.advance(1000);
    await run.flush();
    expect(page.sent.flat().map((r) => [r.kind, r.surface, r.durationMs, 'windowLabel' in r])).toEqual([
      ['event-loop-lag', 'app', 200, false],
    ]);
    run.stop();
  });

  it('sends 25 records at once and the rest with the two-second flush', async () => {
    const page = fakePage();
    const run = startProfilerRun({ route: 'workspace' }, page.env);
    for (let i = 0; i < 26; i += 1) recordSlowdown({ kind: 'component-mounted', surface: 'app', detail: String(i) });
    await vi.advanceTimersByTimeAsync(0);
    expect(page.sent.map((batch) => batch.length)).toEqual([25]);
    await page.advance(2000);
    expect(page.sent.map((batch) => batch.length)).toEqual([25, 1]);
    run.stop();
  });

  it('keeps the newest 25 of a failed batch for the next flush', async () => {
    const page = fakePage();
    const run = startProfilerRun({ route: 'workspace' }, page.env);
    page.failSends(true);
    for (let i = 0; i < 30; i += 1) recordSlowdown({ kind: 'component-mounted', surface: 'app', detail: String(i) });
    await vi.advanceTimersByTimeAsync(0);
    await run.flush();
    page.failSends(false);
    await run.flush();
    const details = page.sent.flat().map((r) => r.detail);
    expect(details).toEqual(Array.from({ length: 25 }, (_, i) => String(i + 5)));
    run.stop();
  });

  it('stopping sends what is buffered once more, then records nothing and restores the previous run', async () => {
    const page = fakePage();
    const outer = startProfilerRun({ route: 'outer' }, page.env);
    const inner = startProfilerRun({ route: 'inner' }, page.env);
    recordSlowdown({ kind: 'component-mounted', surface: 'app' });
    inner.stop();
    await vi.advanceTimersByTimeAsync(0);
    expect(page.sent.flat().map((r) => r.route)).toEqual(['inner']);
    recordSlowdown({ kind: 'component-unmounted', surface: 'app' });
    await outer.flush();
    expect(page.sent.flat().map((r) => r.route)).toEqual(['inner', 'outer']);
    outer.stop();
    expect(page.listeners.size).toBe(0);
    recordSlowdown({ kind: 'component-mounted', surface: 'app' });
    await page.advance(4000);
    expect(page.sent.flat()).toHaveLength(2);
  });
});
