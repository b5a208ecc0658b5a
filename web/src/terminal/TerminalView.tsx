// One terminal emulator bound to one terminal session. It owns its connection and its emulator and
// rebuilds both when the terminal, its label or the theme changes. Keystrokes are sent only while
// this view holds the session's input (the desktop accepts them from the last claimant alone).

import { FitAddon } from '@xterm/addon-fit';
import { SearchAddon, type ISearchOptions } from '@xterm/addon-search';
import { WebLinksAddon } from '@xterm/addon-web-links';
import { Terminal, type IDisposable, type ILink } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';
import { ChevronDown, ChevronUp, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { getBridge } from '../bridge';
import { saveEditorImage } from '../client/commands';
import { openExternalUrl, openLinkTarget } from '../client/links';
import { errorText } from '../client/transport';
import { recordSlowdown, type SlowdownEntry } from '../profiler/slowdownProfiler';
import { useSlowdownSurface } from '../profiler/useSlowdownProfiler';
import { FrameWriter } from './frameWriter';
import { connectTerminal, type TerminalConnection } from './terminalClient';
import {
  countMatches,
  droppedPathsText,
  findCountText,
  findPathLinks,
  imageAttachmentText,
  isFindAgainShortcut,
  isFindShortcut,
  isMacPlatform,
  isTabSwitchKey,
  OutputBurstMeter,
} from './terminalText';
import { findDecorations, shippedFontLoaded, terminalColors, terminalFontFamily, type TerminalTheme } from './terminalTheme';
import './terminal.css';
import './terminalFont.css';

export interface AttachmentTarget {
  projectId: number;
  todoId: number;
}

export interface TerminalViewProps {
  ptyId: number;
  label: string;
  active?: boolean;
  focusNonce?: number;
  attachmentTarget?: AttachmentTarget | null;
  theme?: TerminalTheme;
}

export const CONNECT_TIMEOUT_MS = 8000;
export const TIMEOUT_MESSAGE = 'Timed out waiting for the backend terminal session to respond.';

let webgl2Answer: boolean | null = null;

// Asked once per window: a scratch canvas either gives a WebGL 2 context or it does not.
function webgl2Available(): boolean {
  if (webgl2Answer === null) {
    try {
      webgl2Answer = document.createElement('canvas').getContext('webgl2') !== null;
    } catch {
      webgl2Answer = false;
    }
  }
  return webgl2Answer;
}

// The GPU renderer is a bonus: when it cannot start, or its context is lost later, the emulator
// keeps its default renderer and nothing drawn is lost.
async function loadGpuRenderer(term: Terminal, alive: () => boolean): Promise<IDisposable | null> {
  if (!webgl2Available()) return null;
  try {
    const { WebglAddon } = await import('@xterm/addon-webgl');
    if (!alive()) return null;
    const addon = new WebglAddon();
    term.loadAddon(addon);
    addon.onContextLoss(() => addon.dispose());
    return addon;
  } catch {
    return null;
  }
}

const lineEncoder = new TextEncoder();
// A notice on a line of its own, as writeln('') and writeln(text) would give.
const lineBytes = (text: string) => lineEncoder.encode(`\r\n${text}\r\n`);

const isMac = () => typeof navigator !== 'undefined' && isMacPlatform(navigator.platform ?? '', navigator.userAgent ?? '');

function withModifier(event: MouseEvent): boolean {
  return isMac() ? event.metaKey : event.ctrlKey;
}

function record(entry: Omit<SlowdownEntry, 'surface'>): void {
  recordSlowdown({ ...entry, surface: 'terminal' });
}

function readAsBase64(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onerror = () => reject(reader.error ?? new Error('could not read image'));
    reader.onload = () => {
      const url = typeof reader.result === 'string' ? reader.result : '';
      resolve(url.slice(url.lastIndexOf(',') + 1));
    };
    reader.readAsDataURL(file);
  });
}

function imageFilesOfClipboard(data: DataTransfer | null): File[] {
  if (!data) return [];
  const fromItems: File[] = [];
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind !== 'file' || !item.type.startsWith('image/')) continue;
    const file = item.getAsFile();
    if (file) fromItems.push(file);
  }
  if (fromItems.length > 0) return fromItems;
  return Array.from(data.files ?? []).filter((file) => file.type.startsWith('image/'));
}

