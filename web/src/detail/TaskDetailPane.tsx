// The selected task: the header, the description and execution panels, and the side rail. How the
// three share the width is the layout's (layout.ts): the execution panel keeps the room a shell
// needs, the rail folds into a toggle before that room is given up, and the panels stack last.

import { useRef, useState, type CSSProperties } from 'react';
import type { AppSnapshot, ProjectSummary, TodoSummary } from '../client/records';
import { errorText } from '../client/transport';
import type { AppData } from '../data/appOperations';
import { DeferredRender } from '../app/deferred';
import { usePage } from '../app/pageContext';
import { closedTopLevelPopups, requestTerminalTab, useAppState } from '../data/appState';
import { useSettingsQuery } from '../data/queries';
import { useRemoteGate } from '../data/useRemoteGate';
import { useSlowdownSurface } from '../profiler/useSlowdownProfiler';
import { copyText } from '../shared/clipboard';
import { useDismiss } from '../shared/useDismiss';
import { TaskExecutionPanel } from '../terminal/TaskExecutionPanel';
import { DetailHeader } from './DetailHeader';
import { clampDescriptionWidth, DESCRIPTION_WIDTH_MIN, descriptionWidthAfterKey, RAIL_WIDTH_DEFAULT } from './layout';
import { paneEditor } from './paneEditors';
import { RailSlot } from './RailSlot';
import { SideRail } from './SideRail';
import { useDetailLayout } from './useDetailLayout';
import { useWorktreeActions, WorktreeButtons, WorktreeDialogs } from './WorktreeControls';
import './detail.css';

export interface TaskDetailProps {
  todo: TodoSummary;
  project: ProjectSummary | null;
  snapshot: AppSnapshot;
  data: AppData;
  titlePending: boolean;
  narrow?: boolean;
  onBack?: () => void;
  onSelectTodo?: (todoId: number) => void;
}

// Per task id while the page lives.
const descriptionTabs = new Map<number, 'description' | 'journal'>();

function backgroundStyleOf(path: string | undefined, assetUrl: (path: string) => string): CSSProperties | undefined {
  const background = path?.trim();
  if (!background) return undefined;
  try {
    return { backgroundImage: `url(${JSON.stringify(assetUrl(background))})` };
  } catch {
    return undefined;
  }
}

