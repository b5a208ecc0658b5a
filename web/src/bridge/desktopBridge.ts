// The bridge as the GTK desktop shell (a WebKitGTK web view) provides it.
//
// What the shell does for the page:
// - Injects, before any page script runs, `window.__KESTROVAN_SHELL__ = { windowLabel: "<label>",
//   chrome: {decorationLayout, transparent, frameless} }` (its presence is the "inside the shell"
//   flag) and registers the script message handler `window.webkit.messageHandlers.kestrovan`. When
//   the desktop's title-bar layout or the screen's compositing changes it sends the new chrome as
//   the event "window:chrome".
// - Serves the custom scheme `ipc:`. A command is `POST ipc://localhost/<command name, URI-encoded>`:
//   a JSON argument is sent as an `application/json` body (an empty object when there is none), raw
//   bytes as an `application/octet-stream` body with the caller's headers. A 2xx answer carries the
//   command's JSON result (an empty body means null); any other status carries the error text as
//   plain UTF-8. Built-in shell facilities are commands too, named "plugin:<family>|<command>", and
//   are checked against the window capability by the shell.
// - Delivers events by calling `window.__kestrovanDeliver(eventName, payload)` in every window that
//   asked for that name; the page announces interest with the messages {kind: "listen", event} and
//   {kind: "unlisten", event} posted to the `kestrovan` message handler.
// - Serves local files through the custom scheme `asset:` as `asset://localhost/<URI-encoded path>`.
// - Sends this window's file drag-and-drop as the event "window:file-drop" with
//   {type: "enter" | "over" | "drop" | "leave", paths: [absolute paths], position: {x, y} | null}.
// - Pops native menus up with "plugin:menu|popup": {items, x, y} for a menu the page describes,
//   {menu: "app", x, y, keyboard} for the application menu. It answers the chosen item's id, null
//   when the menu was dismissed, and fails when the menu could not be shown.

import type {
  Bridge,
  FileDropEvent,
  InvokeArgs,
  LogicalPosition,
  MenuEntry,
  RawBody,
  ShellEvent,
  Unlisten,
  WindowChrome,
  WindowOptions,
} from './types';
import { isRawBody } from './types';
import { applyPatch } from './answerPatch';
import { readAnswer, unpackGzip, type Decompression, type UnpackReply, type UnpackRequest } from './unpack';

export const IPC_BASE_URL = 'ipc://localhost/';
export const ASSET_BASE_URL = 'asset://localhost/';
export const FILE_DROP_EVENT = 'window:file-drop';
export const WINDOW_CHROME_EVENT = 'window:chrome';
// GTK's own default, for a shell that reports no layout.
export const DEFAULT_DECORATION_LAYOUT = 'menu:minimize,maximize,close';

export interface ShellMessage {
  kind: 'listen' | 'unlisten';
  event: string;
}

// `unpackedValue`, where given, reads a successful answer's value in place of parsing its text. (A
// name of its own: a plain fetch response's `json` fails on the empty body that answers null.)
export type FetchLike = (url: string, init: { method: string; headers: Record<string, string>; body: BodyInit }) =>
  Promise<{ ok: boolean; status: number; text(): Promise<string>; unpackedValue?(): Promise<unknown> }>;

export interface DesktopHost {
  isDesktopShell: boolean;
  windowLabel: string;
  chrome: WindowChrome;
  fetch: FetchLike;
  postMessage(message: ShellMessage): void;
  // Installs the function the shell calls to deliver an event.
  installDeliver(deliver: (event: string, payload: unknown) => void): void;
}

// Native menu description sent to the shell; the shell answers the chosen item's id or null.
type MenuWireEntry =
  | { kind: 'item'; id: string; text: string; enabled: boolean }
  | { kind: 'separator' }
  | { kind: 'submenu'; text: string; enabled: boolean; items: MenuWireEntry[] };