// Links over file paths: each buffer line is scanned and a path becomes a link over its columns.
function pathLinkProvider(term: Terminal): IDisposable {
  return term.registerLinkProvider({
    provideLinks(lineNumber, callback) {
      const line = term.buffer.active.getLine(lineNumber - 1);
      if (!line) return callback(undefined);
      // The line text and, for each code unit, the column of its cell (wide characters take two).
      let text = '';
      const columns: number[] = [];
      for (let x = 0; x < line.length; x += 1) {
        const cell = line.getCell(x);
        if (!cell || cell.getWidth() === 0) continue;
        const chars = cell.getChars() || ' ';
        for (let i = 0; i < chars.length; i += 1) columns.push(x);
        text += chars;
      }
      const links: ILink[] = findPathLinks(text).map((found) => ({
        text: found.text,
        range: {
          start: { x: (columns[found.start] ?? 0) + 1, y: lineNumber },
          end: { x: (columns[found.end - 1] ?? 0) + 1, y: lineNumber },
        },
        activate: (event, linkText) => {
          if (withModifier(event)) void openLinkTarget(linkText).catch(() => {});
        },
      }));
      callback(links.length > 0 ? links : undefined);
    },
  });
}

function bufferMatchCount(term: Terminal, query: string) {
  const buffer = term.buffer.active;
  const lines: { row: number; text: string }[] = [];
  for (let row = 0; row < buffer.length; row += 1) {
    const line = buffer.getLine(row);
    if (!line) continue;
    const text = line.translateToString(true);
    const last = lines.at(-1);
    if (line.isWrapped && last) last.text = last.text.padEnd((row - last.row) * term.cols) + text;
    else lines.push({ row, text });
  }
  const selected = term.getSelectionPosition();
  return countMatches(lines, query, term.cols, selected ? { row: selected.start.y, col: selected.start.x } : null);
}

interface ViewRuntime {
  term: Terminal;
  fit: FitAddon;
  search: SearchAddon;
  connection: TerminalConnection | null;
  ownsInput: boolean;
  lastSize: { cols: number; rows: number } | null;
  plainSearch: boolean;
}

