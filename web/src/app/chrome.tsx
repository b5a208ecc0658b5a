// The page draws its own window chrome in frameless windows: the logo mark and the drag region of
// the title bar (the controls are in WindowControls.tsx).

import type { MouseEvent, ReactNode } from 'react';
import { usePage } from './pageContext';

export function LogoMark() {
  return (
    <svg className="kestrovan-mark" width="18" height="15" viewBox="0 0 76 64" aria-hidden="true" focusable="false">
      <path
        d="M8 33 H68 C68 49 55 60 38 60 C21 60 8 49 8 33 Z"
        fill="var(--logo-mark-shadow)"
        stroke="var(--logo-mark-shadow)"
        strokeWidth="6"
        strokeLinejoin="round"
        strokeLinecap="round"
      />
      <path
        d="M8 31 H68 C68 46 55 55 38 55 C21 55 8 46 8 31 Z"
        fill="var(--logo-mark-fill)"
        stroke="var(--logo-mark-fill)"
        strokeWidth="4"
        strokeLinejoin="round"
        strokeLinecap="round"
      />
      <g opacity="0.75" fill="none" strokeLinecap="round">
        <path d="M18 24 A20 13 0 0 1 58 24" stroke="var(--logo-mark-highlight)" strokeWidth="4" />
        <path d="M28 17 C25 12 31 9 28 3" stroke="var(--logo-mark-highlight)" strokeWidth="3.5" />
        <path d="M38 17 C35 12 41 9 38 3" stroke="var(--logo-mark-highlight)" strokeWidth="3.5" />
        <path d="M48 17 C45 12 51 9 48 3" stroke="var(--logo-mark-highlight)" strokeWidth="3.5" />
        <path d="M18 42 H58" stroke="var(--logo-mark-shadow)" strokeWidth="3" />
      </g>
    </svg>
  );
}

// A header that moves the window; its buttons and fields keep their own clicks.
export function DragRegion({ className, children }: { className?: string; children: ReactNode }) {
  const { bridge } = usePage();
  const onMouseDown = (event: MouseEvent<HTMLElement>) => {
    if (event.button !== 0 || !bridge.isDesktopShell) return;
    const target = event.target as Element;
    if (target.closest('button, input, select, textarea, a, [data-no-drag]')) return;
    void bridge.windows.startDragging().catch(() => undefined);
  };
  return (
    <header className={`drag-region ${className ?? ''}`} data-drag-region="" onMouseDown={onMouseDown}>
      {children}
    </header>
  );
}