function toWire(entries: MenuEntry[], actions: Map<string, () => void>): MenuWireEntry[] {
  return entries.map((entry): MenuWireEntry => {
    switch (entry.kind) {
      case 'separator':
        return { kind: 'separator' };
      case 'submenu':
        return { kind: 'submenu', text: entry.text, enabled: entry.enabled ?? true, items: toWire(entry.items, actions) };
      case 'item': {
        // Ids are made unique here so that two entries with the same caller id cannot be confused.
        const wireId = `${actions.size}:${entry.id}`;
        actions.set(wireId, entry.action);
        return { kind: 'item', id: wireId, text: entry.text, enabled: entry.enabled ?? true };
      }
    }
  });
}

// The shell's chrome report; what it leaves out keeps the fallback's value.
export function parseWindowChrome(value: unknown, fallback: WindowChrome): WindowChrome {
  if (typeof value !== 'object' || value === null) return fallback;
  const { decorationLayout, transparent, frameless } = value as Record<string, unknown>;
  return {
    decorationLayout: typeof decorationLayout === 'string' ? decorationLayout : fallback.decorationLayout,
    transparent: typeof transparent === 'boolean' ? transparent : fallback.transparent,
    frameless: typeof frameless === 'boolean' ? frameless : fallback.frameless,
  };
}

function parseFileDrop(payload: unknown): FileDropEvent | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { type, paths, position } = payload as { type?: unknown; paths?: unknown; position?: unknown };
  if (type !== 'enter' && type !== 'over' && type !== 'drop' && type !== 'leave') return null;
  const list = Array.isArray(paths) ? paths.filter((p): p is string => typeof p === 'string') : [];
  let where: LogicalPosition | null = null;
  if (typeof position === 'object' && position !== null) {
    const { x, y } = position as { x?: unknown; y?: unknown };
    if (typeof x === 'number' && typeof y === 'number') where = { x, y };
  }
  return { type, paths: type === 'drop' ? list : [], position: where };
}

