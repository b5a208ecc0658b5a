// The find bar: finds a text in everything the window shows, highlights every occurrence and steps
// through them. Matches are computed when the query changes; highlight positions follow scrolling
// and resizing at most once per animation frame.

import { ChevronDown, ChevronUp, X } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { clearHighlights, drawHighlights, findMatches, scrollToMatch, stepIndex } from './findInPage';
import './search.css';

export function FindOverlay({ onClose }: { onClose(): void }) {
  const [query, setQuery] = useState(() => window.getSelection()?.toString().trim() ?? '');
  const [matches, setMatches] = useState<Range[]>([]);
  const [active, setActive] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const state = useRef({ matches, active });
  state.current = { matches, active };

  useEffect(() => {
    input.current?.focus();
    if (input.current && input.current.value !== '') input.current.select();
  }, []);

  useLayoutEffect(() => {
    const found = findMatches(document.body, query);
    setMatches(found);
    setActive(0);
  }, [query]);

  useEffect(() => {
    drawHighlights(document, matches, active);
    scrollToMatch(matches[active]);
  }, [matches, active]);

  // Redrawn at most once per frame on any scroll and on resize; removed when the bar closes.
  useEffect(() => {
    let frame = 0;
    const redraw = () => {
      if (frame !== 0) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        drawHighlights(document, state.current.matches, state.current.active);
      });
    };
    window.addEventListener('scroll', redraw, true);
    window.addEventListener('resize', redraw);
    return () => {
      window.removeEventListener('scroll', redraw, true);
      window.removeEventListener('resize', redraw);
      if (frame !== 0) cancelAnimationFrame(frame);
      clearHighlights(document);
    };
  }, []);

  const step = (direction: 1 | -1) => setActive((index) => stepIndex(index, state.current.matches.length, direction));

  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (!(event.metaKey || event.ctrlKey) || event.altKey) return;
      if (event.key.toLowerCase() !== 'g' && event.code !== 'KeyG') return;
      event.preventDefault();
      step(event.shiftKey ? -1 : 1);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      step(event.shiftKey ? -1 : 1);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onClose();
    }
  };

  const count = matches.length;
  return (
    <div className="find-bar" role="search" aria-label="Find in page" data-find-ignore="">
      <input
        ref={input}
        type="search"
        aria-label="Find in page"
        placeholder="Find in page…"
        spellCheck={false}
        value={query}
        onChange={(event) => setQuery(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <span className="find-count" aria-live="polite">
        {count === 0 ? 0 : active + 1}/{count}
      </span>
      <button type="button" className="icon-button" aria-label="Previous match" disabled={count === 0} onClick={() => step(-1)}>
        <ChevronUp aria-hidden="true" />
      </button>
      <button type="button" className="icon-button" aria-label="Next match" disabled={count === 0} onClick={() => step(1)}>
        <ChevronDown aria-hidden="true" />
      </button>
      <button type="button" className="icon-button" aria-label="Close find" onClick={onClose}>
        <X aria-hidden="true" />
      </button>
    </div>
  );
}
