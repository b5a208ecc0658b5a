// A drop-down of tasks for the side rail. A project can hold tens of thousands of tasks, so the list
// is built only while the picker is open and renders only the options in view; a filter field narrows
// it by the shown text. Keyboard: Enter, Space or the arrows open it; in the filter the arrows, Page
// keys, Home and End move, Enter picks, Escape closes and gives focus back to the trigger.

import { useVirtualizer } from '@tanstack/react-virtual';
import { ChevronDown } from 'lucide-react';
import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { filterChoices, type PickerChoice } from './pickerFilter';

const OPTION_HEIGHT = 26;
const PAGE = 8;

export interface TaskPickerProps {
  label: string;
  // What the closed picker shows.
  valueText: string;
  // The current choice's id, marked in the open list (undefined: none is marked).
  selectedId?: number | null;
  // Called when the picker opens, so nothing is computed for a closed picker.
  choices(): PickerChoice[];
  onPick(choice: PickerChoice): void;
}

export function TaskPicker({ label, valueText, selectedId, choices, onPick }: TaskPickerProps) {
  const [open, setOpen] = useState(false);
  const trigger = useRef<HTMLButtonElement>(null);
  return (
    <div className="task-picker">
      <button
        ref={trigger}
        type="button"
        className="rail-control task-picker-trigger"
        role="combobox"
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        onKeyDown={(event) => {
          if (!open && (event.key === 'ArrowDown' || event.key === 'ArrowUp')) {
            event.preventDefault();
            setOpen(true);
          }
        }}
      >
        <span className="task-picker-value">{valueText}</span>
        <ChevronDown aria-hidden="true" />
      </button>
      {open ? (
        <PickerPopup
          label={label}
          selectedId={selectedId}
          choices={choices}
          onPick={(choice) => {
            setOpen(false);
            trigger.current?.focus();
            onPick(choice);
          }}
          onClose={(refocus) => {
            setOpen(false);
            if (refocus) trigger.current?.focus();
          }}
        />
      ) : null}
    </div>
  );
}

function PickerPopup({
  label,
  selectedId,
  choices,
  onPick,
  onClose,
}: Pick<TaskPickerProps, 'label' | 'selectedId' | 'choices' | 'onPick'> & { onClose(refocus: boolean): void }) {
  const listId = useId();
  // Built once per opening: the snapshot that answers a pick closes the picker anyway.
  const [all] = useState(choices);
  const [query, setQuery] = useState('');
  const shown = useMemo(() => filterChoices(all, query), [all, query]);
  const [active, setActive] = useState(() => {
    const at = selectedId === undefined ? -1 : all.findIndex((choice) => choice.id === selectedId);
    return Math.max(0, at);
  });
  const scroller = useRef<HTMLDivElement>(null);
  const popup = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: shown.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => OPTION_HEIGHT,
    overscan: 6,
  });
  const current = Math.min(active, shown.length - 1);
  useEffect(() => {
    if (current >= 0) virtualizer.scrollToIndex(current, { align: 'auto' });
  }, [current, virtualizer]);

  const move = (index: number) => setActive(Math.max(0, Math.min(shown.length - 1, index)));
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const steps: Record<string, number> = { ArrowDown: 1, ArrowUp: -1, PageDown: PAGE, PageUp: -PAGE };
    if (event.key in steps) {
      event.preventDefault();
      move(current + steps[event.key]!);
    } else if (event.key === 'Home' || event.key === 'End') {
      event.preventDefault();
      move(event.key === 'Home' ? 0 : shown.length - 1);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      event.stopPropagation();
      const choice = shown[current];
      if (choice) onPick(choice);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onClose(true);
    } else if (event.key === 'Tab') {
      onClose(false);
    }
  };

  return (
    <div
      ref={popup}
      className="task-picker-popup"
      onBlur={(event) => {
        if (!popup.current?.contains(event.relatedTarget as Node | null)) onClose(false);
      }}
    >
      <input
        type="search"
        className="rail-control"
        aria-label={`Search ${label}`}
        aria-controls={listId}
        aria-activedescendant={current >= 0 ? `${listId}-${current}` : undefined}
        placeholder="Search tasks…"
        autoComplete="off"
        autoFocus
        value={query}
        onChange={(event) => {
          setQuery(event.target.value);
          setActive(0);
        }}
        onKeyDown={onKeyDown}
      />
      <div ref={scroller} className="task-picker-scroller" role="listbox" id={listId} aria-label={label}>
        {shown.length === 0 ? <div className="task-picker-empty">No matching tasks</div> : null}
        <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
          {virtualizer.getVirtualItems().map((item) => {
            const choice = shown[item.index]!;
            return (
              <div
                key={choice.id ?? 'none'}
                id={`${listId}-${item.index}`}
                role="option"
                aria-selected={item.index === current}
                aria-setsize={shown.length}
                aria-posinset={item.index + 1}
                data-current={selectedId !== undefined && choice.id === selectedId}
                className="task-picker-option"
                style={{ position: 'absolute', top: 0, left: 0, right: 0, height: OPTION_HEIGHT, transform: `translateY(${item.start}px)` }}
                // Keeps the focus in the filter field, so the blur does not close the list first.
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => onPick(choice)}
              >
                {choice.label}
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
