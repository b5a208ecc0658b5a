// Small form controls the dialogs share: a selection box, a segmented radio group and a combo box
// whose list opens under a text field.

import { useId, useState, type KeyboardEvent } from 'react';

export interface SelectOption<V extends string | number> {
  value: V;
  label: string;
}

export function Select<V extends string | number>({
  label,
  value,
  options,
  onChange,
  className = 'app-select',
  id,
}: {
  label: string;
  value: V;
  options: ReadonlyArray<SelectOption<V>>;
  onChange(value: V): void;
  className?: string;
  id?: string;
}) {
  return (
    <select
      id={id}
      aria-label={label}
      className={className}
      value={String(value)}
      onChange={(event) => {
        const picked = options.find((option) => String(option.value) === event.target.value);
        if (picked) onChange(picked.value);
      }}
    >
      {options.map((option) => (
        <option key={String(option.value)} value={String(option.value)}>
          {option.label}
        </option>
      ))}
    </select>
  );
}

export function SegmentedControl<V extends string>({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: V;
  options: ReadonlyArray<SelectOption<V>>;
  onChange(value: V): void;
}) {
  return (
    <div className="segmented-control" role="radiogroup" aria-label={label}>
      {options.map((option) => (
        <button
          key={option.value}
          type="button"
          role="radio"
          aria-checked={option.value === value}
          data-active={option.value === value}
          onClick={() => onChange(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

export interface ComboOption {
  key: string;
  label: string;
}

// The list opens on typing, on the arrow keys and (when asked) on focus. Escape and Enter are kept
// from the dialog only while the list is open, so a closed list leaves both to the form.
export function Combobox({
  label,
  text,
  options,
  onTextChange,
  onPick,
  placeholder,
  openOnFocus = false,
  autoFocus = false,
  disabled = false,
  id,
}: {
  label: string;
  text: string;
  options: readonly ComboOption[];
  onTextChange(text: string): void;
  onPick(option: ComboOption): void;
  placeholder?: string;
  openOnFocus?: boolean;
  autoFocus?: boolean;
  disabled?: boolean;
  id?: string;
}) {
  const listId = useId();
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(-1);
  const shown = open && options.length > 0;
  const pick = (option: ComboOption) => {
    onPick(option);
    setOpen(false);
    setActive(-1);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (!open) {
        setOpen(true);
        setActive(event.key === 'ArrowDown' ? 0 : options.length - 1);
        return;
      }
      const step = event.key === 'ArrowDown' ? 1 : -1;
      setActive((index) => (options.length === 0 ? -1 : (index + step + options.length) % options.length));
    } else if (event.key === 'Enter' && shown && active >= 0 && active < options.length) {
      event.preventDefault();
      event.stopPropagation();
      pick(options[active]!);
    } else if (event.key === 'Escape' && shown) {
      event.preventDefault();
      setOpen(false);
      setActive(-1);
    }
  };
  return (
    <div className="combobox">
      <input
        id={id}
        type="text"
        role="combobox"
        aria-label={label}
        aria-expanded={shown}
        aria-controls={listId}
        aria-autocomplete="list"
        aria-activedescendant={shown && active >= 0 ? `${listId}-${active}` : undefined}
        autoComplete="off"
        data-autofocus={autoFocus ? '' : undefined}
        placeholder={placeholder}
        disabled={disabled}
        value={text}
        onChange={(event) => {
          onTextChange(event.target.value);
          setOpen(true);
          setActive(-1);
        }}
        onFocus={() => openOnFocus && setOpen(true)}
        onBlur={() => {
          setOpen(false);
          setActive(-1);
        }}
        onKeyDown={onKeyDown}
      />
      {shown ? (
        <ul className="combobox-list" role="listbox" id={listId} aria-label={label}>
          {options.map((option, index) => (
            <li
              key={option.key}
              id={`${listId}-${index}`}
              role="option"
              aria-selected={index === active}
              data-active={index === active}
              onMouseDown={(event) => {
                event.preventDefault();
                pick(option);
              }}
            >
              {option.label}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
