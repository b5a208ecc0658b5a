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

// A click's new selection and the task the detail is to show (null: it stays as it is). A Ctrl-click
// that takes the detail's task out of the selection moves the detail to the nearest task still
// selected (the next one in display order, else the one before), so the detail never shows a task
// outside the selection and the selection keeps its other members.
export function clickOutcome(
  current: MultiSelection,
  todoId: number,
  kind: ClickKind,
  displayed: readonly number[],
  detailTodoId: number | null,
): { selection: MultiSelection; select: number | null } {
  const selection = clickSelection(current, todoId, kind, displayed);
  const removed = kind === 'toggle' && current.ids.has(todoId) && !selection.ids.has(todoId);
  if (!removed) return { selection, select: todoId };
  if (detailTodoId !== todoId && detailTodoId !== null && selection.ids.has(detailTodoId)) return { selection, select: null };
  const at = displayed.indexOf(todoId);
  const after = displayed.slice(at + 1).find((id) => selection.ids.has(id));
  const before = displayed
    .slice(0, Math.max(at, 0))
    .reverse()
    .find((id) => selection.ids.has(id));
  return { selection, select: after ?? before ?? [...selection.ids][0] ?? null };
}

// The tasks a menu opened on a task acts on.
export function menuTargets(current: MultiSelection, todoId: number, displayed: readonly number[]): number[] {
  if (!current.ids.has(todoId)) return [todoId];
  return displayed.filter((id) => current.ids.has(id));
}