export function createDesktopBridge(host: DesktopHost): Bridge {
  const listeners = new Map<string, Set<(event: ShellEvent) => void>>();

  host.installDeliver((event, payload) => {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handler of [...handlers]) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error(`listener for ${event} failed`, error);
      }
    }
  });

  async function invoke(command: string, args?: InvokeArgs | RawBody): Promise<unknown> {
    const url = IPC_BASE_URL + encodeURIComponent(command);
    let headers: Record<string, string>;
    let body: BodyInit;
    if (isRawBody(args)) {
      headers = { ...args.headers, 'Content-Type': 'application/octet-stream' };
      body = args.body as Uint8Array<ArrayBuffer>;
    } else {
      headers = { 'Content-Type': 'application/json' };
      body = JSON.stringify(args ?? {});
    }
    const response = await host.fetch(url, { method: 'POST', headers, body });
    if (response.ok && response.unpackedValue) return response.unpackedValue();
    const text = await response.text();
    if (!response.ok) {
      throw new Error(text || `${command} failed with status ${response.status}`);
    }
    if (text === '') return null;
    return JSON.parse(text) as unknown;
  }

  async function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<Unlisten> {
    let handlers = listeners.get(event);
    if (!handlers) {
      handlers = new Set();
      listeners.set(event, handlers);
      host.postMessage({ kind: 'listen', event });
    }
    const entry = handler as (event: ShellEvent) => void;
    handlers.add(entry);
    let active = true;
    return () => {
      if (!active) return;
      active = false;
      const set = listeners.get(event);
      if (!set) return;
      set.delete(entry);
      if (set.size === 0) {
        listeners.delete(event);
        host.postMessage({ kind: 'unlisten', event });
      }
    };
  }

  const label = host.windowLabel;
  const nothing = async (command: string, args: InvokeArgs): Promise<void> => {
    await invoke(command, args);
  };

  return {
    isDesktopShell: host.isDesktopShell,
    hasInvokeBridge: true,
    windowLabel: label,
    invoke,
    listen,
    windows: {
      create: (windowLabel: string, options: WindowOptions) =>
        nothing('plugin:webview|create_webview_window', { options: { ...options, label: windowLabel } }),
      labels: async () => {
        const answer = await invoke('plugin:window|get_all_windows', {});
        return Array.isArray(answer) ? answer.filter((l): l is string => typeof l === 'string') : [];
      },
      focus: (windowLabel) => nothing('plugin:window|set_focus', { label: windowLabel }),
      close: (windowLabel) => nothing('plugin:window|close', { label: windowLabel }),
      minimize: (windowLabel) => nothing('plugin:window|minimize', { label: windowLabel }),
      toggleMaximize: (windowLabel) => nothing('plugin:window|toggle_maximize', { label: windowLabel }),
      isMaximized: async (windowLabel) => (await invoke('plugin:window|is_maximized', { label: windowLabel })) === true,
      title: async (windowLabel) => {
        const answer = await invoke('plugin:window|title', { label: windowLabel });
        return typeof answer === 'string' ? answer : '';
      },
      startDragging: () => nothing('plugin:window|start_dragging', { label }),
    },
    supportsNativeMenus: true,
    popupMenu: async (entries: MenuEntry[], position: LogicalPosition) => {
      const actions = new Map<string, () => void>();
      const items = toWire(entries, actions);
      const chosen = await invoke('plugin:menu|popup', { items, x: position.x, y: position.y, label });
      if (typeof chosen === 'string') actions.get(chosen)?.();
    },
    // Its items act in the desktop process; the answer only says the menu closed.
    popupAppMenu: async (position: LogicalPosition, options?: { keyboard?: boolean }) => {
      await invoke('plugin:menu|popup', { menu: 'app', x: position.x, y: position.y, keyboard: options?.keyboard === true, label });
    },
    windowChrome: host.isDesktopShell ? host.chrome : null,
    onWindowChrome: (handler) => {
      let chrome = host.chrome;
      return listen(WINDOW_CHROME_EVENT, ({ payload }) => {
        if (typeof payload !== 'object' || payload === null) return;
        chrome = parseWindowChrome(payload, chrome);
        handler(chrome);
      });
    },
    assetUrl: (absolutePath: string) => ASSET_BASE_URL + encodeURIComponent(absolutePath),
    openBrowserTab: (url: string) => nothing('plugin:opener|open_url', { url }),
    onFileDrop: (handler) =>
      listen(FILE_DROP_EVENT, ({ payload }) => {
        const drop = parseFileDrop(payload);
        if (drop) handler(drop);
      }),
  };
}

interface ShellGlobals {
  __KESTROVAN_SHELL__?: { windowLabel?: unknown; chrome?: unknown };
  __kestrovanDeliver?: (event: string, payload: unknown) => void;
  webkit?: { messageHandlers?: { kestrovan?: { postMessage?: (message: unknown) => unknown } } };
  fetch?: typeof fetch;
  DecompressionStream?: typeof DecompressionStream;
  Worker?: typeof Worker;
}

// A page that can unpack gzip says so; the shell then sends its large answers (a store's
// snapshot is megabytes of JSON) packed, under this content type.
export const ACCEPT_PACKED_HEADER = 'X-Kestrovan-Accept';
export const PACKED_CONTENT_TYPE = 'application/gzip';

export interface Unpacker {
  unpack(packed: ArrayBuffer): Promise<Uint8Array>;
  // The answer's value; an answer like the one read before comes over that one's objects.
  read(packed: ArrayBuffer): Promise<unknown>;
}

// What the page needs of a worker.
export interface UnpackWorker {
  onmessage: ((event: MessageEvent<UnpackReply>) => void) | null;
  onerror: ((event: Event) => void) | null;
  postMessage(message: UnpackRequest): void;
  terminate(): void;
}

interface PendingRequest {
  packed: ArrayBuffer;
  read: boolean;
  done: (result: unknown) => void;
  fail: (error: Error) => void;
}

