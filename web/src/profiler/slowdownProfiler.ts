// An in-page recorder of moments when the interface was slow: long engine tasks, event-loop lags,
// slow reactions to input, render storms and the mounting of heavy views. Records go to the desktop
// in batches; nothing is shown. Measuring must stay cheap: one timestamp and one animation frame per
// input event, one map lookup per render.

export const LAG_PROBE_MS = 1000;
export const MIN_LAG_MS = 150;
export const SUSPENDED_LAG_MS = 60_000;
export const MIN_INPUT_DELAY_MS = 80;
export const RENDER_STORM_WINDOW_MS = 5000;
export const RENDER_STORM_COUNT = 40;
export const FLUSH_MS = 2000;
export const BATCH_SIZE = 25;

export type SlowdownKind =
  | 'browser-long-task'
  | 'event-loop-lag'
  | 'input-delay'
  | 'render-storm'
  | 'component-mounted'
  | 'component-unmounted'
  | 'terminal-attach-started'
  | 'terminal-attached'
  | 'terminal-detached'
  | 'terminal-resize-sync'
  | 'terminal-output-burst'
  | 'terminal-dispose-scheduled'
  | 'terminal-disposed';

export interface SlowdownEntry {
  kind: SlowdownKind;
  surface: string;
  durationMs?: number;
  eventType?: string;
  keyType?: string;
  detail?: string;
  count?: number;
}

export interface SlowdownRecord extends SlowdownEntry {
  route: string;
  windowLabel?: string;
  occurredAt: string;
}

// The parts of an event target the profiler reads; a DOM element satisfies it.
export interface ProfiledTarget {
  closest(selector: string): { getAttribute(name: string): string | null } | null;
}

function isElementLike(target: unknown): target is ProfiledTarget {
  return typeof target === 'object' && target !== null && typeof (target as ProfiledTarget).closest === 'function';
}

const SURFACES: ReadonlyArray<readonly [string, string]> = [
  ['terminal', '.terminal-surface, .xterm, [data-slowdown-surface="terminal"]'],
  ['markdown', '.description-panel, .markdown-editor, .ProseMirror, [data-slowdown-surface="markdown"]'],
  ['task-list', '.task-list, .task-row, [data-slowdown-surface="task-list"]'],
  ['form-input', 'input, textarea, [contenteditable=""], [contenteditable="true"], [contenteditable="plaintext-only"]'],
];

export function inputSurface(target: unknown): string {
  if (!isElementLike(target)) return 'unknown';
  for (const [surface, selector] of SURFACES) {
    if (target.closest(selector)) return surface;
  }
  return 'app';
}

export function inputDetail(target: unknown): string | undefined {
  if (!isElementLike(target)) return undefined;
  const detail = target.closest('[data-slowdown-detail]')?.getAttribute('data-slowdown-detail')?.trim();
  return detail ? detail : undefined;
}

const NAMED_KEYS = new Set(['Backspace', 'Delete', 'Enter', 'Escape', 'Tab']);
const ARROWS = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight']);

export function keyType(key: string): string {
  if ([...key].length === 1) return 'character';
  if (ARROWS.has(key)) return 'arrow';
  if (NAMED_KEYS.has(key)) return key;
  return 'control';
}

export function lagToRecord(lagMs: number, visible: boolean): number | null {
  if (!visible || lagMs < MIN_LAG_MS || lagMs >= SUSPENDED_LAG_MS) return null;
  return Math.round(lagMs);
}

// ---- The current sink ---------------------------------------------------------------------------

type Sink = (entry: SlowdownEntry) => void;
let currentSink: Sink | null = null;

export function recordSlowdown(entry: SlowdownEntry): void {
  currentSink?.(entry);
}

// ---- Render storms ------------------------------------------------------------------------------

interface RenderWindow {
  count: number;
  startedAt: number;
}

const renderWindows = new Map<string, RenderWindow>();

export function noteRender(
  surface: string,
  detail: string | undefined,
  nowMs: number,
  windows: Map<string, RenderWindow> = renderWindows,
): SlowdownEntry | null {
  const key = `${surface}:${detail ?? ''}`;
  const current = windows.get(key);
  if (!current || nowMs - current.startedAt > RENDER_STORM_WINDOW_MS) {
    windows.set(key, { count: 1, startedAt: nowMs });
    return null;
  }
  current.count += 1;
  if (current.count !== RENDER_STORM_COUNT) return null;
  const entry: SlowdownEntry = { kind: 'render-storm', surface, count: RENDER_STORM_COUNT, durationMs: Math.round(nowMs - current.startedAt) };
  if (detail !== undefined) entry.detail = detail;
  return entry;
}

