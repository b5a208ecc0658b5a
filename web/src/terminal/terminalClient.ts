// The page's end of the terminal protocol: one connection per terminal view, replaying what the
// terminal already printed, then streaming what it prints. Terminal commands and events always go to
// this window's own desktop process through the bridge, never through the remote transport.
//
// Ordering rule: the desktop adds output to its scrollback before it emits it, so output emitted
// between subscribing and reading the scrollback is in both. Live data is held back until the
// scrollback is drawn, and the part of it that already ends the scrollback is dropped.

import { getBridge, rawBody, type Bridge, type Unlisten } from '../bridge';

export const OUTPUT_CACHE_LIMIT = 512 * 1024;

export interface TerminalCallbacks {
  onData(bytes: Uint8Array): void;
  onExit?(exitCode: number): void;
  // Clears the caller's screen; supplying it turns on the replay of this window's cached output.
  onReset?(): void;
}

export interface TerminalConnection {
  readonly inputOwnerId: string;
  claimInput(): Promise<unknown>;
  releaseInput(): Promise<unknown>;
  resize(cols: number, rows: number): Promise<unknown>;
  write(text: string): Promise<unknown>;
  close(): Promise<unknown>;
  dispose(): void;
}

interface ScrollbackAnswer {
  ptyId?: number;
  data?: string;
  exited?: boolean;
  exitCode?: number | null;
}

const EMPTY = new Uint8Array(0);

// ---- Output cache (one per window) ---------------------------------------------------------------

// The kept tail of one terminal's output as the received chunks, joined only when read: a stream
// appends far more often than a window reads, and joining on every append copied the whole tail
// for each chunk.
export class OutputTail {
  private chunks: Uint8Array[] = [];
  private total = 0;
  constructor(private readonly limit = OUTPUT_CACHE_LIMIT) {}

  append(bytes: Uint8Array): void {
    if (bytes.length === 0) return;
    this.chunks.push(bytes);
    this.total += bytes.length;
    // Whole chunks are dropped while the rest still covers the limit.
    let drop = 0;
    while (drop < this.chunks.length - 1 && this.total - this.chunks[drop]!.length >= this.limit) {
      this.total -= this.chunks[drop]!.length;
      drop += 1;
    }
    if (drop > 0) this.chunks.splice(0, drop);
  }

  bytes(): Uint8Array {
    if (this.chunks.length === 0) return EMPTY;
    const joined = tailBytes(joinBytes(this.chunks), this.limit);
    this.chunks = [joined];
    this.total = joined.length;
    return joined;
  }
}

const outputCache = new Map<number, OutputTail>();
const inflightPrefetches = new Map<number, Promise<void>>();

export function tailBytes(bytes: Uint8Array, limit = OUTPUT_CACHE_LIMIT): Uint8Array {
  return bytes.length > limit ? bytes.slice(bytes.length - limit) : bytes;
}

export function joinBytes(parts: readonly Uint8Array[]): Uint8Array {
  if (parts.length === 1) return parts[0]!;
  let total = 0;
  for (const part of parts) total += part.length;
  const out = new Uint8Array(total);
  let offset = 0;
  for (const part of parts) {
    out.set(part, offset);
    offset += part.length;
  }
  return out;
}

// Appends to a bounded cache without building more than the kept tail.
export function appendBounded(current: Uint8Array | undefined, added: Uint8Array, limit = OUTPUT_CACHE_LIMIT): Uint8Array {
  if (added.length >= limit) return added.slice(added.length - limit);
  const head = current ?? EMPTY;
  const keepHead = Math.min(head.length, limit - added.length);
  const out = new Uint8Array(keepHead + added.length);
  out.set(head.subarray(head.length - keepHead), 0);
  out.set(added, keepHead);
  return out;
}

export function cachedTerminalOutput(ptyId: number): Uint8Array | undefined {
  return outputCache.get(ptyId)?.bytes();
}

function storeOutput(ptyId: number, bytes: Uint8Array): void {
  const tail = new OutputTail();
  tail.append(tailBytes(bytes));
  outputCache.set(ptyId, tail);
}

