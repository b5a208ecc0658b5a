// The application menu in the page's title bar, as GNOME and KDE apps keep their primary menu:
// the button pops up the desktop's own menu (the same items, ids and shortcuts as the menu bar of
// a decorated window), and F10 opens it from the keyboard with its first item selected.

import { Menu } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { usePage } from './pageContext';

export function isMenuKey(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey'>): boolean {
  return event.key === 'F10' && !event.ctrlKey && !event.altKey && !event.shiftKey && !event.metaKey;
}

export function AppMenuButton() {
  const { bridge } = usePage();
  const button = useRef<HTMLButtonElement>(null);
  const open = (keyboard: boolean) => {
    const place = button.current?.getBoundingClientRect();
    const position = place ? { x: Math.round(place.left), y: Math.round(place.bottom) } : { x: 0, y: 0 };
    void bridge.popupAppMenu(position, { keyboard }).catch(() => undefined);
  };
  const openRef = useRef(open);
  openRef.current = open;
  useEffect(() => {
    // Before the focused element sees it: a terminal would take F10 as its own key.
    const onKey = (event: KeyboardEvent) => {
      if (!isMenuKey(event)) return;
      event.preventDefault();
      event.stopPropagation();
      openRef.current(true);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
  return (
    <button ref={button} type="button" className="window-control app-menu" aria-label="Application menu" title="Menu (F10)" aria-haspopup="menu" onClick={() => open(false)}>
      <Menu aria-hidden="true" />
    </button>
  );
}