// Unpacks in a worker, so that a large answer arriving while the page starts or renders costs the
// page's thread only its decoding and parsing, and an answer much like the one before it (a write's
// answer is the whole store, changed in one task) costs it only the patch. Without a worker, or once
// it could not start, the page unpacks on its own thread. The body is copied to the worker, not
// moved, so that a request the worker never answers can still be unpacked here.
export function createUnpacker(Decompression: Decompression, startWorker: (() => UnpackWorker) | null): Unpacker {
  const onPage = (packed: ArrayBuffer) => unpackGzip(packed, Decompression);
  let worker: UnpackWorker | null = null;
  let broken = startWorker === null;
  let nextId = 1;
  const pending = new Map<number, PendingRequest>();
  // The answer the worker kept and the page holds too, by the worker's number for it.
  let held: { answer: number; value: unknown } | null = null;

  const onPageFor = (request: PendingRequest) => {
    const bytes = onPage(request.packed);
    (request.read ? bytes.then(readAnswer) : bytes).then(request.done, request.fail);
  };

  const giveUp = () => {
    broken = true;
    held = null;
    worker?.terminate();
    worker = null;
    const waiting = [...pending.values()];
    pending.clear();
    for (const request of waiting) onPageFor(request);
  };

  const send = (target: UnpackWorker, request: PendingRequest, base: number) => {
    const id = nextId++;
    pending.set(id, request);
    target.postMessage(request.read ? { id, packed: request.packed, read: { base } } : { id, packed: request.packed });
  };

  const settle = (request: PendingRequest, reply: UnpackReply) => {
    if ('error' in reply) return request.fail(new Error(reply.error));
    if ('patch' in reply) {
      if (held === null || held.answer !== reply.base) {
        // Patched against an answer this page no longer holds: the whole answer is asked for again.
        if (worker) send(worker, request, 0);
        else onPageFor(request);
        return;
      }
      const value = applyPatch(held.value, reply.patch);
      // Each answer is an object of its own, even one equal to the last.
      held = { answer: reply.answer, value: value === held.value ? freshOuter(value) : value };
      return request.done(held.value);
    }
    const bytes = new Uint8Array(reply.bytes);
    if (!request.read) return request.done(bytes);
    let value: unknown;
    try {
      value = readAnswer(bytes);
    } catch (failure) {
      return request.fail(failure instanceof Error ? failure : new Error(String(failure)));
    }
    if (reply.answer !== undefined && (held === null || reply.answer > held.answer)) held = { answer: reply.answer, value };
    request.done(value);
  };

  const ensureWorker = (): UnpackWorker | null => {
    if (worker || broken || !startWorker) return worker;
    try {
      worker = startWorker();
    } catch {
      broken = true;
      return null;
    }
    worker.onmessage = ({ data }) => {
      const request = pending.get(data.id);
      if (!request) return;
      pending.delete(data.id);
      settle(request, data);
    };
    worker.onerror = giveUp;
    return worker;
  };
  // Started at once: the first large answer is the window's first snapshot, on its way already.
  ensureWorker();

  const request = (packed: ArrayBuffer, read: boolean) =>
    new Promise<unknown>((done, fail) => {
      const entry: PendingRequest = { packed, read, done, fail };
      const target = ensureWorker();
      if (target) send(target, entry, held?.answer ?? 0);
      else onPageFor(entry);
    });

  return {
    unpack: (packed) => request(packed, false) as Promise<Uint8Array>,
    read: (packed) => request(packed, true),
  };
}

export function sameBytes(a: ArrayBuffer, b: ArrayBuffer): boolean {
  if (a.byteLength !== b.byteLength) return false;
  const words = a.byteLength >> 2;
  const left = new Int32Array(a, 0, words);
  const right = new Int32Array(b, 0, words);
  for (let i = 0; i < words; i += 1) if (left[i] !== right[i]) return false;
  const leftBytes = new Uint8Array(a);
  const rightBytes = new Uint8Array(b);
  for (let i = words << 2; i < a.byteLength; i += 1) if (leftBytes[i] !== rightBytes[i]) return false;
  return true;
}

// A new outer object or array over the same members: each answer is an object of its own, so its
// readers see that it arrived, while every record in it stays the one already held.
function freshOuter(value: unknown): unknown {
  if (Array.isArray(value)) return value.slice();
  if (typeof value === 'object' && value !== null) return { ...value };
  return value;
}

