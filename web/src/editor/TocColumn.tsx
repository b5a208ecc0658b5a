// The table of contents beside the text, with its width handle.

import { TOC_WIDTH_MAX, TOC_WIDTH_MIN } from './toc';
import type { useTableOfContents } from './useTableOfContents';

export function TocColumn({ toc, onChoose }: { toc: ReturnType<typeof useTableOfContents>; onChoose(index: number): void }) {
  return (
    <>
      <nav className="markdown-toc" aria-label="Table of contents">
        <div className="toc-title">Contents</div>
        {toc.entries.length === 0 ? (
          <p className="toc-empty">No headings</p>
        ) : (
          <ol>
            {toc.entries.map((entry, index) => (
              <li key={entry.id} data-level={entry.level}>
                <button type="button" aria-current={index === toc.activeHeading ? 'true' : undefined} onClick={() => onChoose(index)}>
                  {entry.text}
                </button>
              </li>
            ))}
          </ol>
        )}
      </nav>
      <div
        className="toc-handle"
        role="separator"
        tabIndex={0}
        aria-orientation="vertical"
        aria-label="Resize table of contents"
        aria-valuemin={TOC_WIDTH_MIN}
        aria-valuemax={TOC_WIDTH_MAX}
        aria-valuenow={toc.width}
        onPointerDown={toc.onHandlePointerDown}
        onKeyDown={toc.onHandleKeyDown}
      />
    </>
  );
}
