// The task list panel of workspace and project windows: the header with its filters and the list,
// wired to the window's state and operations.

import { useCallback, useDeferredValue, useEffect, type MutableRefObject } from 'react';
import type { Bridge } from '../bridge';
import type { AppSnapshot } from '../client/records';
import type { AppData } from '../data/appOperations';
import { closedTopLevelPopups, useAppState, type AppStore, type NewTaskPlacement } from '../data/appState';
import type { Selection } from '../data/selection';
import { useRemoteGate } from '../data/useRemoteGate';
import { ListHeader } from './ListHeader';
import { TaskList } from './TaskList';
import { useListPipeline, type ListView } from './useListPipeline';

export interface TaskListPanelProps {
  // Receives the latest pipeline result for the window's operations.
  viewRef: MutableRefObject<ListView | null>;
  snapshot: AppSnapshot;
  selection: Selection;
  store: AppStore;
  data: AppData;
  bridge: Bridge;
  width: number;
  theme: 'light' | 'dark';
  onSelect(todoId: number): void;
  onOpenTaskWindow(todoId: number): void;
  onProjectSelect(projectId: number): void;
  onProjectFocus(projectId: number): void;
  copyText(text: string): Promise<void>;
}

// A clipboard read that waits on a permission prompt must not hold the menu back.
const CLIPBOARD_WAIT_MS = 300;

async function readClipboard(): Promise<string> {
  const read = navigator.clipboard?.readText();
  if (!read) return '';
  return Promise.race([read, new Promise<string>((resolve) => setTimeout(() => resolve(''), CLIPBOARD_WAIT_MS))]);
}

export function TaskListPanel(props: TaskListPanelProps) {
  const { snapshot, selection, store, data } = props;
  const search = useAppState(store, (state) => state.taskSearch);
  const stateFilter = useAppState(store, (state) => state.taskStateFilter);
  const tagFilter = useAppState(store, (state) => state.taskTagFilter);
  const sortMode = useAppState(store, (state) => state.taskSortMode);
  const hideDelegated = useAppState(store, (state) => state.hideDelegatedTasks);
  // The box shows each key at once; the list follows in a render React may interrupt for the next key.
  const listedSearch = useDeferredValue(search);
  const view = useListPipeline(snapshot, selection, { stateFilter, tagFilter, search: listedSearch, hideDelegated, sortMode });
  props.viewRef.current = view;
  const { viewRef } = props;
  // A hidden list has no order to follow.
  useEffect(() => () => {
    viewRef.current = null;
  }, [viewRef]);

  const gate = useRemoteGate(store);
  const single = selection.allProjects ? null : selection.shownProject;
  const canCreateTask = selection.taskProject !== null;
  const createProject = selection.focusedProject ?? single;

  const openCreate = useCallback(
    (placement?: NewTaskPlacement) => {
      if (store.get().newTaskDialog) return;
      store.set({ ...closedTopLevelPopups(), newTaskDialog: placement ? { kind: 'task', placement } : { kind: 'task' } });
    },
    [store],
  );
  const addSubproject = (projectId: number) => {
    const parent = snapshot.projects.find((project) => project.id === projectId) ?? null;
    store.set({ ...closedTopLevelPopups(), newProjectOpen: true, newProjectParent: parent });
  };
  const linkProject = (projectId: number) => store.set({ ...closedTopLevelPopups(), linkProjectParentId: projectId });

  const header = (
    <ListHeader
      counts={view.counts}
      tags={view.tags}
      stateFilter={stateFilter}
      tagFilter={tagFilter}
      sortMode={sortMode}
      search={search}
      hideDelegated={hideDelegated}
      canCreateHere={canCreateTask && createProject !== null}
      singleProject={single !== null}
      onStateFilter={(taskStateFilter) => store.set({ taskStateFilter })}
      onTagFilter={(taskTagFilter) => store.set({ taskTagFilter })}
      onSortMode={(taskSortMode) => store.set({ taskSortMode })}
      onSearch={(taskSearch) => store.set({ taskSearch })}
      onToggleDelegated={() => store.set((state) => ({ hideDelegatedTasks: !state.hideDelegatedTasks }))}
      onNewTask={() => {
        if (!createProject) return;
        const roots = view.listed.filter((todo) => todo.projectId === createProject.id && todo.parentId === null).length;
        openCreate({ parentId: null, position: roots, projectId: createProject.id });
      }}
      onAddSubproject={() => single && addSubproject(single.id)}
      onLinkProject={() => single && linkProject(single.id)}
      onHide={() => store.set({ taskListHidden: true })}
    />
  );

  return (
    <TaskList
      todos={view.listed}
      projects={snapshot.projects}
      childProjects={view.childProjects}
      selectedProject={single}
      focusedProjectId={selection.focusedProject?.id ?? null}
      showProjectRoots={view.showProjectRoots}
      selectedTodoId={selection.selectedTodo?.id ?? null}
      unreadTodoIds={view.unread}
      runningTimerTodoId={snapshot.runningTimer?.todoId ?? null}
      sortMode={sortMode}
      width={props.width}
      canCreateTask={canCreateTask}
      canDeleteTodos={gate('delete_todos') === null}
      canLinkTodos={gate('link_todo') === null}
      theme={props.theme}
      bridge={props.bridge}
      header={header}
      onSelect={props.onSelect}
      onOpenTaskWindow={props.onOpenTaskWindow}
      onOpenCreateTodo={openCreate}
      onNewTask={() => openCreate()}
      onSetTodoState={(todoId, state) => data.requestTodoStateChange({ todoId, state })}
      onSetTodosState={(todoIds, state) => void data.setTodosState(todoIds, state)}
      onSetTodoPriority={(todoId, priority) => void data.edits.updatePriority({ todoId, priority })}
      onDeleteTodos={(todoIds) => data.requestDeleteTodos(todoIds)}
      onReorder={(todoId, newParentId, newIndex, newProjectId) => void data.reorderTodo({ todoId, newParentId, newIndex, newProjectId })}
      onLinkTodo={(link) => void data.linkTodo(link)}
      {...(single ? { onReorderProjectLink: (childProjectId: number, newIndex: number) => void data.projects.reorderLink(single.id, childProjectId, newIndex) } : {})}
      onStartTimer={(todoId) => void data.startTimerWithFallback(todoId)}
      onStopTimer={() => void data.stopTimerWithFallback()}
      onProjectSelect={props.onProjectSelect}
      onProjectFocus={props.onProjectFocus}
      onAddSubproject={addSubproject}
      onLinkProject={linkProject}
      onUnlinkProject={(parentId, childId) => void data.projects.unlink(parentId, childId)}
      onUpdateProjectStatus={(projectId, status) => void data.projects.updateStatus(projectId, status)}
      onWidthChange={(width) => void data.setSettingOptimistic('taskListWidth', width)}
      copyText={props.copyText}
      readClipboard={readClipboard}
    />
  );
}
