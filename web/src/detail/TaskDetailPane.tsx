// The selected task: header with identity, state and context, quick actions and the title; the
// description and execution panels with their split; and the side rail of properties.

import { ArrowLeft, Check, Copy, ExternalLink, FileText, PanelRight, Sparkles, Star, Terminal, Trash2 } from 'lucide-react';
import { lazy, Suspense, useEffect, useRef, useState } from 'react';
import { USER_DISPLAY_NAME } from '../client/actor';
import * as commands from '../client/commands';
import type { AppSnapshot, ExecutionTerminalSummary, ProjectSummary, TodoSummary } from '../client/records';
import { errorText } from '../client/transport';
import type { AppData } from '../data/appOperations';
import { usePage } from '../app/pageContext';
import { useSettingsQuery } from '../data/queries';
import { closedTopLevelPopups } from '../data/appState';
import { DeferredRender } from '../app/deferred';
import { openImageWindow, openTaskWindow } from '../app/windows';
import { DialogFrame } from '../shared/DialogFrame';
import type { AttachmentTarget, MarkdownEditorProps } from '../editor';
import { useSlowdownSurface } from '../profiler/useSlowdownProfiler';
import { projectAccentStyle } from '../shared/projectAccent';
import { badgeStyleFor, STATE_LABELS } from '../shared/taskTables';
import { clampDescriptionWidth, DESCRIPTION_WIDTH_MAX, DESCRIPTION_WIDTH_MIN, descriptionWidthAfterKey } from './layout';
import { SideRail } from './SideRail';
import { TaskExecutionPanel } from '../terminal/TaskExecutionPanel';
import './detail.css';

const MarkdownEditor = lazy(() => import('../editor/MarkdownEditor').then((m) => ({ default: m.MarkdownEditor })));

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

// The three texts of a task shown in editors; the journal shares the description's attachments and
// table-of-contents settings.
type PaneText = 'description' | 'journal' | 'artifact';
const PANE_TEXTS: Record<
  PaneText,
  {
    name: string;
    markdown(todo: TodoSummary): string;
    attachmentScope: string;
    toc: 'description' | 'artifact';
    placeholder?: string;
    save(data: AppData, todoId: number, text: string): Promise<unknown>;
  }
> = {
  description: {
    name: 'Description',
    markdown: (todo) => todo.descriptionMarkdown,
    attachmentScope: 'todo-description',
    toc: 'description',
    save: (data, todoId, text) => data.edits.updateDescription({ todoId, descriptionMarkdown: text }),
  },
  journal: {
    name: 'Journal',
    markdown: (todo) => todo.journalMarkdown ?? '',
    attachmentScope: 'todo-description',
    toc: 'description',
    save: (data, todoId, text) => data.edits.updateJournal({ todoId, journalMarkdown: text }),
  },
  artifact: {
    name: 'Artifacts',
    markdown: (todo) => todo.artifactMarkdown,
    attachmentScope: 'todo-artifact',
    toc: 'artifact',
    placeholder: 'AI Summary + other artifacts will be shown here',
    save: (data, todoId, text) => data.edits.updateArtifact({ todoId, artifactMarkdown: text }),
  },
};

// Per task id while the page lives.
const descriptionTabs = new Map<number, 'description' | 'journal'>();

function copyToClipboard(text: string): void {
  if (navigator.clipboard?.writeText) {
    void navigator.clipboard.writeText(text).catch(() => fallbackCopy(text));
    return;
  }
  fallbackCopy(text);
}

function fallbackCopy(text: string): void {
  const field = document.createElement('textarea');
  field.value = text;
  field.style.cssText = 'position:fixed;opacity:0';
  document.body.append(field);
  field.select();
  document.execCommand('copy');
  field.remove();
}

// Closes a floating menu on Escape or a press outside it.
function useDismiss(open: boolean, close: () => void, ref: React.RefObject<HTMLElement | null>) {
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => event.key === 'Escape' && close();
    const onPress = (event: PointerEvent) => {
      if (ref.current && !ref.current.contains(event.target as Node)) close();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('pointerdown', onPress, true);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('pointerdown', onPress, true);
    };
  }, [open, close, ref]);
}

