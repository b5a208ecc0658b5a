// The application view: the main window and the project and task windows.

import { PanelLeftOpen } from 'lucide-react';
import { lazy, Suspense, useEffect, useMemo, useRef } from 'react';
import { disconnectRemote } from '../client/remoteConnection';
import type { AppSnapshot } from '../client/records';
import { createAppData, type AppData } from '../data/appOperations';
import { useProjectActions, useProjectGitHubOwners, useSettingsQuery, useSnapshotQuery } from '../data/queries';
import { useChangeEvents, useConnectRequested } from '../data/useChangeEvents';
import { useSlowdownProfiler, useSlowdownSurface } from '../profiler/useSlowdownProfiler';
import { projectAccentStyle } from '../shared/projectAccent';
import { DEFAULT_TIMER_STATE } from '../shared/taskTables';
import { closedTopLevelPopups, openOnlyTopLevelPopup, showToast, useAppState } from '../data/appState';
import { AppDialogs, remoteSessionHooks } from '../dialogs';
import { dialogIsOpen } from '../shared/dialogStack';
import { FindOverlay } from '../search/FindOverlay';
import { GlobalSearchOverlay } from '../search/GlobalSearchOverlay';
import type { SearchResult } from '../search/globalSearch';
import { shouldBlockBackspace, shortcutFor, type FocusTarget } from './keyboard';
import { followingListedTodo, type ListView } from '../list/useListPipeline';
import { usePage, useRoute } from './pageContext';
import { EmptyDetail } from '../detail/EmptyDetail';
import { TaskListPanel } from '../list/TaskListPanel';
import { markFirstPaint, whenIdleAfterFirstPaint } from '../shared/idle';
import { DeferredRender } from './deferred';
import { TopBar } from './TopBar';

const loadDetailPanes = () => import('../detail/DetailPanes');
const TaskDetailPane = lazy(() => loadDetailPanes().then((m) => ({ default: m.TaskDetailPane })));
const FocusedProjectDetail = lazy(() => import('../detail/FocusedProjectDetail').then((m) => ({ default: m.FocusedProjectDetail })));

// The detail and its editor are fetched and compiled once the list is on screen and the page is
// idle, so the first click on a task does not wait for them; the first paint never does.
function usePrefetchDetail(): void {
  useEffect(
    () =>
      whenIdleAfterFirstPaint(() => {
        void loadDetailPanes().catch(() => undefined);
        void import('../editor/MarkdownEditor').catch(() => undefined);
      }, 2000),
    [],
  );
}

// The web view's clipboard when there is one; else a hidden read-only text area and the copy command.
function copyText(text: string): Promise<void> {
  if (navigator.clipboard?.writeText) return navigator.clipboard.writeText(text);
  const area = document.createElement('textarea');
  area.value = text;
  area.readOnly = true;
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.append(area);
  area.select();
  document.execCommand('copy');
  area.remove();
  return Promise.resolve();
}

function PaneLoading({ label }: { label: string }) {
  return (
    <div className="pane-loading" role="status">
      <div className="loading-spinner" aria-hidden="true" />
      <span>{label}</span>
    </div>
  );
}
import { profiledRoute, type RouteQuery } from '../data/route';
import { deriveSelection, type Selection } from '../data/selection';
import { useResolvedTheme } from './theme';
import { agentPromptFor } from '../terminal/agentPrompt';
import { usePrefetchTerminalOutput } from '../terminal/usePrefetchTerminalOutput';
import { ToastStack } from './ToastStack';
import { focusAppWindow, listAppWindows, openProjectWindow, openTaskWindow, openTerminalWindow, openWorkspaceWindow } from './windows';

function useLatest<T>(value: T) {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}

