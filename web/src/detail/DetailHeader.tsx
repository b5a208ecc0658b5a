// The task detail's header: the display id, project, state menu and context menu, the quick actions
// and the title with its autotitle button.

import { ArrowLeft, Check, Copy, ExternalLink, FileText, PanelRight, Sparkles, Star, Terminal, Trash2 } from 'lucide-react';
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { USER_DISPLAY_NAME } from '../client/actor';
import type { AppSnapshot, ProjectSummary, TodoSummary } from '../client/records';
import type { AppData } from '../data/appOperations';
import type { RemoteGate } from '../data/useRemoteGate';
import { openTaskWindow } from '../app/windows';
import { copyText } from '../shared/clipboard';
import { projectAccentStyle } from '../shared/projectAccent';
import { badgeStyleFor, STATE_LABELS } from '../shared/taskTables';
import { useDismiss } from '../shared/useDismiss';
import { UnsavedMark } from '../shared/UnsavedMark';
import { useUnsavedEdit } from '../shared/unsavedEdit';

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

function TaskContextMenu({ todo, project, snapshot, data }: { todo: TodoSummary; project: ProjectSummary | null; snapshot: AppSnapshot; data: AppData }) {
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

function TitleRow({ todo, data, pending, gate }: { todo: TodoSummary; data: AppData; pending: boolean; gate: RemoteGate }) {
  const [title, setTitle] = useState(todo.title);
  useEffect(() => setTitle(todo.title), [todo.id, todo.title]);
  // A refused title stays in the field, marked, until a save of it or of a later edit goes through.
  const unsaved = useUnsavedEdit<{ todoId: number; title: string }>((input) => data.edits.updateTitle(input));
  const failed = unsaved.failed?.value.todoId === todo.id ? unsaved.failed : null;
  const commit = () => {
    const trimmed = title.trim();
    if (trimmed && (trimmed !== todo.title || failed)) void unsaved.save({ todoId: todo.id, title: trimmed });
    else setTitle(todo.title);
  };
  const unavailable = gate('generate_todo_title');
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
      {failed ? <UnsavedMark error={failed.error} onRetry={() => void unsaved.save({ todoId: todo.id, title: title.trim() || failed.value.title })} /> : null}
      <button
        type="button"
        className="secondary-button autotitle"
        disabled={pending || unavailable !== null}
        title={unavailable ?? undefined}
        data-pending={pending}
        onClick={() => void data.review.autotitle(todo.id)}
      >
        <Sparkles aria-hidden="true" className={pending ? 'spin' : undefined} />
        {pending ? 'Generating title…' : 'Autotitle from description'}
      </button>
    </div>
  );
}

export interface DetailHeaderProps {
  todo: TodoSummary;
  project: ProjectSummary | null;
  snapshot: AppSnapshot;
  data: AppData;
  gate: RemoteGate;
  titlePending: boolean;
  backgroundStyle: CSSProperties | undefined;
  narrow?: boolean;
  onBack?: () => void;
  railHidden: boolean;
}

export function DetailHeader({ todo, project, snapshot, data, gate, titlePending, backgroundStyle, narrow, onBack, railHidden }: DetailHeaderProps) {
  const timerRunningHere = snapshot.runningTimer?.todoId === todo.id;
  const descriptionShown = !todo.descriptionPanelHidden;
  const executionShown = !todo.executionPanelHidden;
  const accent = project ? projectAccentStyle(project, snapshot.projects) : null;
  const panelsUnavailable = gate('set_todo_panel_visibility');
  const deleteUnavailable = gate('delete_todos');
  const togglePanels = (which: 'description' | 'execution') =>
    void data.setPanelVisibility(todo.id, {
      descriptionPanelHidden: which === 'description' ? !todo.descriptionPanelHidden : todo.descriptionPanelHidden,
      executionPanelHidden: which === 'execution' ? !todo.executionPanelHidden : todo.executionPanelHidden,
    });
  return (
    <header className="detail-header" style={backgroundStyle} data-background={backgroundStyle ? 'true' : undefined}>
      <div className="detail-top-row">
        {narrow ? (
          <button type="button" className="icon-button" aria-label="Back to task list" onClick={onBack}>
            <ArrowLeft aria-hidden="true" />
          </button>
        ) : null}
        <button type="button" className="display-id-button" aria-label={`Copy todo ID ${todo.displayId}`} title={`Copy ${todo.displayId}`} onClick={() => void copyText(todo.displayId)}>
          <span className="display-id">{todo.displayId}</span>
          <Copy aria-hidden="true" />
        </button>
        {project ? (
          <span className="project-chip" style={accent ? ({ '--accent-light': accent.light, '--accent-dark': accent.dark } as CSSProperties) : undefined}>
            {project.name}
          </span>
        ) : null}
        <StateMenu todo={todo} data={data} />
        <TaskContextMenu todo={todo} project={project} snapshot={snapshot} data={data} />
        <div className="detail-actions">
          <button
            type="button"
            className="icon-button"
            aria-label={timerRunningHere ? `Stop timer for ${todo.displayId}` : `Start timer for ${todo.displayId}`}
            title={timerRunningHere ? `Stop timer for ${todo.displayId}` : `Start timer for ${todo.displayId}`}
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
          <button
            type="button"
            className="icon-button"
            aria-label="Delete"
            title={deleteUnavailable ?? 'Delete'}
            disabled={deleteUnavailable !== null}
            onClick={() => data.requestDeleteTodos([todo.id])}
          >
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
            disabled={panelsUnavailable !== null}
            title={panelsUnavailable ?? (descriptionShown ? 'Hide description panel' : 'Show description panel')}
            onClick={() => togglePanels('description')}
          >
            <FileText aria-hidden="true" />
          </button>
          <button
            type="button"
            className="icon-button"
            aria-label="Terminal"
            aria-pressed={executionShown}
            disabled={panelsUnavailable !== null}
            title={panelsUnavailable ?? (executionShown ? 'Hide terminal panel' : 'Show terminal panel')}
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
      <TitleRow todo={todo} data={data} pending={titlePending} gate={gate} />
    </header>
  );
}