function StateMenu({ todo, data }: { todo: TodoSummary; data: AppData }) {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useDismiss(open, () => setOpen(false), ref);
  const choose = (state: string) => {
    setOpen(false);
    if (state === todo.state) return;
    if (state === 'Done') void data.review.acceptDone(todo.id);
    else void data.requestTodoStateChange({ todoId: todo.id, state, actorName: USER_DISPLAY_NAME });
  };
  const label = todo.stateAgeLabel ? `${todo.state} since ${todo.stateAgeLabel}` : todo.state;
  return (
    <div className="menu-anchor" ref={ref}>
      <button
        type="button"
        className="state-badge detail-state"
        data-badge={badgeStyleFor(todo)}
        data-stale={todo.stale}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        {label}
      </button>
      {open ? (
        <div className="floating-menu" role="menu" aria-label="Change state">
          {STATE_LABELS.map((state) => (
            <button key={state} type="button" role="menuitemradio" aria-checked={state === todo.state} onClick={() => choose(state)}>
              <span className="menu-check">{state === todo.state ? <Check aria-hidden="true" /> : null}</span>
              {state}
            </button>
          ))}
          <div className="menu-separator" role="separator" />
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              setOpen(false);
              void data.review.requestChanges(todo.id);
            }}
          >
            <span className="menu-check" />
            Request changes
          </button>
        </div>
      ) : null}
    </div>
  );
}

function ContextMenu({ todo, project, snapshot, data }: { todo: TodoSummary; project: ProjectSummary | null; snapshot: AppSnapshot; data: AppData }) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const ref = useRef<HTMLDivElement>(null);
  const close = () => {
    setOpen(false);
    setSearch('');
  };
  useDismiss(open, close, ref);
  const effective = snapshot.projects.find((p) => p.id === todo.effectiveContextProjectId) ?? null;
  const inherited = todo.contextProjectId === null && todo.effectiveContextProjectId !== null && todo.effectiveContextProjectId !== todo.projectId;
  const title = effective ? `Runs in ${effective.name}${inherited ? ' (from parent task)' : ''}` : 'Run this task in another project’s folder and notes';
  const needle = search.trim().toLowerCase();
  const others = snapshot.projects.filter((p) => p.id !== todo.projectId && (!needle || p.name.toLowerCase().includes(needle)));
  const choose = (contextProjectId: number | null) => {
    close();
    void data.edits.updateContextProject({ todoId: todo.id, contextProjectId });
  };
  return (
    <div className="menu-anchor" ref={ref}>
      <button type="button" className="header-chip" title={title} aria-haspopup="menu" aria-expanded={open} onClick={() => (open ? close() : setOpen(true))}>
        {effective?.name ?? 'Context'}
      </button>
      {open ? (
        <div className="floating-menu" role="menu" aria-label="Task context">
          <input className="menu-search" aria-label="Search context projects" value={search} autoFocus onChange={(event) => setSearch(event.target.value)} />
          <button type="button" role="menuitemradio" aria-checked={todo.contextProjectId === null} onClick={() => choose(null)}>
            <span className="menu-check">{todo.contextProjectId === null ? <Check aria-hidden="true" /> : null}</span>
            <span>{inherited ? 'Default (from parent)' : 'This project'}</span>
            <span className="menu-detail">{project?.name ?? ''}</span>
          </button>
          {others.length === 0 ? <p className="menu-empty">No context projects found</p> : null}
          {others.map((entry) => {
            const accent = projectAccentStyle(entry, snapshot.projects);
            return (
              <button key={entry.id} type="button" role="menuitemradio" aria-checked={todo.contextProjectId === entry.id} onClick={() => choose(entry.id)}>
                <span className="menu-check">{todo.contextProjectId === entry.id ? <Check aria-hidden="true" /> : null}</span>
                <span className="project-dot" aria-hidden="true" style={accent ? { background: accent.light } : undefined} />
                <span>{entry.name}</span>
              </button>
            );
          })}
        </div>
      ) : null}
    </div>
  );
}

