// The execution panel's tab strip: Artifacts, one tab per terminal, the starting tab. The tabs scroll
// sideways and the strip scrolls to the selected one; when they do not all fit, a menu lists them
// all. "New Terminal" stays at the end of the strip, outside the scrolling part.

import { ChevronDown, Plus, X } from 'lucide-react';
import { useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import type { ExecutionTerminalSummary } from '../client/records';
import { revealOffset } from '../shared/overflowFit';
import { menuBelow } from '../shared/OverflowToolbar';
import { useDismiss } from '../shared/useDismiss';
import { ARTIFACTS_TAB, kindLabel, PENDING_TAB, terminalTabKey } from './panelState';

export interface TerminalTabsProps {
  terminals: readonly ExecutionTerminalSummary[];
  selected: string;
  startingKind: string | null;
  rename: { ptyId: number; label: string } | null;
  newTerminalDisabled: boolean;
  newTerminalTitle: string | undefined;
  onSelect(key: string): void;
  onArtifactsContextMenu?: ((event: React.MouseEvent) => void) | undefined;
  onTabContextMenu(terminal: ExecutionTerminalSummary, event: React.MouseEvent): void;
  onStartRename(terminal: ExecutionTerminalSummary): void;
  onRenameChange(label: string): void;
  onRenameSave(): void;
  onRenameCancel(): void;
  onClose(terminal: ExecutionTerminalSummary): void;
  onNewTerminal(): void;
}

export function TerminalTabs(props: TerminalTabsProps) {
  const { terminals, selected, startingKind, rename } = props;
  const strip = useRef<HTMLDivElement>(null);
  const [overflowing, setOverflowing] = useState(false);
  const [listOpen, setListOpen] = useState<CSSProperties | null>(null);
  const list = useRef<HTMLDivElement>(null);
  const listButton = useRef<HTMLButtonElement>(null);
  useDismiss(listOpen !== null, () => setListOpen(null), list, listButton);

  // The selected tab comes into view; the strip tells whether its tabs overflow.
  useLayoutEffect(() => {
    const element = strip.current;
    if (!element) return;
    const tab = element.querySelector<HTMLElement>(`[data-tab-key="${CSS.escape(selected)}"]`);
    if (tab) element.scrollLeft = revealOffset(tab.offsetLeft, tab.offsetWidth, element.scrollLeft, element.clientWidth);
    setOverflowing(element.scrollWidth > element.clientWidth + 1);
  }, [selected, terminals, startingKind]);
  useLayoutEffect(() => {
    const element = strip.current;
    if (!element) return;
    const observer = new ResizeObserver(() => setOverflowing(element.scrollWidth > element.clientWidth + 1));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const entries: Array<{ key: string; label: string }> = [
    { key: ARTIFACTS_TAB, label: 'Artifacts' },
    ...terminals.map((terminal) => ({ key: terminalTabKey(terminal), label: terminal.label })),
    ...(startingKind !== null ? [{ key: PENDING_TAB, label: kindLabel(startingKind) }] : []),
  ];

  return (
    <div className="execution-tabs">
      <div ref={strip} className="execution-tab-strip" role="tablist" aria-label="Execution tabs">
        <div className="execution-tab" data-selected={selected === ARTIFACTS_TAB} data-tab-key={ARTIFACTS_TAB}>
          <button type="button" role="tab" aria-selected={selected === ARTIFACTS_TAB} onClick={() => props.onSelect(ARTIFACTS_TAB)} onContextMenu={props.onArtifactsContextMenu}>
            Artifacts
          </button>
        </div>
        {terminals.map((terminal) => {
          const key = terminalTabKey(terminal);
          const editing = rename?.ptyId === terminal.ptyId;
          return (
            <div key={key} className="execution-tab" data-selected={selected === key} data-tab-key={key} onContextMenu={(event) => props.onTabContextMenu(terminal, event)}>
              {editing ? (
                <input
                  type="text"
                  aria-label={`Rename ${terminal.label} terminal`}
                  autoFocus
                  value={rename.label}
                  onChange={(event) => props.onRenameChange(event.target.value)}
                  onBlur={props.onRenameSave}
                  onKeyDown={(event) => {
                    if (event.key === 'Enter') {
                      event.preventDefault();
                      props.onRenameSave();
                    } else if (event.key === 'Escape') {
                      event.preventDefault();
                      props.onRenameCancel();
                    }
                  }}
                />
              ) : (
                <button
                  type="button"
                  role="tab"
                  aria-selected={selected === key}
                  title="Double-click to rename"
                  onClick={() => props.onSelect(key)}
                  onDoubleClick={() => props.onStartRename(terminal)}
                >
                  {terminal.label}
                </button>
              )}
              <button type="button" className="icon-button" aria-label={`Close ${terminal.label} terminal`} title={`Close ${terminal.label} terminal`} onClick={() => props.onClose(terminal)}>
                <X aria-hidden="true" />
              </button>
            </div>
          );
        })}
        {startingKind !== null ? (
          <div className="execution-tab" data-selected={selected === PENDING_TAB} data-tab-key={PENDING_TAB}>
            <button type="button" role="tab" aria-selected={selected === PENDING_TAB} onClick={() => props.onSelect(PENDING_TAB)}>
              {kindLabel(startingKind)}
            </button>
          </div>
        ) : null}
      </div>
      {overflowing ? (
        <div className="tab-list-anchor">
          <button
            ref={listButton}
            type="button"
            className="icon-button"
            aria-label="All execution tabs"
            title="All execution tabs"
            aria-haspopup="menu"
            aria-expanded={listOpen !== null}
            onClick={(event) => setListOpen(listOpen ? null : menuBelow(event.currentTarget))}
          >
            <ChevronDown aria-hidden="true" />
          </button>
          {listOpen ? (
            <div ref={list} className="toolbar-menu tab-list-menu" role="menu" aria-label="All execution tabs" style={listOpen}>
              {entries.map((entry) => (
                <button
                  key={entry.key}
                  type="button"
                  role="menuitemradio"
                  aria-checked={entry.key === selected}
                  onClick={() => {
                    setListOpen(null);
                    props.onSelect(entry.key);
                  }}
                >
                  {entry.label}
                </button>
              ))}
            </div>
          ) : null}
        </div>
      ) : null}
      <button type="button" className="new-terminal" disabled={props.newTerminalDisabled} title={props.newTerminalTitle} onClick={props.onNewTerminal}>
        <Plus aria-hidden="true" size={13} /> New Terminal
      </button>
    </div>
  );
}
