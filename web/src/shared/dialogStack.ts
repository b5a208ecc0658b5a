// The window-wide stack of shown dialogs. Escape acts on the newest entry only; while any entry is
// shown, the window's shortcuts that open dialogs stay quiet, so one dialog never lands on another
// by accident. One document listener exists while the stack is not empty.

export interface DialogEntry {
  cancel(): void;
  // A persistent dialog swallows Escape and backdrop clicks; only its own buttons close it.
  persistent: boolean;
}

export interface EscapeInput {
  key: string;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  defaultPrevented: boolean;
}

// A control that used Escape itself (a picker closing its list) has already prevented the default.
export function isPlainEscape(event: EscapeInput): boolean {
  return event.key === 'Escape' && !event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey && !event.defaultPrevented;
}

interface KeyTarget {
  addEventListener(type: 'keydown', listener: (event: KeyboardEvent) => void): void;
  removeEventListener(type: 'keydown', listener: (event: KeyboardEvent) => void): void;
}

export interface DialogStack {
  push(entry: DialogEntry): () => void;
  top(): DialogEntry | null;
  size(): number;
}

export function createDialogStack(target: () => KeyTarget | null): DialogStack {
  const entries: DialogEntry[] = [];
  let installed: KeyTarget | null = null;
  const onKeyDown = (event: KeyboardEvent) => {
    const top = entries.at(-1);
    if (!top || !isPlainEscape(event)) return;
    event.preventDefault();
    event.stopPropagation();
    if (!top.persistent) top.cancel();
  };
  return {
    push(entry) {
      entries.push(entry);
      if (!installed) {
        installed = target();
        installed?.addEventListener('keydown', onKeyDown);
      }
      return () => {
        const index = entries.lastIndexOf(entry);
        if (index >= 0) entries.splice(index, 1);
        if (entries.length === 0 && installed) {
          installed.removeEventListener('keydown', onKeyDown);
          installed = null;
        }
      };
    },
    top: () => entries.at(-1) ?? null,
    size: () => entries.length,
  };
}

export const dialogStack = createDialogStack(() => (typeof document === 'undefined' ? null : document));

export const dialogIsOpen = (): boolean => dialogStack.size() > 0;

// Where Tab moves inside a dialog: from the last element back to the first and, with Shift, from
// the first (or from the panel itself, index -1) to the last; with nothing to focus the panel keeps
// it (-1). Null leaves the browser's own order.
export function trappedFocusIndex(count: number, index: number, backwards: boolean): number | null {
  if (count === 0) return -1;
  if (backwards) return index <= 0 ? count - 1 : null;
  return index === -1 || index >= count - 1 ? 0 : null;
}
