// What the application view's controls do to the route and the windows: selecting tasks and
// projects, focusing a child project, choosing a search result, going home, opening the new-task
// dialog and other windows.

import type { AppSettingsSummary, AppSnapshot } from '../client/records';
import type { AppData } from '../data/appOperations';
import { closedTopLevelPopups, openOnlyTopLevelPopup, type AppStore } from '../data/appState';
import type { RouteQuery } from '../data/route';
import type { Selection } from '../data/selection';
import type { SearchResult } from '../search/globalSearch';
import type { Router } from './router';
import { focusWindowStartingWith, openProjectWindow, openTaskWindow, openWorkspaceWindow } from './windows';

export interface ViewState {
  snapshot: AppSnapshot;
  selection: Selection;
  query: RouteQuery;
  settings: AppSettingsSummary;
}

export function viewActions(view: ViewState, deps: { router: Router; store: AppStore; data: AppData }) {
  const { snapshot, selection, query, settings } = view;
  const { router, store, data } = deps;
  const navigate = (next: RouteQuery) => router.navigate(next);
  const withoutFocus = (current: RouteQuery): RouteQuery => {
    const { focusedProjectId: _focused, ...rest } = current;
    return rest;
  };
  const todoAndProject = (todoId: number) => {
    const todo = snapshot.todos.find((entry) => entry.id === todoId);
    const project = snapshot.projects.find((entry) => entry.id === todo?.projectId);
    return todo && project ? { todo, project } : null;
  };

  return {
    navigate,
    selectTodo(todoId: number) {
      const projectId = selection.allProjects ? 0 : selection.shownProject?.id ?? query.projectId;
      navigate({ ...withoutFocus(query), ...(projectId !== undefined ? { projectId } : {}), todoId });
    },
    selectProject: (projectId: number) => navigate({ projectId }),
    focusProject(focusedProjectId: number) {
      const { todoId: _todo, ...rest } = query;
      navigate({ ...rest, projectId: selection.shownProject?.id ?? rest.projectId ?? 0, focusedProjectId });
    },
    chooseSearchResult(result: SearchResult) {
      store.set({ globalSearchOpen: false });
      if (result.kind === 'project-notes') {
        openOnlyTopLevelPopup(store, 'projectNotesOpen');
        return;
      }
      store.set({ taskListHidden: false });
      navigate({ projectId: result.projectId, todoId: result.todoId });
    },
    openTodoWindow(todoId: number) {
      const found = todoAndProject(todoId);
      if (found) void openTaskWindow(found.project, found.todo);
    },
    goHome() {
      const home = settings.homeProjectId;
      store.set(closedTopLevelPopups());
      navigate({ projectId: snapshot.projects.some((p) => p.id === home) ? home : 0 });
    },
    openNewTask(kind: 'task' | 'worktree-task' = 'task') {
      if (!selection.taskProject || store.get().newTaskDialog) return;
      store.set({ ...closedTopLevelPopups(), newTaskDialog: { kind } });
    },
    openNewWindow() {
      const { selectedTodo, selectedTodoProject, shownProject } = selection;
      if (selectedTodo && selectedTodoProject) void openTaskWindow(selectedTodoProject, selectedTodo);
      else if (shownProject) {
        void data.projects.recordUse(shownProject.id);
        void openProjectWindow(shownProject);
      } else void openWorkspaceWindow();
    },
    // The timer's task: its open task window, else a new one.
    async openTimerTask(todoId: number) {
      if (await focusWindowStartingWith(`task-${todoId}-`)) return;
      const found = todoAndProject(todoId);
      if (found) void openTaskWindow(found.project, found.todo);
    },
  };
}