function TitleRow({ todo, data, pending }: { todo: TodoSummary; data: AppData; pending: boolean }) {
  const [title, setTitle] = useState(todo.title);
  useEffect(() => setTitle(todo.title), [todo.id, todo.title]);
  const commit = () => {
    const trimmed = title.trim();
    if (trimmed && trimmed !== todo.title) void data.edits.updateTitle({ todoId: todo.id, title: trimmed });
    else setTitle(todo.title);
  };
  return (
    <div className="detail-title-row">
      <input
        className="detail-title-field"
        aria-label="Selected task title"
        value={title}
        onChange={(event) => setTitle(event.target.value)}
        onBlur={commit}
        onKeyDown={(event) => event.key === 'Enter' && event.currentTarget.blur()}
      />
      <button type="button" className="secondary-button autotitle" disabled={pending} data-pending={pending} onClick={() => void data.review.autotitle(todo.id)}>
        <Sparkles aria-hidden="true" className={pending ? 'spin' : undefined} />
        {pending ? 'Generating title…' : 'Autotitle from description'}
      </button>
    </div>
  );
}

function EditorFallback() {
  return <div className="editor-loading" role="status" aria-label="Loading editor" />;
}

// Building an editor takes longer than the rest of the detail, so the header and the rail are
// painted first and the editors are mounted once the page is idle after that.
const EDITOR_IDLE_WAIT_MS = 100;

function LazyEditor(props: MarkdownEditorProps) {
  return (
    <DeferredRender strategy="idle" idleTimeoutMs={EDITOR_IDLE_WAIT_MS} fallback={<EditorFallback />}>
      <Suspense fallback={<EditorFallback />}>
        <MarkdownEditor {...props} />
      </Suspense>
    </DeferredRender>
  );
}

// How the desktop words its refusal to delete a worktree that holds changes.
const UNCOMMITTED_CHANGES = 'worktree has uncommitted changes:';

