// The detail side of the workspace: the selected task, the focused project, or the empty detail. The
// list is painted before the detail's first mount: its chunk and editors wait; the empty detail has
// neither, so it is shown at once.

import { lazy, Suspense, useEffect, useState } from 'react';
import type { AppSettingsSummary, AppSnapshot } from '../client/records';
import type { AppData } from '../data/appOperations';
import { closedTopLevelPopups, type AppStore } from '../data/appState';
import type { RouteQuery } from '../data/route';
import type { Selection } from '../data/selection';
import { EmptyDetail } from '../detail/EmptyDetail';
import { onDemand, useOnDemand } from '../shared/onDemand';
import { DeferredRender } from './deferred';

// The task detail's code, fetched once the list is on screen (AppView) and read without suspending,
// so that a task chosen before it arrived is shown the moment it does.
const detailPanes = onDemand(() => import('../detail/DetailPanes'));
export const loadDetailPanes = () => detailPanes.load();
const FocusedProjectDetail = lazy(() => import('../detail/FocusedProjectDetail').then((m) => ({ default: m.FocusedProjectDetail })));

// A pane's wait is shown once it is long enough to notice, as the spinner's own delay does. Most
// waits end sooner (the task detail's code after the list's first paint): inserting the notice at
// once repainted the whole pane on the CPU, in the very frames the first rows were being shown,
// only for it to be replaced a moment later.
export const PANE_LOADING_DELAY_MS = 500;

export function PaneLoading({ label }: { label: string }) {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    const timer = window.setTimeout(() => setShown(true), PANE_LOADING_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, []);
  if (!shown) return null;
  return (
    <div className="pane-loading" role="status">
      <div className="loading-spinner" aria-hidden="true" />
      <span>{label}</span>
    </div>
  );
}

export interface DetailAreaProps {
  snapshot: AppSnapshot;
  settings: AppSettingsSummary;
  selection: Selection;
  data: AppData;
  store: AppStore;
  // The snapshot is the stand-in shown before the desktop's first answer.
  waiting: boolean;
  titlePending(todoId: number): boolean;
  onSelectTodo(todoId: number): void;
  navigate(query: RouteQuery): void;
  onCreateTask(): void;
}

export function DetailArea({ snapshot, settings, selection, data, store, waiting, titlePending, onSelectTodo, navigate, onCreateTask }: DetailAreaProps) {
  const panes = useOnDemand(detailPanes, selection.selectedTodo !== null);
  const idleDetail = waiting ? (
    <PaneLoading label="Loading" />
  ) : (
    <EmptyDetail
      hasProject={snapshot.projects.length > 0}
      onCreateTask={onCreateTask}
      onCreateProject={() => store.set({ ...closedTopLevelPopups(), newProjectOpen: true })}
    />
  );
  const { selectedTodo, focusedProject } = selection;
  return (
    <div className="detail-pane">
      <DeferredRender fallback={selectedTodo || focusedProject ? null : idleDetail}>
        {selectedTodo ? (
          panes ? (
            <Suspense fallback={<PaneLoading label="Loading task detail" />}>
              <panes.TaskDetailPane
                key={selectedTodo.id}
                todo={selectedTodo}
                project={selection.selectedTodoProject}
                snapshot={snapshot}
                data={data}
                titlePending={titlePending(selectedTodo.id)}
                onSelectTodo={onSelectTodo}
              />
            </Suspense>
          ) : (
            <PaneLoading label="Loading task detail" />
          )
        ) : focusedProject ? (
          <Suspense fallback={<PaneLoading label="Loading focused project" />}>
            <FocusedProjectDetail
              key={focusedProject.id}
              project={focusedProject}
              snapshot={snapshot}
              settings={settings}
              data={data}
              onOpenProject={() => navigate({ projectId: focusedProject.id })}
              onNewRootTask={() => {
                const position = snapshot.todos.filter((todo) => todo.projectId === focusedProject.id && todo.parentId === null).length;
                store.set({ ...closedTopLevelPopups(), newTaskDialog: { kind: 'task', placement: { parentId: null, position, projectId: focusedProject.id } } });
              }}
            />
          </Suspense>
        ) : (
          idleDetail
        )}
      </DeferredRender>
    </div>
  );
}
