// The Markdown editor as the dialogs and the focused project view use it: loaded on demand, with a
// key handler around it so a dialog can take Ctrl+Enter before the editor does.

import { lazy, Suspense, type KeyboardEvent } from 'react';
import { EditorSkeleton } from './EditorSkeleton';
import type { MarkdownEditorProps } from './MarkdownEditor';

const MarkdownEditor = lazy(() => import('./MarkdownEditor').then((m) => ({ default: m.MarkdownEditor })));

export function MarkdownField({ onKeyDown, ...props }: MarkdownEditorProps & { onKeyDown?(event: KeyboardEvent<HTMLDivElement>): void }) {
  return (
    <div className="markdown-field" onKeyDownCapture={onKeyDown}>
      <Suspense fallback={<EditorSkeleton />}>
        <MarkdownEditor {...props} />
      </Suspense>
    </div>
  );
}
