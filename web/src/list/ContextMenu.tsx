// The in-page context menu: shown at the pointer when no native menu is available. Escape or a
// pointer press outside closes it; choosing an entry runs it and closes the menu.

import { useEffect, useRef, type KeyboardEvent } from 'react';
import { useDismiss } from '../shared/useDismiss';
import type { ListMenuEntry } from './menus';

export function ContextMenu({
  title,
  entries,
  x,
  y,
  onClose,
  onKeyDown,
}: {
  title: string;
  entries: readonly ListMenuEntry[];
  x: number;
  y: number;
  onClose(): void;
  onKeyDown?(event: KeyboardEvent): void;
}) {
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    panel.current?.querySelector<HTMLButtonElement>('button:not(:disabled)')?.focus();
  }, []);
  useDismiss(true, onClose, panel);
  // Kept inside the window.
  const left = Math.max(8, Math.min(x, window.innerWidth - 240));
  const top = Math.max(8, Math.min(y, window.innerHeight - 40));
  const render = (list: readonly ListMenuEntry[], prefix: string) =>
    list.map((entry, index) => {
      const key = `${prefix}${index}`;
      switch (entry.kind) {
        case 'separator':
          return <div key={key} role="separator" className="context-menu-separator" />;
        case 'group':
          return (
            <div key={key} role="group" aria-label={entry.label} className="context-menu-group">
              <div className="context-menu-group-label" aria-hidden="true">
                {entry.label}
              </div>
              {render(entry.items, `${key}-`)}
            </div>
          );
        case 'item':
          return (
            <button
              key={key}
              type="button"
              role="menuitem"
              className="context-menu-item"
              data-danger={entry.danger === true}
              data-menu-id={entry.id}
              disabled={entry.enabled === false}
              onClick={() => {
                onClose();
                entry.action();
              }}
            >
              {entry.label}
            </button>
          );
      }
    });
  return (
    <div
      ref={panel}
      className="context-menu"
      role="menu"
      aria-label={title}
      style={{ left, top, maxHeight: window.innerHeight - top - 8 }}
      onKeyDown={onKeyDown}
      onContextMenu={(event) => event.preventDefault()}
    >
      {render(entries, '')}
    </div>
  );
}
