// The choices of the rail's task pickers and the filter typed above them.

import type { TodoSummary } from '../client/records';

export interface PickerChoice {
  // null stands for the empty choice ("No parent").
  id: number | null;
  label: string;
}

export function taskChoices(todos: readonly TodoSummary[]): PickerChoice[] {
  return todos.map((todo) => ({ id: todo.id, label: `${todo.displayId} ${todo.title}` }));
}

// Case-insensitive containment in the shown text; the empty choice stays first whatever is typed,
// so it can always be picked.
export function filterChoices(choices: readonly PickerChoice[], query: string): readonly PickerChoice[] {
  const needle = query.trim().toLowerCase();
  if (needle === '') return choices;
  return choices.filter((choice) => choice.id === null || choice.label.toLowerCase().includes(needle));
}
