// The global search dialog: ranks every task of the cached snapshot against the query and opens the
// chosen task or the current project's notes. Results follow a deferred copy of the query, so typing
// never waits for the ranking.

import { useDeferredValue, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import type { AppSnapshot } from '../client/records';
import { DialogFrame } from '../shared/DialogFrame';
import { rankSearch, type SearchResult } from './globalSearch';
import './search.css';

export function GlobalSearchOverlay({
  snapshot,
  selectedProjectId,
  onChoose,
  onClose,
}: {
  snapshot: AppSnapshot;
  selectedProjectId: number;
  onChoose(result: SearchResult): void;
  onClose(): void;
}) {
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const deferred = useDeferredValue(query);
  const results = useMemo(() => rankSearch(snapshot, deferred, selectedProjectId), [snapshot, deferred, selectedProjectId]);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  useEffect(() => setActive(0), [query]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      setActive((index) => (results.length === 0 ? 0 : Math.min(index + 1, results.length - 1)));
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      setActive((index) => Math.max(index - 1, 0));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const chosen = results[Math.min(active, results.length - 1)];
      if (chosen) onChoose(chosen);
    }
  };

  return (
    <DialogFrame title="Search app" onClose={onClose} closeLabel="Close search" size="wide">
      <div className="global-search">
        <input
          ref={input}
          type="search"
          aria-label="Search the whole app"
          placeholder="Search tasks, IDs, descriptions, artifacts..."
          value={query}
          spellCheck={false}
          autoComplete="off"
          onChange={(event) => setQuery(event.target.value)}
          onKeyDown={onKeyDown}
        />
        {results.length === 0 ? (
          <p className="search-message">{query.trim() === '' ? 'Type to search all tasks in every project.' : 'No results found.'}</p>
        ) : (
          <ul className="search-results" role="listbox" aria-label="Search results">
            {results.map((result, index) => (
              <li key={result.kind === 'todo' ? `todo-${result.todoId}` : `notes-${result.projectId}`}>
                <button
                  type="button"
                  role="option"
                  aria-selected={index === active}
                  className="search-result"
                  aria-label={
                    result.kind === 'todo'
                      ? `${result.displayId} ${result.title} ${result.projectName} ${result.state}`
                      : `${result.title} ${result.projectName}`
                  }
                  onMouseEnter={() => setActive(index)}
                  onClick={() => onChoose(result)}
                >
                  {result.kind === 'todo' ? (
                    <>
                      <span className="search-result-title">
                        <strong>{result.displayId}</strong> {result.title}
                      </span>
                      {result.excerpt ? <span className="search-result-excerpt">{result.excerpt}</span> : null}
                      <span className="search-result-meta">
                        {result.projectName} · {result.state} · {result.matchedFields.join(', ')}
                      </span>
                    </>
                  ) : (
                    <>
                      <span className="search-result-title">{result.title}</span>
                      <span className="search-result-excerpt">{result.excerpt}</span>
                      <span className="search-result-meta">
                        {result.projectName} · {result.matchedFields.join(', ')}
                      </span>
                    </>
                  )}
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </DialogFrame>
  );
}
