// The list's context menus: on a task (its selection as targets, a paste entry when the clipboard
// holds another listed task's link), on a child-project row and on the empty list. The desktop's
// native menu when there is one, the in-page menu otherwise.

import { useCallback, useState, type MouseEvent, type RefObject } from 'react';
import type { TodoSummary } from '../client/records';
import type { Bridge } from '../bridge';
import {
  backgroundMenuEntries,
  popupNativeMenu,
  subprojectMenuEntries,
  subtaskPlacement,
  taskMenuEntries,
  type ListMenuEntry,
  type OpenListMenu,
} from './menus';
import { clickSelection, menuTargets, type MultiSelection } from './multiSelection';
import { parseTaskLink, taskLinkText } from './taskLinks';
import type { TaskListProps } from './TaskList';

export type OpenMenu = OpenListMenu & { todoId: number | null };

export interface MenuSources {
  props: TaskListProps;
  bridge: Bridge;
  selection: MultiSelection;
  setSelection(selection: MultiSelection): void;
  displayedTodoIds(): readonly number[];
  listedById(): ReadonlyMap<number, TodoSummary>;
}

export function useListMenus(latest: RefObject<MenuSources>) {
  const [menu, setMenu] = useState<OpenMenu | null>(null);

  const openMenu = useCallback(
    async (entries: ListMenuEntry[], title: string, event: MouseEvent, todoId: number | null) => {
      const position = { x: event.clientX, y: event.clientY };
      let shown = false;
      try {
        shown = await popupNativeMenu(latest.current.bridge, entries, position);
      } catch {
        shown = false;
      }
      if (!shown) setMenu({ title, entries, x: position.x, y: position.y, todoId });
    },
    [latest],
  );

  const taskMenu = useCallback(
    async (todoId: number, event: MouseEvent) => {
      const { props: p, selection: sel } = latest.current;
      const shown = latest.current.displayedTodoIds();
      const listed = latest.current.listedById();
      const todo = listed.get(todoId);
      if (!todo) return;
      let current = sel;
      if (!sel.ids.has(todoId)) {
        current = clickSelection(sel, todoId, 'plain', shown);
        latest.current.setSelection(current);
        p.onSelect(todoId);
      }
      const targets = menuTargets(current, todoId, shown);
      let paste: { displayId: string; action(): void } | null = null;
      if (p.canLinkTodos !== false) {
        try {
          const displayId = parseTaskLink(await p.readClipboard());
          const source = displayId === null ? undefined : [...listed.values()].find((entry) => entry.displayId === displayId);
          if (source && source.id !== todo.id) {
            paste = {
              displayId: source.displayId,
              action: () => p.onLinkTodo({ sourceTodoId: source.id, targetParentTodoId: todo.id, position: todo.linkedTasks.length }),
            };
          }
        } catch {
          // An unreadable clipboard only leaves out the paste entry.
        }
      }
      const entries = taskMenuEntries(targets.length, {
        newSubtask: () => p.onOpenCreateTodo(subtaskPlacement(todo, [...listed.values()])),
        newAbove: () => p.onOpenCreateTodo({ parentId: todo.parentId, position: todo.position, projectId: todo.projectId }),
        newBelow: () => p.onOpenCreateTodo({ parentId: todo.parentId, position: todo.position + 1, projectId: todo.projectId }),
        copyLink: () => void p.copyText(taskLinkText(todo.displayId)).catch(() => undefined),
        paste,
        setState: (state) => p.onSetTodosState(targets, state),
        setPriority: (priority) => targets.forEach((id) => p.onSetTodoPriority(id, priority)),
        remove: () => p.onDeleteTodos(targets),
        removeEnabled: p.canDeleteTodos !== false,
      });
      await openMenu(entries, 'Task actions', event, todoId);
    },
    [latest, openMenu],
  );

  const subprojectMenu = useCallback(
    (projectId: number, event: MouseEvent) => {
      const p = latest.current.props;
      const parent = p.selectedProject;
      const project = p.projects.find((entry) => entry.id === projectId);
      if (!parent || !project) return;
      const roots = [...latest.current.listedById().values()].filter((todo) => todo.projectId === projectId && todo.parentId === null);
      const entries = subprojectMenuEntries(project, parent.name, {
        open: () => p.onProjectSelect(projectId),
        newTask: () => p.onOpenCreateTodo({ parentId: null, position: roots.length, projectId }),
        addSubproject: () => p.onAddSubproject(projectId),
        linkProject: () => p.onLinkProject(projectId),
        setStatus: (status) => p.onUpdateProjectStatus(projectId, status),
        unlink: () => p.onUnlinkProject(parent.id, projectId),
      });
      void openMenu(entries, 'Project row actions', event, null);
    },
    [latest, openMenu],
  );

  const backgroundMenu = (event: MouseEvent) => {
    if (event.defaultPrevented) return;
    event.preventDefault();
    setMenu(null);
    const p = latest.current.props;
    const project = p.selectedProject;
    const entries = backgroundMenuEntries({
      canCreateTask: p.canCreateTask,
      newTask: p.onNewTask,
      project: project ? { addSubproject: () => p.onAddSubproject(project.id), linkProject: () => p.onLinkProject(project.id) } : null,
    });
    void openMenu(entries, 'List actions', event, null);
  };

  return { menu, setMenu, taskMenu, subprojectMenu, backgroundMenu };
}
