// The application view: the main window and the project and task windows. It wires the page's
// data, route and state to the top bar, the list, the detail area and the dialogs; what each control
// does lives in useViewActions, the shortcuts in useAppShortcuts, the remote bar in RemoteBar.

import { PanelLeftOpen } from 'lucide-react';
import { useEffect, useMemo, useRef } from 'react';
import type { AppSnapshot } from '../client/records';
import { createAppData, type AppData } from '../data/appOperations';
import { closedTopLevelPopups, openOnlyTopLevelPopup, showToast, useAppState } from '../data/appState';
import { useProjectGitHubOwnersRead, useSettingsQuery, useSnapshotQuery } from '../data/queries';
import { profiledRoute } from '../data/route';
import { deriveSelection, type Selection } from '../data/selection';
import { useChangeEvents, useConnectRequested } from '../data/useChangeEvents';
import { useRemoteGate } from '../data/useRemoteGate';
import { AppDialogs } from '../dialogs';
import { followingListedTodo, type ListView } from '../list/useListPipeline';
import { TaskListPanel } from '../list/TaskListPanel';
import { useSlowdownProfiler, useSlowdownSurface } from '../profiler/useSlowdownProfiler';
import { FindOverlay } from '../search/FindOverlay';
import { GlobalSearchOverlay } from '../search/GlobalSearchOverlay';
import { copyText } from '../shared/clipboard';
import { markFirstPaint, whenIdleAfterFirstPaint } from '../shared/idle';
import { projectAccentStyle } from '../shared/projectAccent';
import { agentPromptFor } from '../terminal/agentPrompt';
import { usePrefetchTerminalOutput } from '../terminal/usePrefetchTerminalOutput';
import { DetailArea, loadDetailPanes } from './DetailArea';
import { usePage, useRoute } from './pageContext';
import { RemoteBar } from './RemoteBar';
import { useResolvedTheme } from './theme';
import { timerTaskState, topBarTimer } from './timerView';
import { ToastStack } from './ToastStack';
import { TopBar } from './TopBar';
import { useAppShortcuts } from './useAppShortcuts';
import { viewActions } from './useViewActions';
import { focusAppWindow, listAppWindows, openProjectWindow, openTerminalWindow, showTerminalWindow } from './windows';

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