export function TerminalView({ ptyId, label, active = true, focusNonce = 0, attachmentTarget = null, theme = 'dark' }: TerminalViewProps) {
  const surfaceRef = useRef<HTMLDivElement | null>(null);
  const findInputRef = useRef<HTMLInputElement | null>(null);
  const runtimeRef = useRef<ViewRuntime | null>(null);
  const attachmentRef = useRef(attachmentTarget);
  attachmentRef.current = attachmentTarget;
  const [connecting, setConnecting] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [findOpen, setFindOpen] = useState(false);
  const [findFocus, setFindFocus] = useState(0);
  const [findQuery, setFindQuery] = useState('');
  const [findResult, setFindResult] = useState<{ resultIndex: number; resultCount: number } | null>(null);
  const detail = `${label}/pty:${ptyId}`;
  useSlowdownSurface('terminal-surface', detail);

  useEffect(() => {
    const surface = surfaceRef.current;
    if (!surface) return;
    let removed = false;
    setError(null);
    setConnecting(true);
    setFindResult(null);
    record({ kind: 'terminal-attach-started', detail });

    const style = getComputedStyle(surface);
    const term = new Terminal({
      cursorBlink: true,
      fontSize: 12,
      fontFamily: terminalFontFamily(style.fontFamily, style.getPropertyValue('--terminal-font-family')),
      scrollback: 20_000,
      minimumContrastRatio: 4.5,
      allowProposedApi: false,
      theme: terminalColors(theme, (name) => style.getPropertyValue(name)),
    });
    const fit = new FitAddon();
    const search = new SearchAddon();
    term.loadAddon(fit);
    term.loadAddon(search);
    term.loadAddon(new WebLinksAddon((event, uri) => {
      if (withModifier(event)) void openExternalUrl(uri).catch(() => {});
    }));
    const disposables: IDisposable[] = [pathLinkProvider(term)];
    term.open(surface);
    let gpu: IDisposable | null = null;
    void loadGpuRenderer(term, () => !removed).then((addon) => {
      if (removed) addon?.dispose();
      else gpu = addon;
    });

    const output = new FrameWriter((bytes, parsed) => term.write(bytes, parsed), {
      request: (callback) => requestAnimationFrame(callback),
      cancel: (handle) => cancelAnimationFrame(handle as number),
    });

    const runtime: ViewRuntime = { term, fit, search, connection: null, ownsInput: false, lastSize: null, plainSearch: false };
    runtimeRef.current = runtime;

    const fitNow = () => {
      try {
        fit.fit();
        term.refresh(0, term.rows - 1);
      } catch {
        // A hidden surface has no size to fit to.
      }
    };
    fitNow();
    let frame = 0;
    const observer = new ResizeObserver(() => {
      if (frame !== 0) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        fitNow();
      });
    });
    observer.observe(surface);
    // Opened before the shipped font may have loaded: measure the cells again once it has.
    void shippedFontLoaded(document.fonts).then(() => {
      if (removed) return;
      const family = term.options.fontFamily ?? '';
      term.options.fontFamily = 'monospace';
      term.options.fontFamily = family;
      fitNow();
    });

    const syncSize = () => {
      const connection = runtime.connection;
      if (!connection) return;
      const { cols, rows } = term;
      if (runtime.lastSize && runtime.lastSize.cols === cols && runtime.lastSize.rows === rows) return;
      runtime.lastSize = { cols, rows };
      record({ kind: 'terminal-resize-sync', detail: `${detail}/${cols}x${rows}` });
      void connection.resize(cols, rows).catch(() => {});
    };

    let settled = false;
    const timeout = window.setTimeout(() => {
      if (removed || settled) return;
      setConnecting(false);
      setError(TIMEOUT_MESSAGE);
      output.push(lineBytes(`[Terminal session is not responding: ${TIMEOUT_MESSAGE}]`));
    }, CONNECT_TIMEOUT_MS);

    disposables.push(
      term.onData((data) => {
        const connection = runtime.connection;
        if (runtime.ownsInput && connection) void connection.write(data).catch(() => {});
      }),
      term.onResize(syncSize),
      search.onDidChangeResults((result) => setFindResult({ resultIndex: result.resultIndex, resultCount: result.resultCount })),
    );

    term.attachCustomKeyEventHandler((event) => {
      if (isFindShortcut(event, isMac())) {
        if (event.type === 'keydown') {
          event.preventDefault();
          setFindOpen(true);
          setFindFocus((count) => count + 1);
        }
        return false;
      }
      return !isTabSwitchKey(event);
    });

    const claim = () => {
      runtime.ownsInput = true;
      void runtime.connection?.claimInput().catch(() => {});
    };
    const onFocusIn = () => claim();
    const onFocusOut = () => {
      window.setTimeout(() => {
        if (removed || surface.contains(document.activeElement)) return;
        runtime.ownsInput = false;
        void runtime.connection?.releaseInput().catch(() => {});
      }, 0);
    };
    surface.addEventListener('focusin', onFocusIn);
    surface.addEventListener('focusout', onFocusOut);

    const saveAndType = async (files: File[]) => {
      const target = attachmentRef.current;
      const connection = runtime.connection;
      if (!target || !connection) return;
      try {
        const saved = await Promise.all(
          files.map(async (file) => {
            const fileName = file.name || 'terminal-image';
            const image = await saveEditorImage({
              base64Data: await readAsBase64(file),
              fileName,
              mimeType: file.type,
              projectId: target.projectId,
              scope: 'message',
              todoId: target.todoId,
            });
            return { fileName, markdownPath: image.markdownPath };
          }),
        );
        if (!removed && runtime.ownsInput) void connection.write(imageAttachmentText(saved)).catch(() => {});
      } catch {
        // A failed save leaves the terminal untouched.
      }
    };
    const onPaste = (event: ClipboardEvent) => {
      if (!attachmentRef.current || !runtime.connection) return;
      const images = imageFilesOfClipboard(event.clipboardData);
      if (images.length === 0) return;
      event.preventDefault();
      event.stopPropagation();
      void saveAndType(images);
    };
    const onDragOver = (event: DragEvent) => {
      if (attachmentRef.current) event.preventDefault();
    };
    const onDrop = (event: DragEvent) => {
      if (!attachmentRef.current) return;
      event.preventDefault();
      event.stopPropagation();
      const images = Array.from(event.dataTransfer?.files ?? []).filter((file) => file.type.startsWith('image/'));
      if (images.length > 0 && runtime.connection) void saveAndType(images);
    };
    surface.addEventListener('paste', onPaste, true);
    surface.addEventListener('dragover', onDragOver);
    surface.addEventListener('drop', onDrop, true);

    let stopFileDrop: (() => void) | null = null;
    void getBridge()
      .onFileDrop((drop) => {
        if (drop.type !== 'drop' || drop.paths.length === 0) return;
        if (!surface.contains(document.activeElement)) return;
        const connection = runtime.connection;
        const text = droppedPathsText(drop.paths);
        if (text && connection && runtime.ownsInput) void connection.write(text).catch(() => {});
      })
      .then((stop) => {
        if (removed) stop();
        else stopFileDrop = stop;
      })
      .catch(() => {});

    const burst = new OutputBurstMeter();
    void connectTerminal(ptyId, {
      onData: (bytes) => {
        output.push(bytes);
        const found = burst.add(bytes.length, performance.now());
        if (found) record({ kind: 'terminal-output-burst', count: found.count, durationMs: found.durationMs, detail });
      },
      onExit: (code) => output.push(lineBytes(`[${label} exited with code ${code}]`)),
      onReset: () => {
        output.clear();
        term.reset();
      },
    }).then(
      (connection) => {
        if (removed) {
          connection.dispose();
          return;
        }
        settled = true;
        window.clearTimeout(timeout);
        runtime.connection = connection;
        setConnecting(false);
        setError(null);
        record({ kind: 'terminal-attached', detail });
        runtime.lastSize = null;
        syncSize();
        if (runtime.ownsInput || surface.contains(document.activeElement)) claim();
      },
      (failure: unknown) => {
        if (removed) return;
        settled = true;
        window.clearTimeout(timeout);
        const message = errorText(failure);
        setConnecting(false);
        setError(message);
        output.push(lineBytes(`[Terminal session is no longer available: ${message}]`));
      },
    );

    return () => {
      removed = true;
      const connection = runtime.connection;
      if (runtime.ownsInput && connection) void connection.releaseInput().catch(() => {});
      runtime.ownsInput = false;
      runtime.connection = null;
      runtimeRef.current = null;
      window.clearTimeout(timeout);
      if (frame !== 0) cancelAnimationFrame(frame);
      connection?.dispose();
      output.clear();
      record({ kind: 'terminal-detached', detail });
      for (const disposable of disposables) disposable.dispose();
      observer.disconnect();
      surface.removeEventListener('focusin', onFocusIn);
      surface.removeEventListener('focusout', onFocusOut);
      surface.removeEventListener('paste', onPaste, true);
      surface.removeEventListener('dragover', onDragOver);
      surface.removeEventListener('drop', onDrop, true);
      stopFileDrop?.();
      // The emulator goes after the pane switch has been drawn.
      record({ kind: 'terminal-dispose-scheduled', detail });
      requestAnimationFrame(() =>
        requestAnimationFrame(() =>
          window.setTimeout(() => {
            const started = performance.now();
            gpu?.dispose();
            term.dispose();
            record({ kind: 'terminal-disposed', detail, durationMs: Math.round(performance.now() - started) });
          }, 0),
        ),
      );
    };
  }, [ptyId, label, theme, detail]);

  // A pane that becomes visible fits on the next frame.
  useEffect(() => {
    if (!active) return;
    const frame = requestAnimationFrame(() => {
      const runtime = runtimeRef.current;
      if (!runtime) return;
      try {
        runtime.fit.fit();
        runtime.term.refresh(0, runtime.term.rows - 1);
      } catch {
        // Not laid out yet.
      }
    });
    return () => cancelAnimationFrame(frame);
  }, [active]);

  // Only a new request takes the focus; a pane shown by a click keeps the focus where it is.
  const handledNonce = useRef(0);
  useEffect(() => {
    if (!active || focusNonce === 0 || focusNonce === handledNonce.current) return;
    const frame = requestAnimationFrame(() => {
      handledNonce.current = focusNonce;
      runtimeRef.current?.term.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [active, focusNonce]);

  useEffect(() => {
    if (!findOpen) return;
    const input = findInputRef.current;
    input?.focus();
    input?.select();
  }, [findOpen, findFocus]);

  const searchOptions = (incremental: boolean): ISearchOptions => ({
    caseSensitive: false,
    regex: false,
    incremental,
    decorations: findDecorations(theme),
  });
  const runSearch = (query: string, direction: 'next' | 'previous', incremental = false) => {
    const runtime = runtimeRef.current;
    if (!runtime) return;
    if (query === '') {
      runtime.search.clearDecorations();
      setFindResult(null);
      return;
    }
    const find = (options: ISearchOptions) =>
      direction === 'next' ? runtime.search.findNext(query, options) : runtime.search.findPrevious(query, options);
    const { decorations: _none, ...plain } = searchOptions(incremental);
    if (runtime.plainSearch) {
      find(plain);
    } else {
      try {
        find(searchOptions(incremental));
      } catch {
        // Highlights need the emulator's experimental interfaces; a failed attempt may already have
        // moved the selection, so this view searches plainly from now on.
        runtime.plainSearch = true;
        find(plain);
      }
    }
    // Without highlights the search reports no results, so the count is taken from the buffer.
    setFindResult(bufferMatchCount(runtime.term, query));
  };
  const closeFind = () => {
    runtimeRef.current?.search.clearDecorations();
    setFindResult(null);
    setFindOpen(false);
    runtimeRef.current?.term.focus();
  };

  return (
    <div className="terminal-view" data-terminal-theme={theme} data-connecting={connecting}>
      <div
        ref={surfaceRef}
        className="terminal-surface"
        role="group"
        aria-label={label}
        data-pty-id={ptyId}
        onWheel={(event) => event.stopPropagation()}
        onTouchMove={(event) => event.stopPropagation()}
      />
      {connecting ? (
        <div className="terminal-status" role="status">
          Connecting to terminal...
        </div>
      ) : null}
      {error !== null ? (
        <div className="terminal-alert" role="alert">
          <strong>Terminal session is no longer available</strong>
          <span>{error}</span>
        </div>
      ) : null}
      {findOpen ? (
        <div className="terminal-find" role="search" aria-label="Find in terminal" data-find-ignore="">
          <input
            ref={findInputRef}
            aria-label="Find in terminal input"
            placeholder="Find in terminal…"
            value={findQuery}
            onChange={(event) => {
              setFindQuery(event.target.value);
              runSearch(event.target.value, 'next', true);
            }}
            onKeyDown={(event) => {
              if (event.key === 'Escape') {
                event.preventDefault();
                closeFind();
              } else if (event.key === 'Enter') {
                event.preventDefault();
                runSearch(findQuery, event.shiftKey ? 'previous' : 'next');
              } else if (isFindAgainShortcut(event)) {
                event.preventDefault();
                runSearch(findQuery, event.shiftKey ? 'previous' : 'next');
              }
            }}
          />
          <span className="terminal-find-count" aria-live="polite">
            {findQuery === '' ? '' : findCountText(findResult)}
          </span>
          <button type="button" className="icon-button" aria-label="Previous match" title="Previous match" onClick={() => runSearch(findQuery, 'previous')}>
            <ChevronUp aria-hidden="true" />
          </button>
          <button type="button" className="icon-button" aria-label="Next match" title="Next match" onClick={() => runSearch(findQuery, 'next')}>
            <ChevronDown aria-hidden="true" />
          </button>
          <button type="button" className="icon-button" aria-label="Close terminal find" title="Close terminal find" onClick={closeFind}>
            <X aria-hidden="true" />
          </button>
        </div>
      ) : null}
    </div>
  );
}