function unpackingFetch(pageFetch: typeof fetch, unpacker: Unpacker): FetchLike {
  // The last packed answer and its value. The shell packs the same text into the same bytes, and
  // the store's snapshot often comes twice unchanged (a write's answer, then the read its change
  // events ask for): the second is then neither unpacked nor parsed again, which at thousands
  // of tasks would hold the page's thread for a good part of a second. The value is kept while it
  // is still being read, since the second often arrives before the first is unpacked.
  let last: { packed: ArrayBuffer; value: Promise<unknown> } | null = null;
  return async (url, init) => {
    const response = await pageFetch(url, { ...init, headers: { ...init.headers, [ACCEPT_PACKED_HEADER]: 'gzip' } });
    if (response.headers.get('Content-Type') !== PACKED_CONTENT_TYPE) return response;
    const packed = response.arrayBuffer();
    const text = async () => new TextDecoder().decode(await unpacker.unpack(await packed));
    return {
      ok: response.ok,
      status: response.status,
      text,
      unpackedValue: async () => {
        const body = await packed;
        const earlier = last;
        if (earlier !== null && sameBytes(earlier.packed, body)) {
          // A read that failed is not kept (below); this one then reads its own bytes.
          const value = await earlier.value.then(freshOuter, () => undefined);
          if (value !== undefined) return value;
        }
        const entry = { packed: body, value: unpacker.read(body) };
        last = entry;
        entry.value.catch(() => {
          if (last === entry) last = null;
        });
        return entry.value;
      },
    };
  };
}

// Written out as the build recognises a worker: it bundles the worker's script as a file of its own.
function startUnpackWorker(): UnpackWorker {
  return new Worker(new URL('./unpackWorker.ts', import.meta.url), { type: 'module' }) as unknown as UnpackWorker;
}

export function shellMessageHandler(scope: object): ((message: unknown) => unknown) | null {
  const handler = (scope as ShellGlobals).webkit?.messageHandlers?.kestrovan;
  return handler && typeof handler.postMessage === 'function' ? handler.postMessage.bind(handler) : null;
}

// A frameless, opaque window with GTK's default layout, for a flag without a chrome report.
const DEFAULT_CHROME: WindowChrome = { decorationLayout: DEFAULT_DECORATION_LAYOUT, transparent: false, frameless: true };

export function shellFlag(scope: object): { windowLabel: string; chrome: WindowChrome } | null {
  const flag = (scope as ShellGlobals).__KESTROVAN_SHELL__;
  if (typeof flag !== 'object' || flag === null) return null;
  return {
    windowLabel: typeof flag.windowLabel === 'string' && flag.windowLabel ? flag.windowLabel : 'main',
    chrome: parseWindowChrome(flag.chrome, DEFAULT_CHROME),
  };
}

// The host over the real page globals.
export function pageDesktopHost(scope: object): DesktopHost {
  const globals = scope as ShellGlobals;
  const post = shellMessageHandler(scope);
  const flag = shellFlag(scope);
  const pageFetch = globals.fetch;
  const Decompression = globals.DecompressionStream;
  // Only the shell packs answers, so only its pages start the worker.
  const canStartWorker = flag !== null && typeof globals.Worker === 'function';
  const fetchAnswer =
    pageFetch && Decompression
      ? unpackingFetch(pageFetch, createUnpacker(Decompression, canStartWorker ? startUnpackWorker : null))
      : pageFetch;
  return {
    isDesktopShell: flag !== null,
    windowLabel: flag?.windowLabel ?? 'main',
    chrome: flag?.chrome ?? DEFAULT_CHROME,
    fetch: (url, init) => {
      if (!fetchAnswer) return Promise.reject(new Error('fetch is not available'));
      return fetchAnswer(url, init);
    },
    postMessage: (message) => {
      post?.(message);
    },
    installDeliver: (deliver) => {
      globals.__kestrovanDeliver = deliver;
    },
  };
}
