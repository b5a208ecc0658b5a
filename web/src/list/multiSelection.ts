// The list's multi-selection: which task rows are selected and the anchor a shift-click extends from.

export interface MultiSelection {
  ids: ReadonlySet<number>;
  anchor: number | null;
}

export const EMPTY_SELECTION: MultiSelection = { ids: new Set(), anchor: null };

// The task shown in the detail changed.
export function followSelectedTodo(current: MultiSelection, selectedTodoId: number | null): MultiSelection {
  if (selectedTodoId === null) return EMPTY_SELECTION;
  if (current.ids.has(selectedTodoId)) return current;
  return { ids: new Set([selectedTodoId]), anchor: current.anchor ?? selectedTodoId };
}

export type ClickKind = 'plain' | 'range' | 'toggle';

export function clickKind(event: { shiftKey: boolean; metaKey: boolean; ctrlKey: boolean }): ClickKind {
  if (event.shiftKey) return 'range';
  if (event.metaKey || event.ctrlKey) return 'toggle';
  return 'plain';
}

// displayed: the task ids of the displayed rows, in display order.
export function clickSelection(current: MultiSelection, todoId: number, kind: ClickKind, displayed: readonly number[]): MultiSelection {
  if (kind === 'range' && current.anchor !== null) {
    const from = displayed.indexOf(current.anchor);
    const to = displayed.indexOf(todoId);
    if (from < 0 || to < 0) return { ids: new Set([todoId]), anchor: current.anchor };
    const [low, high] = from <= to ? [from, to] : [to, from];
    return { ids: new Set(displayed.slice(low, high + 1)), anchor: current.anchor };
  }
  if (kind === 'toggle') {
    const ids = new Set(current.ids);
    if (ids.has(todoId)) {
      // The last remaining member stays.
      if (ids.size > 1) ids.delete(todoId);
    } else ids.add(todoId);
    return { ids, anchor: todoId };
  }
  return { ids: new Set([todoId]), anchor: todoId };
}

// The tasks a menu opened on a task acts on.
export function menuTargets(current: MultiSelection, todoId: number, displayed: readonly number[]): number[] {
  if (!current.ids.has(todoId)) return [todoId];
  return displayed.filter((id) => current.ids.has(id));
}