function WorktreeControls({
  todo,
  project,
  data,
  setError,
}: {
  todo: TodoSummary;
  project: ProjectSummary | null;
  data: AppData;
  setError(text: string | null): void;
}) {
  const [busy, setBusy] = useState(false);
  const [dialog, setDialog] = useState<{ name: string; error: string | null } | null>(null);
  // The desktop's refusal text while the user decides whether to discard the worktree's changes.
  const [discardPrompt, setDiscardPrompt] = useState<string | null>(null);
  const mainBranch = project?.mainBranch || 'main';
  const run = async (action: () => Promise<void>) => {
    setError(null);
    setBusy(true);
    try {
      await action();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  const terminalAction = async (action: () => Promise<ExecutionTerminalSummary>) => {
    setError(null);
    try {
      // The execution panel shows the new terminal's tab when the snapshot lists it.
      await action();
    } catch (failure) {
      setError(errorText(failure));
    }
  };
  if (!todo.worktreeName) {
    return (
      <>
        <button
          type="button"
          className="secondary-button"
          disabled={!project || busy}
          onClick={() =>
            void run(async () => {
              const suggestion = await commands.suggestTodoWorktreeName({ todoId: todo.id });
              setDialog({ name: suggestion.name, error: null });
            })
          }
        >
          Worktree
        </button>
        {dialog ? (
          <DialogFrame
            title="Enable worktree"
            closeLabel="Close worktree dialog"
            onClose={() => setDialog(null)}
            footer={
              <>
                <button type="button" className="secondary-button" disabled={busy} onClick={() => setDialog(null)}>
                  Cancel
                </button>
                <button
                  type="button"
                  className="primary-button"
                  disabled={busy || dialog.name.trim() === ''}
                  onClick={() => {
                    setBusy(true);
                    data.mutations
                      .enableTodoWorktreeMutation({ todoId: todo.id, worktreeName: dialog.name.trim() })
                      .then(
                        () => setDialog(null),
                        (failure: unknown) => setDialog((current) => (current ? { ...current, error: errorText(failure) } : current)),
                      )
                      .finally(() => setBusy(false));
                  }}
                >
                  Create Worktree
                </button>
              </>
            }
          >
            <label className="dialog-field">
              <span>Worktree name</span>
              <input value={dialog.name} disabled={busy} autoFocus onChange={(event) => setDialog({ ...dialog, name: event.target.value })} />
            </label>
            {dialog.error ? (
              <p className="form-error" role="alert">
                {dialog.error}
              </p>
            ) : null}
          </DialogFrame>
        ) : null}
      </>
    );
  }
  return (
    <>
      <button type="button" className="secondary-button" title={`Diff against ${mainBranch}`} onClick={() => void terminalAction(() => data.mutations.openTodoWorktreeDiffMutation({ todoId: todo.id }))}>
        Open Diff
      </button>
      <button
        type="button"
        className="secondary-button"
        title={`Commit and merge into ${mainBranch}`}
        onClick={() => void terminalAction(() => data.mutations.commitAndMergeTodoWorktreeMutation({ todoId: todo.id }))}
      >
        Commit &amp; Merge
      </button>
      <button
        type="button"
        className="secondary-button"
        title="Delete task worktree"
        disabled={busy}
        onClick={() =>
          void run(async () => {
            try {
              await data.mutations.deleteTodoWorktreeMutation({ todoId: todo.id });
            } catch (failure) {
              const text = errorText(failure);
              if (!text.startsWith(UNCOMMITTED_CHANGES)) throw failure;
              setDiscardPrompt(text);
            }
          })
        }
      >
        Delete Worktree
      </button>
      {discardPrompt !== null ? (
        <DialogFrame
          title="Delete worktree?"
          closeLabel="Keep worktree"
          onClose={() => setDiscardPrompt(null)}
          footer={
            <>
              <button type="button" className="secondary-button" onClick={() => setDiscardPrompt(null)}>
                Cancel
              </button>
              <button
                type="button"
                className="danger-button"
                disabled={busy}
                onClick={() => {
                  setDiscardPrompt(null);
                  void run(async () => void (await data.mutations.deleteTodoWorktreeMutation({ todoId: todo.id, force: true })));
                }}
              >
                Delete Anyway
              </button>
            </>
          }
        >
          <p>{discardPrompt}</p>
        </DialogFrame>
      ) : null}
    </>
  );
}

export function TaskDetailPane(props: TaskDetailProps) {
  const { todo, project, snapshot, data } = props;
  useSlowdownSurface('task-detail', todo.displayId);
  const page = usePage();
  const { store } = page;
  const settings = useSettingsQuery();
  const [descriptionTab, setDescriptionTabState] = useState(() => descriptionTabs.get(todo.id) ?? 'description');
  const [dragWidth, setDragWidth] = useState<number | null>(null);
  const [executionError, setExecutionError] = useState<string | null>(null);
  const [artifactMenu, setArtifactMenu] = useState<{ x: number; y: number } | null>(null);
  const artifactMenuRef = useRef<HTMLDivElement>(null);
  useDismiss(artifactMenu !== null, () => setArtifactMenu(null), artifactMenuRef);
  const shownTabs = useRef(new Set<string>([descriptionTab]));
  shownTabs.current.add(descriptionTab);

  const setDescriptionTab = (tab: 'description' | 'journal') => {
    descriptionTabs.set(todo.id, tab);
    setDescriptionTabState(tab);
  };

  const descriptionShown = !todo.descriptionPanelHidden;
  const executionShown = !todo.executionPanelHidden;
  const width = clampDescriptionWidth(dragWidth ?? settings.taskDetailDescriptionWidth);
  const railHidden = settings.taskDetailsRailHidden;
  const timerRunningHere = snapshot.runningTimer?.todoId === todo.id;

  const target = (scope: string): AttachmentTarget | undefined => (project ? { projectId: project.id, todoId: todo.id, scope } : undefined);
  const editorSettings = {
    fontFamily: settings.markdownEditorFontFamily,
    fontSize: settings.markdownEditorFontSize,
    maxImageHeight: settings.markdownEditorMaxImageHeight,
  };
  const openImage = (address: string) => void openImageWindow(address).catch(() => undefined);
  const paneEditor = (field: PaneText) => {
    const pane = PANE_TEXTS[field];
    const attachment = target(pane.attachmentScope);
    const description = pane.toc === 'description';
    return (
      <LazyEditor
        key={`${field}-${todo.id}`}
        ariaLabel={`${pane.name} Markdown`}
        markdown={pane.markdown(todo)}
        conflictLabel={`${pane.name} changed outside this window.`}
        {...(pane.placeholder ? { placeholder: pane.placeholder } : {})}
        scrollKey={`todo:${todo.id}:${field}`}
        {...editorSettings}
        {...(attachment ? { attachmentTarget: attachment } : {})}
        tocHidden={(description ? todo.descriptionTocHidden : todo.artifactTocHidden) ?? true}
        tocWidth={description ? settings.markdownDescriptionTocWidth : settings.markdownArtifactTocWidth}
        onTocHiddenChange={(hidden) => void data.setTocVisibility(todo.id, pane.toc, hidden)}
        onTocWidthChange={(next) => void data.setSettingOptimistic(description ? 'markdownDescriptionTocWidth' : 'markdownArtifactTocWidth', next)}
        onOpenImage={openImage}
        onSave={(text) => void pane.save(data, todo.id, text)}
      />
    );
  };

  const background = project?.backgroundImagePath?.trim();
  const backgroundStyle = (() => {
    if (!background) return undefined;
    try {
      return { backgroundImage: `url(${JSON.stringify(page.bridge.assetUrl(background))})` };
    } catch {
      return undefined;
    }
  })();

  const togglePanels = (which: 'description' | 'execution') =>
    void data.setPanelVisibility(todo.id, {
      descriptionPanelHidden: which === 'description' ? !todo.descriptionPanelHidden : todo.descriptionPanelHidden,
      executionPanelHidden: which === 'execution' ? !todo.executionPanelHidden : todo.executionPanelHidden,
    });

  const onSplitPointerDown = (event: React.PointerEvent<HTMLDivElement>) => {
    event.preventDefault();
    const startX = event.clientX;
    const startWidth = width;
    let next = startWidth;
    const move = (e: PointerEvent) => {
      next = clampDescriptionWidth(startWidth + e.clientX - startX);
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
  const accent = project ? projectAccentStyle(project, snapshot.projects) : null;

  return (
    <section className="task-detail with-workspace" aria-label={`Task ${todo.displayId}`}>
      <header className="detail-header" style={backgroundStyle} data-background={backgroundStyle ? 'true' : undefined}>
        <div className="detail-top-row">
          {props.narrow ? (
            <button type="button" className="icon-button" aria-label="Back to task list" onClick={props.onBack}>
              <ArrowLeft aria-hidden="true" />
            </button>
          ) : null}
          <button type="button" className="display-id-button" aria-label={`Copy todo ID ${todo.displayId}`} title={`Copy ${todo.displayId}`} onClick={() => copyToClipboard(todo.displayId)}>
            <span className="display-id">{todo.displayId}</span>
            <Copy aria-hidden="true" />
          </button>
          {project ? (
            <span className="project-chip" style={accent ? ({ '--accent-light': accent.light, '--accent-dark': accent.dark } as React.CSSProperties) : undefined}>
              {project.name}
            </span>
          ) : null}
          <StateMenu todo={todo} data={data} />
          <ContextMenu todo={todo} project={project} snapshot={snapshot} data={data} />
          <div className="detail-actions">
            <button
              type="button"
              className="icon-button"
              aria-label={timerRunningHere ? `Stop timer for ${todo.displayId}` : `Start timer for ${todo.displayId}`}
              aria-pressed={timerRunningHere}
              onClick={() => void (timerRunningHere ? data.stopTimerWithFallback() : data.startTimerWithFallback(todo.id))}
            >
              <span className="timer-glyph" aria-hidden="true">
                {timerRunningHere ? '■' : '▶'}
              </span>
            </button>
            <button
              type="button"
              className="icon-button"
              aria-label={todo.starred ? 'Unstar' : 'Star'}
              title={todo.starred ? 'Unstar task' : 'Star task'}
              aria-pressed={todo.starred}
              onClick={() => void data.edits.setStarred({ todoId: todo.id, starred: !todo.starred })}
            >
              <Star aria-hidden="true" fill={todo.starred ? 'currentColor' : 'none'} />
            </button>
            <button type="button" className="icon-button" aria-label="Delete" title="Delete" onClick={() => data.requestDeleteTodos([todo.id])}>
              <Trash2 aria-hidden="true" />
            </button>
            {project ? (
              <button type="button" className="icon-button" aria-label="Open" title={`Open ${todo.displayId} in new window`} onClick={() => void openTaskWindow(project, todo)}>
                <ExternalLink aria-hidden="true" />
              </button>
            ) : null}
            <button
              type="button"
              className="icon-button"
              aria-label="Description"
              aria-pressed={descriptionShown}
              title={descriptionShown ? 'Hide description panel' : 'Show description panel'}
              onClick={() => togglePanels('description')}
            >
              <FileText aria-hidden="true" />
            </button>
            <button
              type="button"
              className="icon-button"
              aria-label="Terminal"
              aria-pressed={executionShown}
              title={executionShown ? 'Hide terminal panel' : 'Show terminal panel'}
              onClick={() => togglePanels('execution')}
            >
              <Terminal aria-hidden="true" />
            </button>
            <button
              type="button"
              className="icon-button"
              aria-label="Details"
              aria-pressed={!railHidden}
              title={railHidden ? 'Show details sidebar' : 'Hide details sidebar'}
              onClick={() => void data.setSettingOptimistic('taskDetailsRailHidden', !railHidden)}
            >
              <PanelRight aria-hidden="true" />
            </button>
          </div>
        </div>
        <TitleRow todo={todo} data={data} pending={props.titlePending} />
      </header>
      <div className="detail-main">
        <div className="detail-workspace">
          {descriptionShown ? (
            <div className="description-panel" style={executionShown ? { width } : { flex: 1 }}>
              <div className="panel-tabs" role="tablist" aria-label="Description panel">
                {(['description', 'journal'] as const).map((tab) => (
                  <button key={tab} type="button" role="tab" aria-selected={descriptionTab === tab} onClick={() => setDescriptionTab(tab)}>
                    {tab === 'description' ? 'Description' : 'Journal'}
                  </button>
                ))}
              </div>
              <div className="panel-body" hidden={descriptionTab !== 'description'}>
                {shownTabs.current.has('description') ? paneEditor('description') : null}
              </div>
              <div className="panel-body" hidden={descriptionTab !== 'journal'}>
                {shownTabs.current.has('journal') ? paneEditor('journal') : null}
              </div>
            </div>
          ) : null}
          {descriptionShown && executionShown ? (
            <div
              className="split-handle"
              role="separator"
              tabIndex={0}
              aria-orientation="vertical"
              aria-label="Resize description and terminal split"
              aria-valuemin={DESCRIPTION_WIDTH_MIN}
              aria-valuemax={DESCRIPTION_WIDTH_MAX}
              aria-valuenow={width}
              onPointerDown={onSplitPointerDown}
              onKeyDown={(event) => {
                const next = descriptionWidthAfterKey(width, event.key, event.shiftKey);
                if (next === null) return;
                event.preventDefault();
                void data.setSettingOptimistic('taskDetailDescriptionWidth', next);
              }}
            />
          ) : null}
          {executionShown ? (
            <div className="execution-column">
              <TaskExecutionPanel
                todo={todo}
                snapshot={snapshot}
                data={data}
                onArtifactsContextMenu={(event) => {
                  event.preventDefault();
                  setArtifactMenu({ x: event.clientX, y: event.clientY });
                }}
                toolbarExtras={<WorktreeControls todo={todo} project={project} data={data} setError={setExecutionError} />}
                artifactsPane={paneEditor('artifact')}
              />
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
                      copyToClipboard(todo.artifactMarkdownPath);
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
        {railHidden ? null : (
          <SideRail todo={todo} snapshot={snapshot} data={data} timerRunningHere={timerRunningHere} onSelectTodo={selectTodo} onAddSubtask={addSubtask} />
        )}
      </div>
    </section>
  );
}
