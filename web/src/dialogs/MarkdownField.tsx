// The text field the dialogs use for Markdown (task descriptions, project notes): the stored text
// with its save state. Edits reach onDraftChange at once and onSave when the field is left or the
// dialog goes, so nothing typed is lost.

import { useEffect, useRef, useState, type KeyboardEvent } from 'react';

export function MarkdownField({
  ariaLabel,
  markdown,
  onSave,
  onDraftChange,
  placeholder = 'Type description here',
  saveStatusLabels = { clean: 'Saved', dirty: 'Saving...' },
  rows = 8,
  onKeyDown,
}: {
  ariaLabel: string;
  markdown: string;
  onSave(markdown: string): void;
  onDraftChange?(markdown: string): void;
  placeholder?: string;
  saveStatusLabels?: { clean: string; dirty: string };
  rows?: number;
  onKeyDown?(event: KeyboardEvent<HTMLTextAreaElement>): void;
}) {
  const [text, setText] = useState(markdown);
  const [dirty, setDirty] = useState(false);
  const pending = useRef<string | null>(null);
  const save = useRef(onSave);
  save.current = onSave;
  // A text stored elsewhere replaces what is shown unless the user is editing.
  useEffect(() => {
    if (pending.current === null) setText(markdown);
  }, [markdown]);
  const flush = () => {
    if (pending.current === null) return;
    const value = pending.current;
    pending.current = null;
    setDirty(false);
    save.current(value);
  };
  useEffect(() => () => {
    if (pending.current !== null) save.current(pending.current);
  }, []);
  return (
    <div className="markdown-field">
      <textarea
        aria-label={ariaLabel}
        placeholder={placeholder}
        rows={rows}
        value={text}
        onChange={(event) => {
          setText(event.target.value);
          pending.current = event.target.value;
          setDirty(true);
          onDraftChange?.(event.target.value);
        }}
        onBlur={flush}
        onKeyDown={onKeyDown}
      />
      <span className="save-state" aria-live="polite">
        {dirty ? saveStatusLabels.dirty : saveStatusLabels.clean}
      </span>
    </div>
  );
}
