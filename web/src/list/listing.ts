// The order in which the application view lists tasks: each project's tree, parents before their
// subtasks, siblings by position.

import type { AppSnapshot, ProjectSummary, TodoSummary } from '../client/records';

export interface ListedTodo {
  todo: TodoSummary;
  depth: number;
}

export function treeOrder(todos: readonly TodoSummary[]): ListedTodo[] {
  const ids = new Set(todos.map((todo) => todo.id));
  const children = new Map<number | null, TodoSummary[]>();
  for (const todo of todos) {
    const parent = todo.parentId !== null && ids.has(todo.parentId) ? todo.parentId : null;
    const list = children.get(parent) ?? [];
    list.push(todo);
    children.set(parent, list);
  }
  for (const list of children.values()) list.sort((a, b) => a.position - b.position || a.id - b.id);
  const out: ListedTodo[] = [];
  const seen = new Set<number>();
  const walk = (parent: number | null, depth: number) => {
    for (const todo of children.get(parent) ?? []) {
      if (seen.has(todo.id)) continue;
      seen.add(todo.id);
      out.push({ todo, depth });
      walk(todo.id, depth + 1);
    }
  };
  walk(null, 0);
  return out;
}

export interface ListedGroup {
  project: ProjectSummary;
  rows: ListedTodo[];
}

export function listedGroups(snapshot: AppSnapshot, shown: ProjectSummary | null): ListedGroup[] {
  const projects = shown ? [shown] : snapshot.projects;
  return projects.map((project) => ({
    project,
    rows: treeOrder(snapshot.todos.filter((todo) => todo.projectId === project.id)),
  }));
}

export function followingTodo(groups: readonly ListedGroup[], todoId: number): number | null {
  const order = groups.flatMap((group) => group.rows.map((row) => row.todo.id));
  const index = order.indexOf(todoId);
  return index >= 0 && index + 1 < order.length ? order[index + 1]! : null;
}
