// The editor's table of contents: shown or hidden, its width (dragged or stepped with the arrow
// keys), the headings of the current text and the one the scroll position is in.

import { useMemo, useRef, useState, type RefObject } from 'react';
import { activeHeadingIndex, clampTocWidth, TOC_WIDTH_DEFAULT, tocEntries, tocWidthAfterKey } from './toc';

export interface TocInput {
  tocHidden?: boolean | undefined;
  tocWidth?: number | undefined;
  onTocHiddenChange?: ((hidden: boolean) => void) | undefined;
  onTocWidthChange?: ((width: number) => void) | undefined;
}

export function useTableOfContents(props: TocInput, text: string, richScroll: RefObject<HTMLDivElement | null>, rich: () => boolean) {
  const [ownHidden, setOwnHidden] = useState(true);
  const [ownWidth, setOwnWidth] = useState(TOC_WIDTH_DEFAULT);
  const [dragWidth, setDragWidth] = useState<number | null>(null);
  const [activeHeading, setActiveHeading] = useState(0);
  const hidden = props.tocHidden ?? ownHidden;
  const width = clampTocWidth(dragWidth ?? props.tocWidth ?? ownWidth);
  const entries = useMemo(() => tocEntries(text), [text]);
  const scrollFrame = useRef(0);

  const headingElements = () => Array.from(richScroll.current?.querySelectorAll('.ProseMirror > h1, .ProseMirror > h2, .ProseMirror > h3') ?? []);

  const toggle = () => {
    const next = !hidden;
    if (props.tocHidden === undefined) setOwnHidden(next);
    props.onTocHiddenChange?.(next);
  };

  const reportWidth = (next: number) => {
    if (props.tocWidth === undefined) setOwnWidth(next);
    props.onTocWidthChange?.(next);
  };

  const onHandlePointerDown = (event: React.PointerEvent<HTMLDivElement>) => {
    event.preventDefault();
    const startX = event.clientX;
    const startWidth = width;
    let last = startWidth;
    const move = (e: PointerEvent) => {
      last = clampTocWidth(startWidth + e.clientX - startX);
      setDragWidth(last);
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      setDragWidth(null);
      reportWidth(last);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const onHandleKeyDown = (event: React.KeyboardEvent) => {
    const next = tocWidthAfterKey(width, event.key, event.shiftKey);
    if (next === null) return;
    event.preventDefault();
    reportWidth(next);
  };

  // The heading the reader is in follows the scroll, measured at most once a frame.
  const followScroll = () => {
    if (!rich() || hidden || scrollFrame.current) return;
    scrollFrame.current = window.requestAnimationFrame(() => {
      scrollFrame.current = 0;
      const view = richScroll.current;
      if (!view) return;
      const frame = view.getBoundingClientRect();
      const rects = headingElements().map((element) => {
        const rect = element.getBoundingClientRect();
        return { top: rect.top - frame.top, bottom: rect.bottom - frame.top };
      });
      setActiveHeading(activeHeadingIndex(rects, frame.height));
    });
  };

  const chooseHeading = (index: number, beforeScroll: () => void) => {
    setActiveHeading(index);
    if (!rich()) return;
    beforeScroll();
    headingElements()[index]?.scrollIntoView({ behavior: 'smooth', block: 'start' });
  };

  return { hidden, width, entries, activeHeading, toggle, onHandlePointerDown, onHandleKeyDown, followScroll, chooseHeading };
}
