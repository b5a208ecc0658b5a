// Where the side rail goes: a column with a width handle on its left edge, or, when the detail is
// too narrow for it, a toggle at the right edge that opens the rail over the panels.

import { PanelRightClose, PanelRightOpen } from 'lucide-react';
import { useRef, useState, type ReactNode } from 'react';
import { dragWidth } from '../shared/dragWidth';
import { useDismiss } from '../shared/useDismiss';
import { clampRailWidth, RAIL_WIDTH_MAX, RAIL_WIDTH_MIN, railWidthAfterKey, type DetailLayout } from './layout';

export function RailSlot({
  mode,
  width,
  onWidthChange,
  children,
}: {
  mode: DetailLayout['rail'];
  width: number;
  onWidthChange(width: number): void;
  children: ReactNode;
}) {
  const [dragged, setDragged] = useState<number | null>(null);
  const [open, setOpen] = useState(false);
  const overlay = useRef<HTMLDivElement>(null);
  const toggle = useRef<HTMLButtonElement>(null);
  useDismiss(mode === 'folded' && open, () => setOpen(false), overlay, toggle);
  const shown = clampRailWidth(dragged ?? width);

  if (mode === 'hidden') return null;
  if (mode === 'folded') {
    return (
      <div className="rail-fold">
        <button
          ref={toggle}
          type="button"
          className="icon-button rail-toggle"
          aria-label={open ? 'Hide details' : 'Show details'}
          title={open ? 'Hide details' : 'Show details'}
          aria-expanded={open}
          onClick={() => setOpen(!open)}
        >
          {open ? <PanelRightClose aria-hidden="true" /> : <PanelRightOpen aria-hidden="true" />}
        </button>
        {open ? (
          <div ref={overlay} className="rail-overlay" style={{ width: shown }}>
            {children}
          </div>
        ) : null}
      </div>
    );
  }

  const onPointerDown = (event: React.PointerEvent<HTMLDivElement>) =>
    dragWidth(event, shown, (start, dx) => clampRailWidth(start - dx), setDragged, onWidthChange);

  return (
    <div className="rail-column" style={{ width: shown }}>
      <div
        className="rail-resize-handle"
        role="separator"
        tabIndex={0}
        aria-orientation="vertical"
        aria-label="Resize details sidebar"
        aria-valuemin={RAIL_WIDTH_MIN}
        aria-valuemax={RAIL_WIDTH_MAX}
        aria-valuenow={shown}
        onPointerDown={onPointerDown}
        onKeyDown={(event) => {
          const next = railWidthAfterKey(shown, event.key, event.shiftKey);
          if (next === null) return;
          event.preventDefault();
          onWidthChange(next);
        }}
      />
      {children}
    </div>
  );
}