function appendOutput(ptyId: number, bytes: Uint8Array): void {
  let tail = outputCache.get(ptyId);
  if (!tail) {
    tail = new OutputTail();
    outputCache.set(ptyId, tail);
  }
  tail.append(bytes);
}

export function forgetTerminalOutput(ptyId: number): void {
  outputCache.delete(ptyId);
}

// For tests: a window starts with an empty cache.
export function clearTerminalOutputCache(): void {
  outputCache.clear();
  inflightPrefetches.clear();
}

// ---- Byte helpers --------------------------------------------------------------------------------

type Base64Decoder = (text: string) => Uint8Array;

const nativeFromBase64 = (Uint8Array as unknown as { fromBase64?: Base64Decoder }).fromBase64;

export function decodeBase64(text: string): Uint8Array {
  if (text === '') return EMPTY;
  if (typeof nativeFromBase64 === 'function') return nativeFromBase64(text);
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) out[i] = binary.charCodeAt(i);
  return out;
}

export function isPrefix(prefix: Uint8Array, bytes: Uint8Array): boolean {
  if (prefix.length > bytes.length) return false;
  for (let i = 0; i < prefix.length; i += 1) if (prefix[i] !== bytes[i]) return false;
  return true;
}

// The largest k for which the last k bytes of `tail` equal the first k bytes of `head`. A prefix
// function over `head` keeps this linear, so a long repetitive scrollback cannot stall the page.
export function overlapLength(tail: Uint8Array, head: Uint8Array): number {
  const longest = Math.min(tail.length, head.length);
  if (longest === 0) return 0;
  const border = new Int32Array(longest);
  for (let i = 1, k = 0; i < longest; i += 1) {
    while (k > 0 && head[i] !== head[k]) k = border[k - 1]!;
    if (head[i] === head[k]) k += 1;
    border[i] = k;
  }
  let matched = 0;
  for (let i = tail.length - longest; i < tail.length; i += 1) {
    while (matched > 0 && (matched === longest || tail[i] !== head[matched])) matched = border[matched - 1]!;
    if (tail[i] === head[matched]) matched += 1;
  }
  return matched;
}

// What a new connection draws after its cached start: the scrollback (or only its new tail), then
// the live data held back while it was read, without the part the scrollback already ends with.
export interface Reconciliation {
  reset: boolean;
  draw: Uint8Array[];
  // The held-back live data that the scrollback does not hold yet.
  liveTail: Uint8Array;
}

export function reconcile(cachedStart: Uint8Array, scrollback: Uint8Array, buffered: Uint8Array): Reconciliation {
  const draw: Uint8Array[] = [];
  let reset = false;
  if (cachedStart.length > 0) {
    if (isPrefix(cachedStart, scrollback)) {
      if (scrollback.length > cachedStart.length) draw.push(scrollback.subarray(cachedStart.length));
    } else {
      reset = true;
      if (scrollback.length > 0) draw.push(scrollback);
    }
  } else if (scrollback.length > 0) {
    draw.push(scrollback);
  }
  const liveTail = buffered.length > 0 ? buffered.subarray(overlapLength(scrollback, buffered)) : EMPTY;
  if (liveTail.length > 0) draw.push(liveTail);
  return { reset, draw, liveTail };
}

