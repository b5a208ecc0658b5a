// Closing a floating menu or popover on Escape and on a pointer press outside it. Of several open
// ones, Escape closes the newest. It is heard as it bubbles, so a control that uses Escape itself
// (a picker closing its list) keeps it; but a terminal consumes the key before it bubbles, so with
// the focus in a terminal it is heard on the way down instead, and goes no further.

import { useEffect, useRef, type RefObject } from 'react';

const open: object[] = [];

export function useDismiss(shown: boolean, close: () => void, ...inside: Array<RefObject<HTMLElement | null>>): void {
  const latest = useRef({ close, inside });
  latest.current = { close, inside };
  useEffect(() => {
    if (!shown) return;
    const entry = {};
    open.push(entry);
    const dismiss = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented || open.at(-1) !== entry) return;
      event.preventDefault();
      event.stopPropagation();
      latest.current.close();
    };
    const fromTerminal = (event: KeyboardEvent) => {
      if (event.target instanceof Element && event.target.closest('.xterm')) dismiss(event);
    };
    const onPress = (event: PointerEvent) => {
      const target = event.target;
      if (!(target instanceof Node)) return;
      if (latest.current.inside.some((ref) => ref.current?.contains(target))) return;
      latest.current.close();
    };
    window.addEventListener('keydown', fromTerminal, true);
    window.addEventListener('keydown', dismiss);
    document.addEventListener('pointerdown', onPress, true);
    return () => {
      open.splice(open.indexOf(entry), 1);
      window.removeEventListener('keydown', fromTerminal, true);
      window.removeEventListener('keydown', dismiss);
      document.removeEventListener('pointerdown', onPress, true);
    };
  }, [shown]);
}
