// One emulator bound to one terminal session for as long as the terminal, its label and the theme
// stay the same: output drawn frame by frame, keystrokes sent while this view holds the input, the
// session's size kept equal to the emulator's, the connect time-out, and everything given up again
// when the view goes or is rebuilt.

import { useEffect, useRef, useState, type RefObject } from 'react';
import type { IDisposable } from '@xterm/xterm';
import { errorText } from '../client/transport';
import { recordSlowdown, type SlowdownEntry } from '../profiler/slowdownProfiler';
import { createEmulator, isMac, type Emulator } from './emulator';
import { FrameWriter } from './frameWriter';
import { connectTerminal, type TerminalConnection } from './terminalClient';
import { listenForDroppedPaths, listenForImages, type AttachmentTarget } from './terminalDrops';
import { inputFailureText, isFindShortcut, isTabSwitchKey, OutputBurstMeter, type InputCommand } from './terminalText';
import { shippedFontLoaded, type TerminalTheme } from './terminalTheme';

export const CONNECT_TIMEOUT_MS = 8000;
export const TIMEOUT_MESSAGE = 'Timed out waiting for the backend terminal session to respond.';

export interface ViewRuntime {
  emulator: Emulator;
  connection: TerminalConnection | null;
  ownsInput: boolean;
  lastSize: { cols: number; rows: number } | null;
  plainSearch: boolean;
}

const lineEncoder = new TextEncoder();
// A notice on a line of its own, as writeln('') and writeln(text) would give.
const lineBytes = (text: string) => lineEncoder.encode(`\r\n${text}\r\n`);

function record(entry: Omit<SlowdownEntry, 'surface'>): void {
  recordSlowdown({ ...entry, surface: 'terminal' });
}

export function useTerminalSession({
  surfaceRef,
  ptyId,
  label,
  theme,
  attachmentTarget,
  onFindShortcut,
  onSearchResults,
}: {
  surfaceRef: RefObject<HTMLDivElement | null>;
  ptyId: number;
  label: string;
  theme: TerminalTheme;
  attachmentTarget: AttachmentTarget | null;
  // The find key pressed inside the emulator.
  onFindShortcut(): void;
  // The search add-on's count (null: a new emulator, nothing searched yet).
  onSearchResults(result: { resultIndex: number; resultCount: number } | null): void;
}) {
  const runtimeRef = useRef<ViewRuntime | null>(null);
  const attachmentRef = useRef(attachmentTarget);
  attachmentRef.current = attachmentTarget;
  const findRef = useRef({ onFindShortcut, onSearchResults });
  findRef.current = { onFindShortcut, onSearchResults };
  const [connecting, setConnecting] = useState(true);
  const [error, setError] = useState<string | null>(null);
  // The last refused or failed input command, in the backend's words; the next one that goes through clears it.
  const [inputError, setInputError] = useState<string | null>(null);
  const inputErrorRef = useRef<string | null>(null);
  const detail = `${label}/pty:${ptyId}`;

  useEffect(() => {
    const surface = surfaceRef.current;
    if (!surface) return;
    let removed = false;
    setError(null);
    setConnecting(true);
    inputErrorRef.current = null;
    setInputError(null);
    findRef.current.onSearchResults(null);
    const reportInput = (command: InputCommand, sent: Promise<unknown>) => {
      sent.then(
        () => {
          if (removed || inputErrorRef.current === null) return;
          inputErrorRef.current = null;
          setInputError(null);
        },
        (failure: unknown) => {
          if (removed) return;
          const text = inputFailureText(command, errorText(failure));
          inputErrorRef.current = text;
          setInputError(text);
        },
      );
    };
    record({ kind: 'terminal-attach-started', detail });

    const emulator = createEmulator(surface, theme);
    const { term } = emulator;
    const output = new FrameWriter((bytes, parsed) => term.write(bytes, parsed), {
      request: (callback) => requestAnimationFrame(callback),
      cancel: (handle) => cancelAnimationFrame(handle as number),
    });
    const runtime: ViewRuntime = { emulator, connection: null, ownsInput: false, lastSize: null, plainSearch: false };
    runtimeRef.current = runtime;

    emulator.fitNow();
    let frame = 0;
    const observer = new ResizeObserver(() => {
      if (frame !== 0) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        emulator.fitNow();
      });
    });
    observer.observe(surface);
    // Opened before the shipped font may have loaded: measure the cells again once it has.
    void shippedFontLoaded(document.fonts).then(() => {
      if (removed) return;
      const family = term.options.fontFamily ?? '';
      term.options.fontFamily = 'monospace';
      term.options.fontFamily = family;
      emulator.fitNow();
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

    const disposables: IDisposable[] = [
      term.onData((data) => {
        const connection = runtime.connection;
        if (runtime.ownsInput && connection) reportInput('write', connection.write(data));
      }),
      term.onResize(syncSize),
      emulator.search.onDidChangeResults((result) => findRef.current.onSearchResults({ resultIndex: result.resultIndex, resultCount: result.resultCount })),
    ];

    term.attachCustomKeyEventHandler((event) => {
      if (isFindShortcut(event, isMac())) {
        if (event.type === 'keydown') {
          event.preventDefault();
          findRef.current.onFindShortcut();
        }
        return false;
      }
      return !isTabSwitchKey(event);
    });

    const claim = () => {
      runtime.ownsInput = true;
      if (runtime.connection) reportInput('claim', runtime.connection.claimInput());
    };
    const onFocusIn = () => claim();
    const onFocusOut = () => {
      window.setTimeout(() => {
        if (removed || surface.contains(document.activeElement)) return;
        runtime.ownsInput = false;
        if (runtime.connection) reportInput('release', runtime.connection.releaseInput());
      }, 0);
    };
    surface.addEventListener('focusin', onFocusIn);
    surface.addEventListener('focusout', onFocusOut);

    const dropTarget = {
      surface,
      attachment: () => attachmentRef.current,
      connection: () => runtime.connection,
      ownsInput: () => runtime.ownsInput,
      removed: () => removed,
      reportWrite: (sent: Promise<unknown>) => reportInput('write', sent),
    };
    const stopImages = listenForImages(dropTarget);
    const stopPaths = listenForDroppedPaths(dropTarget);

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
      stopImages();
      stopPaths();
      // The emulator goes after the pane switch has been drawn.
      record({ kind: 'terminal-dispose-scheduled', detail });
      emulator.dispose((durationMs) => record({ kind: 'terminal-disposed', detail, durationMs }));
    };
  }, [ptyId, label, theme, detail, surfaceRef]);

  return { runtimeRef, connecting, error, inputError, detail };
}