// ---- A profiler run -----------------------------------------------------------------------------

export interface InputListenerTarget {
  addEventListener(type: string, listener: (event: Event) => void, options: { capture: boolean }): void;
  removeEventListener(type: string, listener: (event: Event) => void, options: { capture: boolean }): void;
}

export interface ProfilerEnvironment {
  now(): number;
  isoNow(): string;
  isVisible(): boolean;
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  requestAnimationFrame(callback: () => void): void;
  inputTarget: InputListenerTarget | null;
  // Starts observing long tasks where the engine can; answers the function that stops it.
  observeLongTasks(onTask: (durationMs: number) => void): (() => void) | null;
  send(records: SlowdownRecord[]): Promise<void>;
}

export interface ProfilerRunOptions {
  route: string;
  windowLabel?: string;
}

export interface ProfilerRun {
  stop(): void;
  flush(): Promise<void>;
}

const INPUT_EVENTS = ['keydown', 'beforeinput', 'pointerdown'] as const;

export function startProfilerRun(options: ProfilerRunOptions, env: ProfilerEnvironment): ProfilerRun {
  let buffer: SlowdownRecord[] = [];
  let stopped = false;
  const previousSink = currentSink;

  const flush = async (): Promise<void> => {
    if (buffer.length === 0) return;
    const taken = buffer;
    buffer = [];
    try {
      await env.send(taken);
    } catch {
      buffer = [...taken.slice(-BATCH_SIZE), ...buffer];
    }
  };

  const sink: Sink = (entry) => {
    if (stopped) return;
    const record: SlowdownRecord = { route: options.route, ...entry, occurredAt: env.isoNow() };
    if (options.windowLabel !== undefined) {
      Object.assign(record, { windowLabel: options.windowLabel });
    }
    buffer.push(orderRecord(record));
    if (buffer.length >= BATCH_SIZE) void flush();
  };
  currentSink = sink;

  const stopLongTasks = env.observeLongTasks((duration) =>
    sink({ kind: 'browser-long-task', surface: 'browser', durationMs: Math.round(duration) }),
  );

  let expected = env.now() + LAG_PROBE_MS;
  const lagProbe = env.setInterval(() => {
    const lag = env.now() - expected;
    expected = env.now() + LAG_PROBE_MS;
    const recorded = lagToRecord(lag, env.isVisible());
    if (recorded !== null) sink({ kind: 'event-loop-lag', surface: 'app', durationMs: recorded });
  }, LAG_PROBE_MS);

  const onInput = (event: Event) => {
    const started = env.now();
    const entry: SlowdownEntry = { kind: 'input-delay', surface: inputSurface(event.target), eventType: event.type };
    if (event.type === 'keydown') entry.keyType = keyType((event as KeyboardEvent).key ?? '');
    const detail = inputDetail(event.target);
    if (detail !== undefined) entry.detail = detail;
    env.requestAnimationFrame(() => {
      const delay = env.now() - started;
      if (delay >= MIN_INPUT_DELAY_MS) sink({ ...entry, durationMs: Math.round(delay) });
    });
  };
  for (const type of INPUT_EVENTS) env.inputTarget?.addEventListener(type, onInput, { capture: true });

  const flusher = env.setInterval(() => void flush(), FLUSH_MS);

  return {
    flush,
    stop() {
      if (stopped) return;
      stopped = true;
      if (currentSink === sink) currentSink = previousSink;
      stopLongTasks?.();
      env.clearInterval(lagProbe);
      env.clearInterval(flusher);
      for (const type of INPUT_EVENTS) env.inputTarget?.removeEventListener(type, onInput, { capture: true });
      void flush();
    },
  };
}

// Route and label first, then the record's own fields, as the log reads best.
function orderRecord(record: SlowdownRecord): SlowdownRecord {
  const { route, windowLabel, kind, occurredAt, ...rest } = record;
  return {
    route,
    ...(windowLabel !== undefined ? { windowLabel } : {}),
    kind,
    occurredAt,
    ...rest,
  } as SlowdownRecord;
}
