// What the side rail offers and sends: parent and dependency candidates, the index that puts a task
// last under its new parent, subtask progress, and the numbers typed into the time fields.

import type { TodoSummary } from '../client/records';

export function descendantIds(todo: TodoSummary, todos: readonly TodoSummary[]): Set<number> {
  const byId = new Map(todos.map((entry) => [entry.id, entry]));
  const childrenOf = new Map<number, number[]>();
  for (const entry of todos) {
    if (entry.parentId === null) continue;
    const list = childrenOf.get(entry.parentId) ?? [];
    list.push(entry.id);
    childrenOf.set(entry.parentId, list);
  }
  const found = new Set<number>();
  const pending = [todo.id];
  while (pending.length > 0) {
    const id = pending.pop()!;
    const next = [...(byId.get(id)?.subtasks.map((sub) => sub.id) ?? []), ...(childrenOf.get(id) ?? [])];
    for (const child of next) {
      if (child === todo.id || found.has(child)) continue;
      found.add(child);
      pending.push(child);
    }
  }
  return found;
}

export function parentCandidates(todo: TodoSummary, todos: readonly TodoSummary[]): TodoSummary[] {
  const below = descendantIds(todo, todos);
  return todos.filter((entry) => entry.projectId === todo.projectId && entry.id !== todo.id && !below.has(entry.id) && entry.state !== 'Archived');
}

// The number of distinct children the new parent (null: the top level) has besides this task.
export function lastIndexUnder(todo: TodoSummary, parentId: number | null, todos: readonly TodoSummary[]): number {
  const children = new Set<number>();
  for (const entry of todos) {
    if (entry.projectId === todo.projectId && entry.parentId === parentId) children.add(entry.id);
  }
  if (parentId !== null) {
    for (const sub of todos.find((entry) => entry.id === parentId)?.subtasks ?? []) children.add(sub.id);
  }
  children.delete(todo.id);
  return children.size;
}

export function dependencyCandidates(todo: TodoSummary, todos: readonly TodoSummary[]): TodoSummary[] {
  const existing = new Set(todo.dependencies.map((dep) => dep.id));
  return todos.filter((entry) => entry.projectId === todo.projectId && entry.id !== todo.id && !existing.has(entry.id) && entry.state !== 'Archived');
}

export function subtaskProgress(todo: TodoSummary): { done: number; total: number; percent: number } {
  const total = todo.subtasks.length;
  const done = todo.subtasks.filter((sub) => sub.done).length;
  return { done, total, percent: total === 0 ? 0 : (done / total) * 100 };
}

// Seconds for typed minutes, or null when the text is not a positive number.
export function minutesToSeconds(text: string): number | null {
  if (text.trim() === '') return null;
  const minutes = Number(text);
  if (!Number.isFinite(minutes) || minutes <= 0) return null;
  return Math.round(minutes * 60);
}

export function initialLogMinutes(durationSeconds: number): string {
  return String(Math.max(1, Math.round(durationSeconds / 60)));
}

export function logSaveSeconds(text: string, storedSeconds: number, running: boolean): number | null {
  if (running) return null;
  const seconds = minutesToSeconds(text);
  return seconds !== null && seconds !== storedSeconds ? seconds : null;
}

// The running log's extra seconds since its stored duration reached the page.
export function liveExtraSeconds(receivedAtMs: number, nowMs: number): number {
  return Math.max(0, Math.floor((nowMs - receivedAtMs) / 1000));
}
