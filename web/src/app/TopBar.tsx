// The top bar of workspace and project windows: home and history, the window menu, new task and
// project buttons, the project picker, the project's folder, notes and settings, the application
// settings, the global search, the actions menu, the running timer and the theme toggle.

import {
  AppWindow,
  ChevronLeft,
  ChevronRight,
  ClipboardCopy,
  FolderOpen,
  FolderPlus,
  GitBranchPlus,
  Home,
  Moon,
  NotebookText,
  Pause,
  Play,
  Plus,
  RotateCcw,
  Search,
  Settings,
  SlidersHorizontal,
  Sun,
  Wrench,
  Zap,
} from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import type { AppSnapshot, ProjectActionSummary, ProjectSummary } from '../client/records';
import { useProjectActions } from '../data/queries';
import { useElapsedSeconds } from '../shared/clocks';
import { formatClock } from '../shared/format';
import { projectAccentStyle } from '../shared/projectAccent';
import { actionIcon } from '../shared/actionIcons';
import { timerDotFor } from '../shared/taskTables';
import { DragRegion } from './chrome';
import { WindowControls } from './WindowControls';
import type { ResolvedTheme } from './theme';
import type { TopBarTimer } from './timerView';
import { useDismiss } from '../shared/useDismiss';
import { windowMenuEntries, type AppWindowEntry } from './windows';
import './topBar.css';

export type { TopBarTimer } from './timerView';

export interface TopBarProps {
  snapshot: AppSnapshot;
  shownProject: ProjectSummary | null;
  allProjects: boolean;
  canGoBack: boolean;
  canGoForward: boolean;
  canCreateTask: boolean;
  theme: ResolvedTheme;
  themePreference: string;
  actionProject: ProjectSummary | null;
  onBack(): void;
  onForward(): void;
  onHome(): void;
  onSelectProject(projectId: number): void;
  onOpenProjectWindow(project: ProjectSummary): void;
  onNewTask(): void;
  onNewWorktreeTask(): void;
  onNewProject(): void;
  onOpenProjectFolder(actions: readonly ProjectActionSummary[]): void;
  onProjectNotes(): void;
  onProjectSettings(): void;
  onSettings(): void;
  onSearch(): void;
  onToggleTheme(): void;
  onOpenTimerTask(todoId: number): void;
  onStopTimer(): void;
  onContinueTimer(todoId: number): void;
  listWindows(): Promise<AppWindowEntry[]>;
  focusWindow(label: string): void;
  onRunAction(action: ProjectActionSummary): void;
  onEditAction(action: ProjectActionSummary): void;
  onDeleteAction(action: ProjectActionSummary): void;
  onBrowseActions(): void;
  onRefreshActions(): void;
  // Absent until the create-action prompt exists; the entry is then disabled.
  onCopyCreateActionPrompt?: () => void;
  onNewActionTask(): void;
  timer: TopBarTimer | null;
  timerState: string;
  // Why the action controls are off in remote mode (null while they work).
  actionsUnavailable?: string | null;
  worktreeTaskUnavailable?: string | null;
}

type MenuName = 'project' | 'window' | 'actions';

export function actionMatches(action: ProjectActionSummary, search: string): boolean {
  const needle = search.trim().toLowerCase();
  return [action.title, action.fileName, action.description].join(' ').toLowerCase().includes(needle);
}

// Project rows hidden while the project menu's search is empty: every child of some project.
export function childProjectIds(projects: readonly ProjectSummary[]): Set<number> {
  return new Set(projects.flatMap((project) => project.subprojects.map((link) => link.childProjectId)));
}

export function projectMatches(project: ProjectSummary, search: string): boolean {
  const needle = search.trim().toLowerCase();
  return [project.name, project.client, project.workingDirectory, `${project.activeTodoCount} active`].join(' ').toLowerCase().includes(needle);
}

