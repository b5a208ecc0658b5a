// The terminal's find bar over its top right: plain, case-blind search over the whole scrollback,
// highlighted in the theme's find colours, with the match count. The page's find-in-page skips it.

import type { ISearchOptions } from '@xterm/addon-search';
import { ChevronDown, ChevronUp, X } from 'lucide-react';
import { useEffect, useRef, useState, type RefObject } from 'react';
import { bufferMatchCount, isMac } from './emulator';
import { findCountText, isFindAgainShortcut, isFindShortcut } from './terminalText';
import { findDecorations, type TerminalTheme } from './terminalTheme';
import type { ViewRuntime } from './useTerminalSession';

export interface FindResult {
  resultIndex: number;
  resultCount: number;
}

export function TerminalFindBar({
  runtimeRef,
  theme,
  focusCount,
  result,
  onResult,
  onClose,
}: {
  runtimeRef: RefObject<ViewRuntime | null>;
  theme: TerminalTheme;
  // Every change asks the field to take the focus and select its text (the find key pressed again).
  focusCount: number;
  result: FindResult | null;
  onResult(result: FindResult | null): void;
  onClose(): void;
}) {
  const input = useRef<HTMLInputElement | null>(null);
  const [query, setQuery] = useState('');

  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, [focusCount]);

  const searchOptions = (incremental: boolean): ISearchOptions => ({
    caseSensitive: false,
    regex: false,
    incremental,
    decorations: findDecorations(theme),
  });
  const runSearch = (text: string, direction: 'next' | 'previous', incremental = false) => {
    const runtime = runtimeRef.current;
    if (!runtime) return;
    const { search, term } = runtime.emulator;
    if (text === '') {
      search.clearDecorations();
      onResult(null);
      return;
    }
    const find = (options: ISearchOptions) => (direction === 'next' ? search.findNext(text, options) : search.findPrevious(text, options));
    const { decorations: _none, ...plain } = searchOptions(incremental);
    if (runtime.plainSearch) {
      find(plain);
    } else {
      try {
        find(searchOptions(incremental));
      } catch {
        // Highlights need the emulator's experimental interfaces; a failed attempt may already have
        // moved the selection, so this view searches plainly from now on.
        runtime.plainSearch = true;
        find(plain);
      }
    }
    // Without highlights the search reports no results, so the count is taken from the buffer.
    onResult(bufferMatchCount(term, text));
  };

  return (
    <div className="terminal-find" role="search" aria-label="Find in terminal" data-find-ignore="">
      <input
        ref={input}
        aria-label="Find in terminal input"
        placeholder="Find in terminal…"
        value={query}
        onChange={(event) => {
          setQuery(event.target.value);
          runSearch(event.target.value, 'next', true);
        }}
        onKeyDown={(event) => {
          if (event.key === 'Escape') {
            event.preventDefault();
            onClose();
          } else if (isFindShortcut(event, isMac())) {
            // Opening again while open: the field keeps the focus with its text selected.
            event.preventDefault();
            event.currentTarget.select();
          } else if (event.key === 'Enter') {
            event.preventDefault();
            runSearch(query, event.shiftKey ? 'previous' : 'next');
          } else if (isFindAgainShortcut(event)) {
            event.preventDefault();
            runSearch(query, event.shiftKey ? 'previous' : 'next');
          }
        }}
      />
      <span className="terminal-find-count" aria-live="polite">
        {query === '' ? '' : findCountText(result)}
      </span>
      <button type="button" className="icon-button" aria-label="Previous match" title="Previous match" onClick={() => runSearch(query, 'previous')}>
        <ChevronUp aria-hidden="true" />
      </button>
      <button type="button" className="icon-button" aria-label="Next match" title="Next match" onClick={() => runSearch(query, 'next')}>
        <ChevronDown aria-hidden="true" />
      </button>
      <button type="button" className="icon-button" aria-label="Close terminal find" title="Close terminal find" onClick={onClose}>
        <X aria-hidden="true" />
      </button>
    </div>
  );
}