function makeInputOwnerId(): string {
  const cryptoApi = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (typeof cryptoApi?.randomUUID === 'function') return cryptoApi.randomUUID();
  return `terminal-${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

function dataOf(payload: unknown): string {
  const data = (payload as { data?: unknown } | null)?.data;
  return typeof data === 'string' ? data : '';
}

function exitCodeOf(payload: unknown): number | null {
  const code = (payload as { exitCode?: unknown } | null)?.exitCode;
  return typeof code === 'number' ? code : null;
}

// ---- Connecting ----------------------------------------------------------------------------------

export async function connectTerminal(
  ptyId: number,
  callbacks: TerminalCallbacks,
  bridge: Bridge = getBridge(),
): Promise<TerminalConnection> {
  const inputOwnerId = makeInputOwnerId();
  let buffering = true;
  let disposed = false;
  let exitReported = false;
  let pendingExit: number | null = null;
  const buffered: Uint8Array[] = [];

  const cachedStart = callbacks.onReset ? outputCache.get(ptyId)?.bytes() ?? EMPTY : EMPTY;
  if (cachedStart.length > 0) callbacks.onData(cachedStart);

  const reportExit = (code: number) => {
    if (exitReported) return;
    exitReported = true;
    callbacks.onExit?.(code);
  };

  const onData = (payload: unknown) => {
    const bytes = decodeBase64(dataOf(payload));
    if (bytes.length === 0) return;
    appendOutput(ptyId, bytes);
    if (buffering) buffered.push(bytes);
    else callbacks.onData(bytes);
  };
  const onExit = (payload: unknown) => {
    const code = exitCodeOf(payload);
    if (code === null) return;
    if (buffering) pendingExit = code;
    else reportExit(code);
  };

  const [dataSub, exitSub] = await Promise.allSettled([
    bridge.listen(`pty:data:${ptyId}`, (event) => onData(event.payload)),
    bridge.listen(`pty:exit:${ptyId}`, (event) => onExit(event.payload)),
  ]);
  if (dataSub.status === 'rejected' || exitSub.status === 'rejected') {
    if (dataSub.status === 'fulfilled') dataSub.value();
    if (exitSub.status === 'fulfilled') exitSub.value();
    throw dataSub.status === 'rejected' ? dataSub.reason : (exitSub as PromiseRejectedResult).reason;
  }
  const unlisten: Unlisten[] = [dataSub.value, exitSub.value];
  const dispose = () => {
    if (disposed) return;
    disposed = true;
    for (const stop of unlisten) stop();
  };

  try {
    const answer = ((await bridge.invoke('pty_scrollback', { id: ptyId })) ?? {}) as ScrollbackAnswer;
    const scrollback = decodeBase64(typeof answer.data === 'string' ? answer.data : '');
    const joined = buffered.length > 0 ? joinBytes(buffered) : EMPTY;
    buffered.length = 0;
    const plan = reconcile(cachedStart, scrollback, joined);
    // The scrollback replaces the cache; live data it does not hold yet stays behind it.
    storeOutput(ptyId, plan.liveTail.length > 0 ? appendBounded(tailBytes(scrollback), plan.liveTail) : scrollback);
    if (plan.reset) callbacks.onReset?.();
    for (const bytes of plan.draw) callbacks.onData(bytes);
    buffering = false;
    if (answer.exited === true && typeof answer.exitCode === 'number') reportExit(answer.exitCode);
    if (pendingExit !== null) reportExit(pendingExit);
  } catch (failure) {
    dispose();
    throw failure;
  }

  const send = (command: string, args: Record<string, unknown>) => bridge.invoke(command, args);
  return {
    inputOwnerId,
    claimInput: () => send('pty_claim_input', { id: ptyId, owner: inputOwnerId }),
    releaseInput: () => send('pty_release_input', { id: ptyId, owner: inputOwnerId }),
    resize: (cols, rows) => send('pty_resize', { id: ptyId, cols, rows }),
    write: (text) =>
      bridge.invoke('pty_write', rawBody(text, { 'x-pty-id': String(ptyId), 'x-pty-input-owner': inputOwnerId })),
    close: () => send('pty_close', { id: ptyId }),
    dispose,
  };
}

// Fills the cache ahead of time so that a terminal opened later shows its output at once.
export function prefetchTerminalOutput(ptyId: number, bridge: Bridge = getBridge()): Promise<void> {
  if (outputCache.has(ptyId)) return Promise.resolve();
  const inflight = inflightPrefetches.get(ptyId);
  if (inflight) return inflight;
  const run = (async () => {
    try {
      const answer = ((await bridge.invoke('pty_scrollback', { id: ptyId })) ?? {}) as ScrollbackAnswer;
      const bytes = decodeBase64(typeof answer.data === 'string' ? answer.data : '');
      if (bytes.length > 0 && !outputCache.has(ptyId)) storeOutput(ptyId, bytes);
    } catch {
      // A prefetch is only a head start; the connection reads the scrollback itself.
    } finally {
      inflightPrefetches.delete(ptyId);
    }
  })();
  inflightPrefetches.set(ptyId, run);
  return run;
}
