// One terminal emulator bound to one terminal session. It owns its connection and its emulator and
// rebuilds both when the terminal, its label or the theme changes (useTerminalSession). Keystrokes
// are sent only while this view holds the session's input (the desktop accepts them from the last
// claimant alone).

import { useEffect, useRef, useState } from 'react';
import { useSlowdownSurface } from '../profiler/useSlowdownProfiler';
import { TerminalFindBar, type FindResult } from './TerminalFindBar';
import type { AttachmentTarget } from './terminalDrops';
import type { TerminalTheme } from './terminalTheme';
import { useTerminalSession } from './useTerminalSession';
import './terminal.css';
import './terminalFont.css';

export type { AttachmentTarget } from './terminalDrops';
export { CONNECT_TIMEOUT_MS, TIMEOUT_MESSAGE } from './useTerminalSession';

export interface TerminalViewProps {
  ptyId: number;
  label: string;
  active?: boolean;
  focusNonce?: number;
  attachmentTarget?: AttachmentTarget | null;
  theme?: TerminalTheme;
}

export function TerminalView({ ptyId, label, active = true, focusNonce = 0, attachmentTarget = null, theme = 'dark' }: TerminalViewProps) {
  const surfaceRef = useRef<HTMLDivElement | null>(null);
  const [findOpen, setFindOpen] = useState(false);
  const [findFocus, setFindFocus] = useState(0);
  const [findResult, setFindResult] = useState<FindResult | null>(null);
  const { runtimeRef, connecting, error, inputError, detail } = useTerminalSession({
    surfaceRef,
    ptyId,
    label,
    theme,
    attachmentTarget,
    onFindShortcut: () => {
      setFindOpen(true);
      setFindFocus((count) => count + 1);
    },
    onSearchResults: setFindResult,
  });
  useSlowdownSurface('terminal-surface', detail);

  // A pane that becomes visible fits on the next frame.
  useEffect(() => {
    if (!active) return;
    const frame = requestAnimationFrame(() => runtimeRef.current?.emulator.fitNow());
    return () => cancelAnimationFrame(frame);
  }, [active, runtimeRef]);

  // Only a new request takes the focus; a pane shown by a click keeps the focus where it is.
  const handledNonce = useRef(0);
  useEffect(() => {
    if (!active || focusNonce === 0 || focusNonce === handledNonce.current) return;
    const frame = requestAnimationFrame(() => {
      handledNonce.current = focusNonce;
      runtimeRef.current?.emulator.term.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [active, focusNonce, runtimeRef]);

  const closeFind = () => {
    runtimeRef.current?.emulator.search.clearDecorations();
    setFindResult(null);
    setFindOpen(false);
    runtimeRef.current?.emulator.term.focus();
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
      {inputError !== null && error === null ? (
        <div className="terminal-input-status" role="status">
          {inputError}
        </div>
      ) : null}
      {findOpen ? (
        <TerminalFindBar runtimeRef={runtimeRef} theme={theme} focusCount={findFocus} result={findResult} onResult={setFindResult} onClose={closeFind} />
      ) : null}
    </div>
  );
}
