// The page's side of the window chrome: where the title bar puts the application menu button and
// the window controls (the desktop's layout, as GTK writes it), and the classes of the document's
// root element that say whether the window is see-through.

import { useEffect, useState } from 'react';
import type { Bridge, WindowChrome } from '../bridge';

export type TitleBarItem = 'menu' | 'minimize' | 'maximize' | 'close';

export interface TitleBarLayout {
  start: TitleBarItem[];
  end: TitleBarItem[];
}

const KNOWN: Readonly<Record<string, TitleBarItem>> = {
  menu: 'menu',
  appmenu: 'menu',
  minimize: 'minimize',
  maximize: 'maximize',
  close: 'close',
};

// "start:end", each side a comma-separated list; "menu" and "appmenu" both name the application
// menu, names the page does not draw ("icon", "spacer", unknown ones) are left out, and an item
// named twice keeps its first place. A layout that names no menu still gets the menu button, at
// the end before the controls, where GNOME and KDE apps keep their primary menu.
export function titleBarLayout(decorationLayout: string): TitleBarLayout {
  const colon = decorationLayout.indexOf(':');
  const sides = colon < 0 ? [decorationLayout, ''] : [decorationLayout.slice(0, colon), decorationLayout.slice(colon + 1)];
  const seen = new Set<TitleBarItem>();
  const [start, end] = sides.map((side) =>
    side
      .split(',')
      .map((name) => KNOWN[name.trim()])
      .filter((item): item is TitleBarItem => {
        if (item === undefined || seen.has(item)) return false;
        seen.add(item);
        return true;
      }),
  ) as [TitleBarItem[], TitleBarItem[]];
  if (!seen.has('menu')) end.unshift('menu');
  return { start, end };
}

export const ROOT_TRANSPARENT_CLASS = 'window-transparent';
export const ROOT_OPAQUE_CLASS = 'window-opaque';

// Rounded and see-through only where the shell says the window is; square and opaque otherwise
// (no compositor, or outside the shell).
export function applyChromeClass(root: Element, chrome: WindowChrome | null): void {
  const transparent = chrome?.transparent === true;
  root.classList.toggle(ROOT_TRANSPARENT_CLASS, transparent);
  root.classList.toggle(ROOT_OPAQUE_CLASS, !transparent);
}

// Keeps the root element's class in step with the shell's reports for the life of the page.
export function followWindowChrome(bridge: Bridge, root: Element): void {
  applyChromeClass(root, bridge.windowChrome);
  void bridge.onWindowChrome((chrome) => applyChromeClass(root, chrome));
}

// The window's chrome as the shell reports it now; null outside the shell.
export function useWindowChrome(bridge: Bridge): WindowChrome | null {
  const [chrome, setChrome] = useState(bridge.windowChrome);
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let live = true;
    void bridge.onWindowChrome(setChrome).then((stop) => {
      if (live) unlisten = stop;
      else stop();
    });
    return () => {
      live = false;
      unlisten?.();
    };
  }, [bridge]);
  return chrome;
}