function TimerChip({ timer, state, onOpen, onStop, onContinue }: { timer: TopBarTimer; state: string; onOpen(): void; onStop(): void; onContinue(): void }) {
  const ticking = useElapsedSeconds(timer.elapsedSeconds);
  const elapsed = timer.running ? ticking : timer.elapsedSeconds;
  return (
    <div className="timer-chip" data-running={timer.running}>
      <span className="timer-dot" data-dot={timerDotFor({ state, stale: false })} aria-label={`Timer task state: ${state}`} role="img" />
      <button type="button" className="timer-task" title={`Open ${timer.displayId}`} aria-label={`Open ${timer.displayId}`} onClick={onOpen}>
        {timer.displayId} · {formatClock(elapsed)}
      </button>
      {timer.running ? (
        <button type="button" className="icon-button" aria-label={`Stop running timer for ${timer.displayId}`} title={`Stop timer for ${timer.displayId}`} onClick={onStop}>
          <Pause aria-hidden="true" />
        </button>
      ) : (
        <button type="button" className="icon-button" aria-label={`Continue timer for ${timer.displayId}`} title={`Continue timer for ${timer.displayId}`} onClick={onContinue}>
          <Play aria-hidden="true" />
        </button>
      )}
    </div>
  );
}

function MenuPanel({ label, className, children }: { label: string; className?: string; children: ReactNode }) {
  return (
    <div className={`top-menu ${className ?? ''}`} role="menu" aria-label={label} data-no-drag="">
      {children}
    </div>
  );
}

function ProjectMenu({ props, close }: { props: TopBarProps; close(): void }) {
  const [search, setSearch] = useState('');
  const { projects } = props.snapshot;
  const hidden = childProjectIds(projects);
  const searching = search.trim() !== '';
  const total = projects.reduce((sum, project) => sum + project.activeTodoCount, 0);
  const showAll = projects.length > 0 && (!searching || `All Projects ${total} active`.toLowerCase().includes(search.trim().toLowerCase()));
  const rows = projects.filter((project) => (searching ? projectMatches(project, search) : !hidden.has(project.id)));
  return (
    <MenuPanel label="Projects" className="project-menu">
      <input
        type="search"
        aria-label="Search projects"
        name="Search projects"
        placeholder="Search projects…"
        autoComplete="off"
        spellCheck={false}
        autoFocus
        value={search}
        onChange={(event) => setSearch(event.target.value)}
      />
      {showAll ? (
        <button
          type="button"
          role="menuitem"
          className="top-menu-row"
          data-selected={props.allProjects}
          onClick={() => {
            props.onSelectProject(0);
            close();
          }}
        >
          <span className="project-dot neutral" aria-hidden="true" />
          <span>All Projects</span>
          <span className="top-menu-detail">{total} active</span>
        </button>
      ) : null}
      {rows.map((project) => {
        const accent = projectAccentStyle(project, projects);
        return (
          <div key={project.id} className="top-menu-project">
            <button
              type="button"
              role="menuitem"
              className="top-menu-row"
              data-selected={!props.allProjects && props.shownProject?.id === project.id}
              onClick={() => {
                props.onSelectProject(project.id);
                close();
              }}
            >
              <span className="project-dot" aria-hidden="true" style={accent ? { background: props.theme === 'dark' ? accent.dark : accent.light } : undefined} />
              <span>{project.name}</span>
              <span className="top-menu-detail">{project.activeTodoCount} active</span>
            </button>
            <button
              type="button"
              className="icon-button"
              aria-label={`Open ${project.name} in new window`}
              onClick={() => {
                props.onOpenProjectWindow(project);
                close();
              }}
            >
              <AppWindow aria-hidden="true" />
            </button>
          </div>
        );
      })}
      {!showAll && rows.length === 0 ? <p className="top-menu-empty">No projects found</p> : null}
    </MenuPanel>
  );
}

