// The detail's arrangement for its current width: measured before the first paint and on every
// change of size, so the panels never show a layout that does not fit.

import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { detailLayout, type DetailLayout, type DetailLayoutInput } from './layout';

// The width the last detail measured. The detail is mounted again for every task chosen, nearly
// always at the width the previous one had: starting from it spares the second render that a
// measurement differing from the first guess costs.
let lastWidth: number | null = null;

export function useDetailLayout(input: Omit<DetailLayoutInput, 'available'>): { ref: RefObject<HTMLDivElement | null>; layout: DetailLayout } {
  const ref = useRef<HTMLDivElement | null>(null);
  const [available, setAvailable] = useState<number | null>(lastWidth);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => {
      const width = element.getBoundingClientRect().width;
      // A hidden detail (a collapsed window, a pane switch) keeps the layout it had.
      if (width > 0) {
        lastWidth = Math.round(width);
        setAvailable(lastWidth);
      }
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return { ref, layout: detailLayout({ ...input, available }) };
}
