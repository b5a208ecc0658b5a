// Closing a floating menu or popover on Escape and on a pointer press outside it. Escape is heard
// in the capture phase of the window, before a terminal or an editor can consume the key, so a menu
// closes wherever the focus is; the key that closed it goes no further.

import { useEffect, useRef, type RefObject } from 'react';

export function useDismiss(open: boolean, close: () => void, ...inside: Array<RefObject<HTMLElement | null>>): void {
  const latest = useRef({ close, inside });
  latest.current = { close, inside };
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      event.preventDefault();
      event.stopPropagation();
      latest.current.close();
    };
    const onPress = (event: PointerEvent) => {
      const target = event.target;
      if (!(target instanceof Node)) return;
      if (latest.current.inside.some((ref) => ref.current?.contains(target))) return;
      latest.current.close();
    };
    window.addEventListener('keydown', onKey, true);
    document.addEventListener('pointerdown', onPress, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      document.removeEventListener('pointerdown', onPress, true);
    };
  }, [open]);
}