export function AppView() {
  usePrefetchDetail();
  const page = usePage();
  const { queryClient, store, router, bridge } = page;
  const route = useRoute();
  const query = route.query;
  const { snapshot: cachedSnapshot, isPlaceholder } = useSnapshotQuery();
  const settings = useSettingsQuery();
  useEffect(() => {
    if (isPlaceholder) return;
    // Two frames: the store's data has been painted, not only committed.
    let second = 0;
    const first = window.requestAnimationFrame(() => {
      second = window.requestAnimationFrame(markFirstPaint);
    });
    return () => {
      window.cancelAnimationFrame(first);
      window.cancelAnimationFrame(second);
    };
  }, [isPlaceholder]);
  const localSnapshot = useAppState(store, (state) => state.localSnapshot);
  const preview = !bridge.isDesktopShell;
  const snapshot: AppSnapshot = preview ? localSnapshot ?? cachedSnapshot : cachedSnapshot;
  const selection: Selection = useMemo(() => deriveSelection(snapshot, query), [snapshot, query]);
  // The list runs its own pipeline, so typing in its search renders only the list; the view
  // reads the latest result for the task after a completed one.
  const listView = useRef<ListView | null>(null);
  const theme = useResolvedTheme(settings.theme);
  const contextActions = useProjectActions(selection.contextProject);
  useProjectGitHubOwners();

  const latest = useLatest({ selection, theme, query, settings });
  usePrefetchTerminalOutput(snapshot.executionTerminals, bridge.isDesktopShell);
  const data: AppData = useMemo(
    () =>
      createAppData({
        queryClient,
        store,
        previewFallbacksEnabled: preview,
        selection: () => deriveSelection(data.displayedSnapshot(), router.get().query),
        query: () => router.get().query,
        navigate: (next) => router.navigate(next),
        followingTodoId: (todoId) => (listView.current ? followingListedTodo(listView.current, todoId) : null),
        confirm: (message) => window.confirm(message),
        copyText,
        agentPrompt: (todo, project) =>
          agentPromptFor(todo, latest.current.selection.shownProject, project, data.displayedSnapshot(), latest.current.settings),
        openTerminalWindow: (ptyId, title, attachment) => openTerminalWindow(ptyId, title, attachment),
        resolvedTheme: () => latest.current.theme,
      }),
    // One set of operations for the life of the view.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  const titleGeneration = useAppState(store, (state) => state.titleGenerationTodoIds);
  const taskListHidden = useAppState(store, (state) => state.taskListHidden);
  const lastStoppedTimer = useAppState(store, (state) => state.lastStoppedTimer);
  const globalSearchOpen = useAppState(store, (state) => state.globalSearchOpen);
  const findOpen = useAppState(store, (state) => state.findOpen);

  useChangeEvents(
    queryClient,
    (notification) => showToast(store, notification),
    (todoId, generating) =>
      store.set((state) => {
        const next = new Set(state.titleGenerationTodoIds);
        if (generating) next.add(todoId);
        else next.delete(todoId);
        return { titleGenerationTodoIds: next };
      }),
  );
  useConnectRequested(() => store.set({ ...closedTopLevelPopups(), remoteConnectError: null, remoteDialogOpen: true }));

  const profiled = profiledRoute(query);
  useSlowdownProfiler({
    enabled: bridge.isDesktopShell && settings.slowdownProfilerEnabled,
    route: profiled,
    ...(bridge.isDesktopShell ? { windowLabel: bridge.windowLabel } : {}),
  });
  useSlowdownSurface('app', profiled);

  // A project shown in this window counts as used.
  useEffect(() => {
    if (query.projectId !== undefined && query.projectId > 0) void data.projects.recordUse(query.projectId);
  }, [query.projectId, data]);

  useEffect(() => {
    data.markMessagesReadIfNeeded(isPlaceholder);
  }, [data, snapshot, selection.selectedTodo?.id, isPlaceholder]);

  const navigate = (next: RouteQuery) => router.navigate(next);
  const dropFocus = (current: RouteQuery): RouteQuery => {
    const { focusedProjectId: _focused, ...rest } = current;
    return rest;
  };
  const selectTodo = (todoId: number) => {
    const projectId = selection.allProjects ? 0 : selection.shownProject?.id ?? query.projectId;
    navigate({ ...dropFocus(query), ...(projectId !== undefined ? { projectId } : {}), todoId });
  };
  const selectProject = (projectId: number) => navigate({ projectId });
  const focusProject = (focusedProjectId: number) => {
    const { todoId: _todo, ...rest } = query;
    navigate({ ...rest, projectId: selection.shownProject?.id ?? rest.projectId ?? 0, focusedProjectId });
  };
  const chooseSearchResult = (result: SearchResult) => {
    store.set({ globalSearchOpen: false });
    if (result.kind === 'project-notes') {
      openOnlyTopLevelPopup(store, 'projectNotesOpen');
      return;
    }
    store.set({ taskListHidden: false });
    navigate({ projectId: result.projectId, todoId: result.todoId });
  };
  const openTodoWindow = (todoId: number) => {
    const todo = snapshot.todos.find((entry) => entry.id === todoId);
    const project = snapshot.projects.find((entry) => entry.id === todo?.projectId);
    if (todo && project) void openTaskWindow(project, todo);
  };
  const goHome = () => {
    const home = settings.homeProjectId;
    store.set(closedTopLevelPopups());
    navigate({ projectId: snapshot.projects.some((p) => p.id === home) ? home : 0 });
  };
  const openNewTask = (kind: 'task' | 'worktree-task' = 'task') => {
    if (!selection.taskProject || store.get().newTaskDialog) return;
    store.set({ ...closedTopLevelPopups(), newTaskDialog: { kind } });
  };
  const openNewWindow = () => {
    const { selectedTodo, selectedTodoProject, shownProject } = latest.current.selection;
    if (selectedTodo && selectedTodoProject) void openTaskWindow(selectedTodoProject, selectedTodo);
    else if (shownProject) {
      void data.projects.recordUse(shownProject.id);
      void openProjectWindow(shownProject);
    } else void openWorkspaceWindow();
  };
  const openTimerTask = async (todoId: number) => {
    const windows = await listAppWindows().catch(() => []);
    const existing = windows.find((entry) => entry.label.startsWith(`task-${todoId}-`));
    if (existing && (await focusAppWindow(existing.label))) return;
    const todo = snapshot.todos.find((entry) => entry.id === todoId);
    const project = snapshot.projects.find((entry) => entry.id === todo?.projectId);
    if (todo && project) void openTaskWindow(project, todo);
  };

  // Shortcuts and the Backspace guard, read through refs so the listener is registered once.
  const actions = useLatest({ openNewTask, openNewWindow });
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (shouldBlockBackspace(event, document.activeElement as FocusTarget | null)) {
        event.preventDefault();
        return;
      }
      const action = shortcutFor(event);
      if (!action) return;
      event.preventDefault();
      // An open dialog keeps the window's shortcuts from stacking another one on top of it.
      if (dialogIsOpen() && action !== 'new-window') return;
      switch (action) {
        case 'new-window':
          actions.current.openNewWindow();
          break;
        case 'new-task':
          actions.current.openNewTask('task');
          break;
        case 'new-worktree-task':
          actions.current.openNewTask('worktree-task');
          break;
        case 'app-settings':
          openOnlyTopLevelPopup(store, 'appSettingsOpen');
          break;
        case 'global-search':
          openOnlyTopLevelPopup(store, 'globalSearchOpen');
          break;
        case 'find':
          store.set({ findOpen: true });
          break;
      }
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, [actions, store]);

  const accent = projectAccentStyle(selection.shownProject, snapshot.projects);
  const rootStyle = {
    '--project-window-border-width': `${settings.projectAccentBorderWidth}px`,
    ...(accent
      ? {
          '--project-accent-hue': accent.hue,
          '--project-accent-saturation': accent.saturation,
          '--project-accent-soft-saturation': accent.softSaturation,
          '--project-accent-light': accent.light,
          '--project-accent-dark': accent.dark,
        }
      : {}),
  } as React.CSSProperties;

  const running = snapshot.runningTimer;
  const timer = running
    ? { todoId: running.todoId, displayId: running.displayId, elapsedSeconds: running.elapsedSeconds, running: true }
    : lastStoppedTimer
      ? { todoId: lastStoppedTimer.todoId, displayId: lastStoppedTimer.displayId, elapsedSeconds: lastStoppedTimer.elapsedSeconds, running: false }
      : null;
  const timerState = (timer && snapshot.todos.find((todo) => todo.id === timer.todoId)?.state) ?? DEFAULT_TIMER_STATE;

  const detailMode = query.todoId !== undefined || selection.focusedProject !== null;
  const listHidden = selection.taskWindowMode || taskListHidden;
  const chrome = bridge.isDesktopShell ? 'custom' : 'system';
  const idleDetail =
    isPlaceholder && bridge.isDesktopShell ? (
      <PaneLoading label="Loading" />
    ) : (
      <EmptyDetail
        hasProject={snapshot.projects.length > 0}
        onCreateTask={() => openNewTask('task')}
        onCreateProject={() => store.set({ ...closedTopLevelPopups(), newProjectOpen: true })}
      />
    );

  return (
    <div
      className="app-root"
      data-accent={selection.shownProject?.name ?? ''}
      data-theme={theme}
      data-theme-preference={settings.theme}
      data-window-chrome={chrome}
      data-placeholder={isPlaceholder}
      style={rootStyle}
    >
      <TopBar
        snapshot={snapshot}
        shownProject={selection.shownProject}
        allProjects={selection.allProjects}
        canGoBack={route.canGoBack}
        canGoForward={route.canGoForward}
        canCreateTask={selection.taskProject !== null}
        theme={theme}
        themePreference={settings.theme}
        actionProject={selection.contextProject}
        actions={contextActions}
        onBack={router.back}
        onForward={router.forward}
        onHome={goHome}
        onSelectProject={selectProject}
        onOpenProjectWindow={(project) => {
          void data.projects.recordUse(project.id);
          void openProjectWindow(project);
        }}
        onNewTask={() => openNewTask('task')}
        onNewWorktreeTask={() => openNewTask('worktree-task')}
        onNewProject={() => openOnlyTopLevelPopup(store, 'newProjectOpen')}
        onOpenProjectFolder={() => void data.openProjectFolderFromUi(contextActions).catch(() => undefined)}
        onProjectNotes={() => openOnlyTopLevelPopup(store, 'projectNotesOpen')}
        onProjectSettings={() => openOnlyTopLevelPopup(store, 'projectSettingsOpen')}
        onSearch={() => openOnlyTopLevelPopup(store, 'globalSearchOpen')}
        onSettings={() => openOnlyTopLevelPopup(store, 'appSettingsOpen')}
        onToggleTheme={() => void data.toggleTheme()}
        onOpenTimerTask={(todoId) => void openTimerTask(todoId)}
        onStopTimer={() => void data.stopTimerWithFallback()}
        onContinueTimer={(todoId) => void data.startTimerWithFallback(todoId)}
        listWindows={() => listAppWindows()}
        focusWindow={(label) => void focusAppWindow(label)}
        onRunAction={(action) => void data.runProjectActionFromUi(action).catch((failure: unknown) => showToast(store, { kind: 'error', title: String(failure instanceof Error ? failure.message : failure) }))}
        onEditAction={(action) => selection.contextProject && void data.actionMenu.edit(selection.contextProject.id, action)}
        onDeleteAction={(action) => selection.contextProject && data.actionMenu.requestDelete(action, selection.contextProject)}
        onBrowseActions={() => openOnlyTopLevelPopup(store, 'projectActionsOpen')}
        onRefreshActions={() => selection.contextProject && void data.actionMenu.refresh(selection.contextProject.id)}
        onNewActionTask={() => store.set({ newTaskDialog: { kind: 'action' } })}
        timer={timer}
        timerState={timerState}
      />
      <RemoteBar />
      <ToastStack />
      <section
        className="workspace"
        data-mode={detailMode ? 'detail' : 'list'}
        data-task-list-hidden={listHidden}
        aria-label="Workspace"
      >
        {selection.taskWindowMode ? null : taskListHidden ? (
          <button type="button" className="show-task-list" onClick={() => store.set({ taskListHidden: false })}>
            <PanelLeftOpen aria-hidden="true" />
            <span>Show task list</span>
          </button>
        ) : (
          <TaskListPanel
            viewRef={listView}
            snapshot={snapshot}
            selection={selection}
            store={store}
            data={data}
            bridge={bridge}
            width={settings.taskListWidth}
            theme={theme}
            onSelect={selectTodo}
            onOpenTaskWindow={openTodoWindow}
            onProjectSelect={selectProject}
            onProjectFocus={focusProject}
            copyText={copyText}
          />
        )}
        <div className="detail-pane">
          {/* The list is painted before the detail's first mount: its chunk and editors wait. The
              empty detail has neither, so it is shown at once. */}
          <DeferredRender fallback={selection.selectedTodo || selection.focusedProject ? null : idleDetail}>
            {selection.selectedTodo ? (
              <Suspense fallback={<PaneLoading label="Loading task detail" />}>
                <TaskDetailPane
                  key={selection.selectedTodo.id}
                  todo={selection.selectedTodo}
                  project={selection.selectedTodoProject}
                  snapshot={snapshot}
                  data={data}
                  titlePending={titleGeneration.has(selection.selectedTodo.id)}
                  onSelectTodo={selectTodo}
                />
              </Suspense>
            ) : selection.focusedProject ? (
              <Suspense fallback={<PaneLoading label="Loading focused project" />}>
                <FocusedProjectDetail
                  key={selection.focusedProject.id}
                  project={selection.focusedProject}
                  snapshot={snapshot}
                  settings={settings}
                  data={data}
                  onOpenProject={() => navigate({ projectId: selection.focusedProject!.id })}
                  onNewRootTask={() => {
                    const focused = selection.focusedProject!;
                    const position = snapshot.todos.filter((todo) => todo.projectId === focused.id && todo.parentId === null).length;
                    store.set({ ...closedTopLevelPopups(), newTaskDialog: { kind: 'task', placement: { parentId: null, position, projectId: focused.id } } });
                  }}
                />
              </Suspense>
            ) : (
              idleDetail
            )}
          </DeferredRender>
        </div>
      </section>
      <AppDialogs
        store={store}
        data={data}
        queryClient={queryClient}
        snapshot={snapshot}
        settings={settings}
        selection={selection}
        copyText={copyText}
      />
      {globalSearchOpen ? (
        <GlobalSearchOverlay
          snapshot={snapshot}
          selectedProjectId={selection.allProjects ? 0 : selection.shownProject?.id ?? 0}
          onChoose={chooseSearchResult}
          onClose={() => store.set({ globalSearchOpen: false })}
        />
      ) : null}
      {findOpen ? <FindOverlay onClose={() => store.set({ findOpen: false })} /> : null}
    </div>
  );
}

function RemoteBar() {
  const { store, queryClient } = usePage();
  const connection = useAppState(store, (state) => state.remoteConnection);
  if (!connection) return null;
  const disconnect = () => disconnectRemote(remoteSessionHooks(store, queryClient));
  return (
    <div className="remote-bar" role="status">
      <span>
        Connected to {connection.sshHost} <code>{connection.remotePath}</code>
      </span>
      <button type="button" className="secondary-button" aria-label="Disconnect remote server" onClick={() => void disconnect()}>
        Disconnect
      </button>
    </div>
  );
}
