// Keyboard rules of the application view: its shortcuts and the guard that keeps Backspace from
// navigating back outside editable fields.

export interface KeyInput {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export type ShortcutAction = 'new-window' | 'new-task' | 'new-worktree-task' | 'app-settings' | 'global-search' | 'find';

// Where the focus is when a shortcut is pressed: a terminal keeps its own find key.
export interface ShortcutContext {
  inTerminal: boolean;
}

export function shortcutFor(event: KeyInput, context: ShortcutContext = { inTerminal: false }): ShortcutAction | null {
  const command = event.metaKey || event.ctrlKey;
  if (!command) return null;
  const key = event.key.toLowerCase();
  if (key === ',') return 'app-settings';
  if (event.altKey) return null;
  if (key === 'n') return event.shiftKey ? 'new-window' : 'new-task';
  if (event.shiftKey) return null;
  if (key === '3') return 'new-worktree-task';
  if (key === 'p') return 'global-search';
  if (key === 'f') return context.inTerminal ? null : 'find';
  return null;
}

const TEXT_INPUT_TYPES = new Set([
  '',
  'text',
  'search',
  'email',
  'url',
  'tel',
  'password',
  'number',
  'date',
  'datetime-local',
  'month',
  'time',
  'week',
]);

// The parts of an element the guard reads; a DOM element satisfies it.
export interface FocusTarget {
  tagName: string;
  type?: string;
  readOnly?: boolean;
  disabled?: boolean;
  isContentEditable?: boolean;
  getAttribute?(name: string): string | null;
}

export function isEditableTarget(target: FocusTarget | null): boolean {
  if (!target) return false;
  if (target.isContentEditable) return true;
  const tag = target.tagName.toUpperCase();
  if (tag === 'TEXTAREA') return !target.readOnly && !target.disabled;
  if (tag === 'INPUT') {
    const type = (target.getAttribute?.('type') ?? target.type ?? '').toLowerCase();
    return TEXT_INPUT_TYPES.has(type) && !target.readOnly && !target.disabled;
  }
  return false;
}

// The focus is in a terminal view: its emulator or its find bar.
export function focusInTerminal(active: { closest?(selector: string): unknown } | null): boolean {
  return typeof active?.closest === 'function' && active.closest('.terminal-view') !== null;
}

export function shouldBlockBackspace(event: { key: string }, target: FocusTarget | null): boolean {
  return event.key === 'Backspace' && !isEditableTarget(target);
}
