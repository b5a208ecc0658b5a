// The selection of the application view, derived from the URL and the displayed snapshot.

import type { AppSnapshot, ProjectSummary, TodoSummary } from '../client/records';
import type { RouteQuery } from './route';

export interface Selection {
  shownProjectId: number;
  allProjects: boolean;
  shownProject: ProjectSummary | null;
  focusedProject: ProjectSummary | null;
  focusedIsSubproject: boolean;
  selectedTodo: TodoSummary | null;
  selectedTodoProject: ProjectSummary | null;
  taskProject: ProjectSummary | null;
  contextProject: ProjectSummary | null;
  taskWindowMode: boolean;
}

function projectById(snapshot: AppSnapshot, id: number | null | undefined): ProjectSummary | null {
  if (id === null || id === undefined) return null;
  return snapshot.projects.find((project) => project.id === id) ?? null;
}

// The shown project's own tasks and those of the child projects it lists.
export function visibleProjectIds(snapshot: AppSnapshot, shown: ProjectSummary | null): Set<number> {
  if (!shown) return new Set(snapshot.projects.map((project) => project.id));
  return new Set([shown.id, ...shown.subprojects.map((link) => link.childProjectId)]);
}

export function deriveSelection(snapshot: AppSnapshot, query: RouteQuery): Selection {
  const shownProjectId = query.projectId ?? snapshot.selectedProjectId;
  const allProjects = shownProjectId === 0 && snapshot.projects.length > 0;
  const shownProject = allProjects ? null : projectById(snapshot, shownProjectId) ?? snapshot.projects[0] ?? null;

  let focusedProject: ProjectSummary | null = null;
  let focusedIsSubproject = false;
  if (shownProject && query.focusedProjectId !== undefined) {
    const id = query.focusedProjectId;
    if (shownProject.subprojects.some((link) => link.childProjectId === id)) {
      focusedProject = projectById(snapshot, id);
      focusedIsSubproject = snapshot.projects.some((project) =>
        project.subprojects.some((link) => link.childProjectId === id && link.kind === 'subproject'),
      );
    }
  }

  let selectedTodo: TodoSummary | null = null;
  if (query.todoId !== undefined) {
    selectedTodo = snapshot.todos.find((todo) => todo.id === query.todoId) ?? null;
  } else if (!focusedProject && snapshot.selectedTodoId > 0) {
    const visible = visibleProjectIds(snapshot, shownProject);
    selectedTodo =
      snapshot.todos.find((todo) => todo.id === snapshot.selectedTodoId && visible.has(todo.projectId)) ?? null;
  }

  const selectedTodoProject = selectedTodo ? projectById(snapshot, selectedTodo.projectId) ?? shownProject : shownProject;
  const taskProject = shownProject ?? (selectedTodo ? projectById(snapshot, selectedTodo.projectId) : null);
  const contextProject =
    projectById(snapshot, selectedTodo?.effectiveContextProjectId) ??
    shownProject ??
    (selectedTodo ? projectById(snapshot, selectedTodo.projectId) : null);

  return {
    shownProjectId,
    allProjects,
    shownProject,
    focusedProject,
    focusedIsSubproject,
    selectedTodo,
    selectedTodoProject,
    taskProject,
    contextProject,
    taskWindowMode: query.taskWindow === true && query.todoId !== undefined,
  };
}