function WindowMenu({ props, close }: { props: TopBarProps; close(): void }) {
  const [entries, setEntries] = useState<AppWindowEntry[] | 'loading' | 'failed'>('loading');
  useEffect(() => {
    let live = true;
    props.listWindows().then(
      (list) => live && setEntries(list),
      () => live && setEntries('failed'),
    );
    return () => {
      live = false;
    };
    // Loaded once per opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  let body: ReactNode;
  if (entries === 'loading') body = <p className="top-menu-empty">Loading windows...</p>;
  else if (entries === 'failed') body = <p className="top-menu-empty">Could not load windows.</p>;
  else if (entries.length === 0) body = <p className="top-menu-empty">No open windows</p>;
  else {
    body = windowMenuEntries(entries, props.shownProject?.name ?? null).map((entry) => {
      const current = entry.isCurrent;
      return (
        <button
          key={entry.label}
          type="button"
          role="menuitem"
          className="top-menu-row"
          disabled={current}
          data-selected={current}
          onClick={() => {
            props.focusWindow(entry.label);
            close();
          }}
        >
          <AppWindow aria-hidden="true" />
          <span>{entry.title}</span>
          <span className="top-menu-detail">{entry.detail}</span>
        </button>
      );
    });
  }
  return <MenuPanel label="Open windows">{body}</MenuPanel>;
}

function ActionsMenu({ props, actions, close }: { props: TopBarProps; actions: readonly ProjectActionSummary[]; close(): void }) {
  const [search, setSearch] = useState('');
  const [shift, setShift] = useState(0);
  const panel = useRef<HTMLDivElement>(null);
  const matches = actions.filter((action) => actionMatches(action, search));
  // Kept 16 px from both window edges.
  useLayoutEffect(() => {
    const measure = () => {
      const box = panel.current?.getBoundingClientRect();
      if (!box) return;
      const left = box.left - shift;
      const right = left + box.width;
      if (right > window.innerWidth - 16) setShift(window.innerWidth - 16 - right);
      else if (left < 16) setShift(16 - left);
      else setShift(0);
    };
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
    // Remeasured when the number of matches changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [matches.length]);
  const run = (action: ProjectActionSummary) => {
    props.onRunAction(action);
    close();
  };
  const total = actions.length;
  return (
    <div ref={panel} className="top-menu actions-menu" data-no-drag="" role="menu" aria-label="Project actions" style={{ transform: `translateX(${shift}px)` }}>
      <input
        type="search"
        aria-label="Search actions"
        placeholder="Search actions"
        autoFocus
        value={search}
        onChange={(event) => setSearch(event.target.value)}
        onKeyDown={(event) => {
          if (event.key !== 'Enter') return;
          const first = matches[0];
          if (first && !first.validationError) run(first);
        }}
      />
      <button
        type="button"
        role="menuitem"
        className="top-menu-row"
        disabled={props.onCopyCreateActionPrompt === undefined}
        onClick={() => props.onCopyCreateActionPrompt?.()}
      >
        <ClipboardCopy aria-hidden="true" />
        <span>Copy create action prompt</span>
        <span className="top-menu-detail">Prompt for a new project action</span>
      </button>
      <div className="actions-status">
        <span title={`${matches.length} of ${total} actions`}>
          {matches.length} {matches.length === 1 ? 'action' : 'actions'}
        </span>
        <button type="button" className="secondary-button" onClick={props.onBrowseActions}>
          Browse
        </button>
        <button type="button" className="secondary-button" onClick={props.onRefreshActions}>
          Refresh
        </button>
      </div>
      {matches.map((action) => {
        const Icon = actionIcon(action);
        const native = action.runtime === 'native';
        const args = `${action.runtime} · ${action.arguments.length} args`;
        return (
          <div key={action.fileName} className="action-row">
            <Icon aria-label={`${action.title} icon`} role="img" />
            <span className="action-text">
              <span>{action.title}</span>
              <span className="top-menu-detail">{action.validationError ?? (native ? args : `${args} · ${action.fileName}`)}</span>
            </span>
            <button
              type="button"
              className="icon-button"
              aria-label={`Run ${action.title}`}
              title={action.validationError ?? `Run ${action.title}`}
              disabled={action.validationError !== null}
              onClick={() => run(action)}
            >
              <Play aria-hidden="true" />
            </button>
            <button
              type="button"
              className="icon-button"
              aria-label={`Edit ${action.title}`}
              title={native ? 'Native actions cannot be edited' : `Edit ${action.title}`}
              disabled={native}
              onClick={() => props.onEditAction(action)}
            >
              <Wrench aria-hidden="true" />
            </button>
            <button
              type="button"
              className="icon-button"
              aria-label={`Delete ${action.title}`}
              title={native ? 'Native actions cannot be deleted' : `Delete ${action.title}`}
              disabled={native}
              onClick={() => {
                props.onDeleteAction(action);
                close();
              }}
            >
              <RotateCcw aria-hidden="true" />
            </button>
          </div>
        );
      })}
      {matches.length === 0 ? <p className="top-menu-empty">No actions found</p> : null}
      <button
        type="button"
        role="menuitem"
        className="top-menu-row"
        onClick={() => {
          props.onNewActionTask();
          close();
        }}
      >
        <Plus aria-hidden="true" />
        <span>New action task</span>
        <span className="top-menu-detail">Create a task for a project action file</span>
      </button>
    </div>
  );
}

export function TopBar(props: TopBarProps) {
  const [menu, setMenu] = useState<MenuName | null>(null);
  const bar = useRef<HTMLDivElement>(null);
  // Read here rather than by the view, so that their answer renders the bar alone.
  const actions = useProjectActions(props.actionProject);
  const themeName = props.theme === 'dark' ? 'Switch to Wood Light theme' : 'Switch to Wood Dark theme';
  const themeTitle = props.themePreference === 'system' ? `${themeName} (currently following system)` : themeName;
  const project = props.shownProject;
  const projects = props.snapshot.projects;
  const accent = project && !props.allProjects ? projectAccentStyle(project, projects) : null;
  const pickerName = props.allProjects ? 'All Projects' : project?.name ?? 'No project';
  const pickerCount = props.allProjects ? projects.reduce((sum, entry) => sum + entry.activeTodoCount, 0) : project?.activeTodoCount ?? 0;
  const hasProject = project !== null && !props.allProjects;

  useDismiss(menu !== null, () => setMenu(null), bar);

  // Every plain button first closes the bar's menus.
  const plain = (action: () => void) => () => {
    setMenu(null);
    action();
  };
  const toggle = (name: MenuName) => () => setMenu((current) => (current === name ? null : name));
  const close = () => setMenu(null);

  return (
    <DragRegion className="top-bar">
      <div ref={bar} className="top-bar-content">
        <WindowControls side="start" />
        <button type="button" className="icon-button" onClick={plain(props.onHome)} aria-label="Go home" title="Go Home">
          <Home aria-hidden="true" />
        </button>
        <button type="button" className="icon-button" aria-label="Go back" title="Go back" disabled={!props.canGoBack} onClick={plain(props.onBack)}>
          <ChevronLeft aria-hidden="true" />
        </button>
        <button type="button" className="icon-button" aria-label="Go forward" title="Go forward" disabled={!props.canGoForward} onClick={plain(props.onForward)}>
          <ChevronRight aria-hidden="true" />
        </button>
        <div className="top-menu-anchor">
          <button type="button" className="icon-button" aria-label="Switch windows" title="Switch windows" aria-expanded={menu === 'window'} onClick={toggle('window')}>
            <AppWindow aria-hidden="true" />
          </button>
          {menu === 'window' ? <WindowMenu props={props} close={close} /> : null}
        </div>
        <button type="button" className="icon-button" aria-label="New task" title="New Task" disabled={!props.canCreateTask} onClick={plain(props.onNewTask)}>
          <Plus aria-hidden="true" />
        </button>
        <button
          type="button"
          className="icon-button"
          aria-label="New Worktree Task"
          title={props.worktreeTaskUnavailable ?? 'New Worktree Task (Ctrl+3)'}
          disabled={!props.canCreateTask || Boolean(props.worktreeTaskUnavailable)}
          onClick={plain(props.onNewWorktreeTask)}
        >
          <GitBranchPlus aria-hidden="true" />
        </button>
        <div className="top-menu-anchor project-picker-anchor">
          <button
            type="button"
            className="project-picker"
            aria-label={`Select project: ${pickerName}, ${pickerCount} active`}
            aria-expanded={menu === 'project'}
            onClick={() => setMenu((current) => (current === 'project' ? null : 'project'))}
          >
            <span
              className={accent ? 'project-dot' : 'project-dot neutral'}
              aria-hidden="true"
              style={accent ? { background: props.theme === 'dark' ? accent.dark : accent.light } : undefined}
            />
            <span className="project-picker-name">{pickerName}</span>
            <span className="top-menu-detail">{pickerCount} active</span>
          </button>
          {menu === 'project' ? <ProjectMenu props={props} close={close} /> : null}
        </div>
        <button type="button" className="icon-button" aria-label="New project" title="New Project" onClick={plain(props.onNewProject)}>
          <FolderPlus aria-hidden="true" />
        </button>
        <button
          type="button"
          className="icon-button"
          aria-label="Open project folder"
          title={props.actionsUnavailable ?? 'Open Project Folder'}
          disabled={!hasProject || Boolean(props.actionsUnavailable)}
          onClick={plain(() => props.onOpenProjectFolder(actions))}
        >
          <FolderOpen aria-hidden="true" />
        </button>
        <button type="button" className="icon-button" aria-label="Open project notes" title="Project Notes" disabled={!hasProject} onClick={plain(props.onProjectNotes)}>
          <NotebookText aria-hidden="true" />
        </button>
        <button type="button" className="icon-button" aria-label="Open project settings" title="Project Settings" disabled={!hasProject} onClick={plain(props.onProjectSettings)}>
          <SlidersHorizontal aria-hidden="true" />
        </button>
        <button type="button" className="icon-button" aria-label="Open app settings" title="App Settings" onClick={plain(props.onSettings)}>
          <Settings aria-hidden="true" />
        </button>
        <div className="top-bar-spacer" />
        <button type="button" className="search-button" onClick={plain(props.onSearch)} aria-label="Search app" title="Search app (Ctrl+P)">
          <Search aria-hidden="true" />
          <span>Search</span>
          <kbd>Ctrl+P</kbd>
        </button>
        <div className="top-menu-anchor">
          <button
            type="button"
            className="icon-button"
            aria-label="Project actions"
            title={props.actionsUnavailable ?? 'Project actions'}
            disabled={!hasProject || Boolean(props.actionsUnavailable)}
            aria-expanded={menu === 'actions'}
            onClick={() => setMenu((current) => (current === 'actions' ? null : 'actions'))}
          >
            <Zap aria-hidden="true" />
          </button>
          {menu === 'actions' ? <ActionsMenu props={props} actions={actions} close={close} /> : null}
        </div>
        {props.timer ? (
          <TimerChip
            timer={props.timer}
            state={props.timerState}
            onOpen={plain(() => props.onOpenTimerTask(props.timer!.todoId))}
            onStop={plain(props.onStopTimer)}
            onContinue={plain(() => props.onContinueTimer(props.timer!.todoId))}
          />
        ) : null}
        <button type="button" className="icon-button" aria-label={themeName} title={themeTitle} onClick={plain(props.onToggleTheme)}>
          {props.theme === 'dark' ? <Sun aria-hidden="true" /> : <Moon aria-hidden="true" />}
        </button>
        <WindowControls side="end" />
      </div>
    </DragRegion>
  );
}
