// A toolbar that never wraps: the items that do not fit its width fold, from the end, into a menu
// behind a "more" button. Each item's width is measured while it sits in the bar (before the first
// paint, and again whenever an item was never measured), so folding follows the bar's width at once.

import { Ellipsis } from 'lucide-react';
import { useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { fitCount } from './overflowFit';
import { useDismiss } from './useDismiss';

export interface ToolbarItem {
  key: string;
  node: ReactNode;
}

const GAP = 6;
const MORE_WIDTH = 30;

// The width each toolbar (by its label) last had. A toolbar that is mounted again (the detail of
// every task chosen) nearly always has it again, and starting from it spares a render.
const lastAvailable = new Map<string, number>();

export function OverflowToolbar({ label, moreLabel, items, className }: { label: string; moreLabel: string; items: readonly ToolbarItem[]; className?: string }) {
  const bar = useRef<HTMLDivElement>(null);
  const widths = useRef(new Map<string, number>());
  const [available, setAvailable] = useState<number | null>(() => lastAvailable.get(label) ?? null);
  const [, setMeasured] = useState(0);
  // The open menu's place under its button (it is fixed, so the bar's clipping does not cut it).
  const [open, setOpen] = useState<CSSProperties | null>(null);
  const menu = useRef<HTMLDivElement>(null);
  const more = useRef<HTMLButtonElement>(null);
  useDismiss(open !== null, () => setOpen(null), menu, more);

  const unmeasured = items.some((item) => !widths.current.has(item.key));
  const shown =
    unmeasured || available === null
      ? items.length
      : fitCount(
          items.map((item) => widths.current.get(item.key)!),
          available,
          GAP,
          MORE_WIDTH,
        );

  useLayoutEffect(() => {
    const element = bar.current;
    if (!element) return;
    const measure = () => {
      const width = element.clientWidth - paddingOf(element);
      lastAvailable.set(label, width);
      setAvailable(width);
    };
    const observer = new ResizeObserver(measure);
    measure();
    observer.observe(element);
    return () => observer.disconnect();
  }, [label]);

  // The items in the bar tell their widths whenever the set of items, the bar's width or what sits in
  // the bar changes; widths that fold the bar otherwise than shown ask for one more render. Other
  // renders read nothing.
  const keys = items.map((item) => item.key).join('\n');
  useLayoutEffect(() => {
    const element = bar.current;
    if (!element || available === null) return;
    for (const child of element.querySelectorAll<HTMLElement>(':scope > [data-toolbar-item]')) {
      widths.current.set(child.dataset.toolbarItem!, Math.ceil(child.getBoundingClientRect().width));
    }
    if (items.some((item) => !widths.current.has(item.key))) return;
    const fits = fitCount(
      items.map((item) => widths.current.get(item.key)!),
      available,
      GAP,
      MORE_WIDTH,
    );
    if (fits !== shown) setMeasured((count) => count + 1);
  }, [keys, available, shown]); // eslint-disable-line react-hooks/exhaustive-deps

  const folded = items.slice(shown);
  return (
    <div ref={bar} className={['overflow-toolbar', className].filter(Boolean).join(' ')} role="toolbar" aria-label={label}>
      {items.slice(0, shown).map((item) => (
        <div key={item.key} className="toolbar-item" data-toolbar-item={item.key}>
          {item.node}
        </div>
      ))}
      {folded.length > 0 ? (
        <div className="toolbar-more">
          <button
            ref={more}
            type="button"
            className="icon-button"
            aria-label={moreLabel}
            title={moreLabel}
            aria-haspopup="menu"
            aria-expanded={open !== null}
            onClick={(event) => setOpen(open ? null : menuBelow(event.currentTarget))}
          >
            <Ellipsis aria-hidden="true" />
          </button>
          {open ? (
            <div
              ref={menu}
              className="toolbar-menu"
              role="menu"
              aria-label={moreLabel}
              style={open}
              onClick={(event) => {
                // A button chosen in the menu closes it; check boxes keep it open.
                if ((event.target as Element).closest('button')) setOpen(null);
              }}
            >
              {folded.map((item) => (
                <div key={item.key} className="toolbar-menu-item">
                  {item.node}
                </div>
              ))}
            </div>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

// Under the anchor, right-aligned with it.
export function menuBelow(anchor: HTMLElement): CSSProperties {
  const box = anchor.getBoundingClientRect();
  return { top: Math.round(box.bottom + 4), right: Math.max(8, Math.round(window.innerWidth - box.right)) };
}

function paddingOf(element: HTMLElement): number {
  const style = getComputedStyle(element);
  return (Number.parseFloat(style.paddingLeft) || 0) + (Number.parseFloat(style.paddingRight) || 0);
}