// Two frames after the store's first answer: its data has been painted, not only committed.
function useFirstPaintMark(isPlaceholder: boolean): void {
  useEffect(() => {
    if (isPlaceholder) return;
    let second = 0;
    const first = window.requestAnimationFrame(() => {
      second = window.requestAnimationFrame(markFirstPaint);
    });
    return () => {
      window.cancelAnimationFrame(first);
      window.cancelAnimationFrame(second);
    };
  }, [isPlaceholder]);
}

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
  useFirstPaintMark(isPlaceholder);
  const localSnapshot = useAppState(store, (state) => state.localSnapshot);
  const preview = !bridge.isDesktopShell;
  const snapshot: AppSnapshot = preview ? localSnapshot ?? cachedSnapshot : cachedSnapshot;
  const selection: Selection = useMemo(() => deriveSelection(snapshot, query), [snapshot, query]);
  // The list runs its own pipeline, so typing in its search renders only the list; the view
  // reads the latest result for the task after a completed one.
  const listView = useRef<ListView | null>(null);
  const theme = useResolvedTheme(settings.theme);
  useProjectGitHubOwnersRead();
  const gate = useRemoteGate(store);

  const latest = useLatest({ selection, theme, settings });
  usePrefetchTerminalOutput(snapshot.executionTerminals, bridge.isDesktopShell);
  const data: AppData = useMemo(
    () =>
      createAppData({
        queryClient,
        store,
        selection: () => deriveSelection(data.displayedSnapshot(), router.get().query),
        query: () => router.get().query,
        navigate: (next) => router.navigate(next),
        followingTodoId: (todoId) => (listView.current ? followingListedTodo(listView.current, todoId) : null),
        confirm: (message) => window.confirm(message),
        copyText,
        agentPrompt: (todo, project) =>
          agentPromptFor(todo, latest.current.selection.shownProject, project, data.displayedSnapshot(), latest.current.settings),
        openTerminalWindow: (ptyId, title, attachment) => openTerminalWindow(ptyId, title, attachment),
        showTerminalWindow: (ptyId, title, attachment) => showTerminalWindow(ptyId, title, attachment),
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

  const actions = viewActions({ snapshot, selection, query, settings }, { router, store, data });
  useAppShortcuts(store, actions);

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

  const timer = topBarTimer(snapshot.runningTimer, lastStoppedTimer);
  const detailMode = query.todoId !== undefined || selection.focusedProject !== null;
  const listHidden = selection.taskWindowMode || taskListHidden;
  const chrome = bridge.isDesktopShell ? 'custom' : 'system';
  const actionProjectId = selection.contextProject?.id;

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
        actionsUnavailable={gate('list_project_actions', 'run_project_action')}
        worktreeTaskUnavailable={gate('enable_todo_worktree')}
        onBack={router.back}
        onForward={router.forward}
        onHome={actions.goHome}
        onSelectProject={actions.selectProject}
        onOpenProjectWindow={(project) => {
          void data.projects.recordUse(project.id);
          void openProjectWindow(project);
        }}
        onNewTask={() => actions.openNewTask('task')}
        onNewWorktreeTask={() => actions.openNewTask('worktree-task')}
        onNewProject={() => openOnlyTopLevelPopup(store, 'newProjectOpen')}
        onOpenProjectFolder={(actions) => void data.openProjectFolderFromUi(actions).catch(() => undefined)}
        onProjectNotes={() => openOnlyTopLevelPopup(store, 'projectNotesOpen')}
        onProjectSettings={() => openOnlyTopLevelPopup(store, 'projectSettingsOpen')}
        onSearch={() => openOnlyTopLevelPopup(store, 'globalSearchOpen')}
        onSettings={() => openOnlyTopLevelPopup(store, 'appSettingsOpen')}
        onToggleTheme={() => void data.toggleTheme()}
        onOpenTimerTask={(todoId) => void actions.openTimerTask(todoId)}
        onStopTimer={() => void data.stopTimerWithFallback()}
        onContinueTimer={(todoId) => void data.startTimerWithFallback(todoId)}
        listWindows={() => listAppWindows()}
        focusWindow={(label) => void focusAppWindow(label)}
        onRunAction={(action) =>
          void data
            .runProjectActionFromUi(action)
            .catch((failure: unknown) => showToast(store, { kind: 'error', title: String(failure instanceof Error ? failure.message : failure) }))
        }
        onEditAction={(action) => actionProjectId !== undefined && void data.actionMenu.edit(actionProjectId, action)}
        onDeleteAction={(action) => selection.contextProject && data.actionMenu.requestDelete(action, selection.contextProject)}
        onBrowseActions={() => openOnlyTopLevelPopup(store, 'projectActionsOpen')}
        onRefreshActions={() => actionProjectId !== undefined && void data.actionMenu.refresh(actionProjectId)}
        onNewActionTask={() => store.set({ newTaskDialog: { kind: 'action' } })}
        timer={timer}
        timerState={timerTaskState(timer, snapshot.todos)}
      />
      <RemoteBar />
      <ToastStack />
      <section className="workspace" data-mode={detailMode ? 'detail' : 'list'} data-task-list-hidden={listHidden} aria-label="Workspace">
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
            onSelect={actions.selectTodo}
            onOpenTaskWindow={actions.openTodoWindow}
            onProjectSelect={actions.selectProject}
            onProjectFocus={actions.focusProject}
            copyText={copyText}
          />
        )}
        <DetailArea
          snapshot={snapshot}
          settings={settings}
          selection={selection}
          data={data}
          store={store}
          waiting={isPlaceholder && bridge.isDesktopShell}
          titlePending={(todoId) => titleGeneration.has(todoId)}
          onSelectTodo={actions.selectTodo}
          navigate={actions.navigate}
          onCreateTask={() => actions.openNewTask('task')}
        />
      </section>
      <AppDialogs store={store} data={data} queryClient={queryClient} snapshot={snapshot} settings={settings} selection={selection} copyText={copyText} />
      {globalSearchOpen ? (
        <GlobalSearchOverlay
          snapshot={snapshot}
          selectedProjectId={selection.allProjects ? 0 : selection.shownProject?.id ?? 0}
          onChoose={actions.chooseSearchResult}
          onClose={() => store.set({ globalSearchOpen: false })}
        />
      ) : null}
      {findOpen ? <FindOverlay onClose={() => store.set({ findOpen: false })} /> : null}
    </div>
  );
}