export function TaskDetailPane(props: TaskDetailProps) {
  const { todo, project, snapshot, data } = props;
  useSlowdownSurface('task-detail', todo.displayId);
  const { store, bridge } = usePage();
  const settings = useSettingsQuery();
  const gate = useRemoteGate(store);
  const railWidth = useAppState(store, (state) => state.detailRailWidth) ?? RAIL_WIDTH_DEFAULT;
  const [descriptionTab, setDescriptionTabState] = useState(() => descriptionTabs.get(todo.id) ?? 'description');
  const [dragWidth, setDragWidth] = useState<number | null>(null);
  const [executionError, setExecutionError] = useState<string | null>(null);
  const [artifactMenu, setArtifactMenu] = useState<{ x: number; y: number } | null>(null);
  const artifactMenuRef = useRef<HTMLDivElement>(null);
  useDismiss(artifactMenu !== null, () => setArtifactMenu(null), artifactMenuRef);
  const shownTabs = useRef(new Set<string>([descriptionTab]));
  shownTabs.current.add(descriptionTab);

  const descriptionShown = !todo.descriptionPanelHidden;
  const executionShown = !todo.executionPanelHidden;
  const railHidden = settings.taskDetailsRailHidden;
  const { ref: mainRef, layout } = useDetailLayout({
    descriptionShown,
    executionShown,
    railShown: !railHidden,
    descriptionWidth: dragWidth ?? settings.taskDetailDescriptionWidth,
    railWidth,
  });
  const width = layout.descriptionWidth;
  const clampShown = (next: number) => Math.min(layout.descriptionMax, clampDescriptionWidth(next));

  const worktree = useWorktreeActions({
    todo,
    project,
    data,
    gate,
    setError: setExecutionError,
    onTerminal: (terminal) => requestTerminalTab(store, terminal),
  });

  const setDescriptionTab = (tab: 'description' | 'journal') => {
    descriptionTabs.set(todo.id, tab);
    setDescriptionTabState(tab);
  };

  const onSplitPointerDown = (event: React.PointerEvent<HTMLDivElement>) => {
    event.preventDefault();
    const startX = event.clientX;
    const startWidth = width;
    let next = startWidth;
    const move = (e: PointerEvent) => {
      next = clampShown(startWidth + e.clientX - startX);
      setDragWidth(next);
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      setDragWidth(null);
      void data.setSettingOptimistic('taskDetailDescriptionWidth', next);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const selectTodo = (todoId: number) => props.onSelectTodo?.(todoId);
  const addSubtask = () =>
    store.set({
      ...closedTopLevelPopups(),
      newTaskDialog: { kind: 'task', placement: { parentId: todo.id, position: todo.subtasks.length, projectId: todo.projectId } },
    });
  const timerRunningHere = snapshot.runningTimer?.todoId === todo.id;
  const sideBySide = descriptionShown && executionShown && !layout.stacked;

  return (
    <section className="task-detail with-workspace" aria-label={`Task ${todo.displayId}`}>
      <DetailHeader
        todo={todo}
        project={project}
        snapshot={snapshot}
        data={data}
        gate={gate}
        titlePending={props.titlePending}
        backgroundStyle={backgroundStyleOf(project?.backgroundImagePath, (path) => bridge.assetUrl(path))}
        railHidden={railHidden}
        {...(props.narrow !== undefined ? { narrow: props.narrow } : {})}
        {...(props.onBack ? { onBack: props.onBack } : {})}
      />
      <div ref={mainRef} className="detail-main" data-rail={layout.rail}>
        <div className="detail-workspace" data-stacked={layout.stacked}>
          {descriptionShown ? (
            <div className="description-panel" data-fixed-width={sideBySide} style={sideBySide ? { width } : undefined}>
              <div className="panel-tabs" role="tablist" aria-label="Description panel">
                {(['description', 'journal'] as const).map((tab) => (
                  <button key={tab} type="button" role="tab" aria-selected={descriptionTab === tab} onClick={() => setDescriptionTab(tab)}>
                    {tab === 'description' ? 'Description' : 'Journal'}
                  </button>
                ))}
              </div>
              <div className="panel-body" hidden={descriptionTab !== 'description'}>
                {shownTabs.current.has('description') ? paneEditor('description', todo, project, settings, data) : null}
              </div>
              <div className="panel-body" hidden={descriptionTab !== 'journal'}>
                {shownTabs.current.has('journal') ? paneEditor('journal', todo, project, settings, data) : null}
              </div>
            </div>
          ) : null}
          {sideBySide ? (
            <div
              className="split-handle"
              role="separator"
              tabIndex={0}
              aria-orientation="vertical"
              aria-label="Resize description and terminal split"
              aria-valuemin={DESCRIPTION_WIDTH_MIN}
              aria-valuemax={layout.descriptionMax}
              aria-valuenow={width}
              onPointerDown={onSplitPointerDown}
              onKeyDown={(event) => {
                const next = descriptionWidthAfterKey(width, event.key, event.shiftKey, layout.descriptionMax);
                if (next === null) return;
                event.preventDefault();
                void data.setSettingOptimistic('taskDetailDescriptionWidth', next);
              }}
            />
          ) : null}
          {executionShown ? (
            <div className="execution-column">
              {/* The title and the rail are painted first; the panel and its launch toolbar follow. */}
              <DeferredRender fallback={<div className="execution-panel" aria-hidden="true" />}>
                <TaskExecutionPanel
                  todo={todo}
                  snapshot={snapshot}
                  data={data}
                  gate={gate}
                  onArtifactsContextMenu={(event) => {
                    event.preventDefault();
                    setArtifactMenu({ x: event.clientX, y: event.clientY });
                  }}
                  toolbarItems={[{ key: 'worktree', node: <WorktreeButtons actions={worktree} /> }]}
                  artifactsPane={paneEditor('artifact', todo, project, settings, data)}
                />
              </DeferredRender>
              {executionError ? (
                <p className="execution-error" role="alert">
                  {executionError}
                </p>
              ) : null}
              {artifactMenu ? (
                <div ref={artifactMenuRef} className="floating-menu fixed" role="menu" aria-label="Artifact file actions" style={{ left: artifactMenu.x, top: artifactMenu.y }}>
                  <button
                    type="button"
                    role="menuitem"
                    onClick={() => {
                      setArtifactMenu(null);
                      void copyText(todo.artifactMarkdownPath).catch(() => undefined);
                    }}
                  >
                    Copy Link
                  </button>
                  <button
                    type="button"
                    role="menuitem"
                    onClick={() => {
                      setArtifactMenu(null);
                      void data.mutations.openTodoArtifactMutation({ todoId: todo.id }).catch((failure: unknown) => setExecutionError(errorText(failure)));
                    }}
                  >
                    Open
                  </button>
                </div>
              ) : null}
            </div>
          ) : null}
        </div>
        <RailSlot mode={layout.rail} width={railWidth} onWidthChange={(next) => store.set({ detailRailWidth: next })}>
          <SideRail todo={todo} snapshot={snapshot} data={data} timerRunningHere={timerRunningHere} onSelectTodo={selectTodo} onAddSubtask={addSubtask} />
        </RailSlot>
      </div>
      <WorktreeDialogs actions={worktree} />
    </section>
  );
}
