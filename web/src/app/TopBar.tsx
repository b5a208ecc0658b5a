// The compact top bar of workspace and project windows.

import { AppWindow, ChevronLeft, ChevronRight, FolderOpen, Moon, Search, Settings, Sun } from 'lucide-react';
import type { AppSnapshot, ProjectSummary } from '../client/records';
import { useElapsedSeconds } from '../shared/clocks';
import { formatClock } from '../shared/format';
import { timerDotFor } from '../shared/taskTables';
import { DragRegion, LogoMark, WindowControls } from './chrome';
import type { ResolvedTheme } from './theme';

export interface TopBarProps {
  snapshot: AppSnapshot;
  shownProject: ProjectSummary | null;
  allProjects: boolean;
  canGoBack: boolean;
  canGoForward: boolean;
  theme: ResolvedTheme;
  themePreference: string;
  onBack(): void;
  onForward(): void;
  onHome(): void;
  onSelectProject(projectId: number): void;
  onOpenProjectFolder(): void;
  onNewWindow(): void;
  onSearch(): void;
  onSettings(): void;
  onToggleTheme(): void;
  onOpenTimerTask(todoId: number): void;
  timer: { todoId: number; displayId: string; elapsedSeconds: number; running: boolean } | null;
  timerState: string;
}

function TimerChip({ timer, state, onOpen }: { timer: NonNullable<TopBarProps['timer']>; state: string; onOpen(): void }) {
  const ticking = useElapsedSeconds(timer.elapsedSeconds);
  const elapsed = timer.running ? ticking : timer.elapsedSeconds;
  return (
    <div className="timer-chip" data-running={timer.running}>
      <span className="timer-dot" data-dot={timerDotFor({ state, stale: false })} aria-label={`Timer task state: ${state}`} role="img" />
      <button type="button" className="timer-task" title={`Open ${timer.displayId}`} aria-label={`Open ${timer.displayId}`} onClick={onOpen}>
        {timer.displayId} · {formatClock(elapsed)}
      </button>
    </div>
  );
}

export function TopBar(props: TopBarProps) {
  const themeName = props.theme === 'dark' ? 'Switch to Wood Light theme' : 'Switch to Wood Dark theme';
  const themeTitle = props.themePreference === 'system' ? `${themeName} (currently following system)` : themeName;
  const projectValue = props.allProjects ? 0 : props.shownProject?.id ?? 0;
  return (
    <DragRegion className="top-bar">
      <WindowControls />
      <button type="button" className="brand" onClick={props.onHome} aria-label="Home" title="Home">
        <LogoMark />
        <span>Plovendale</span>
      </button>
      <div className="nav-buttons">
        <button type="button" className="icon-button" aria-label="Back" title="Back" disabled={!props.canGoBack} onClick={props.onBack}>
          <ChevronLeft aria-hidden="true" />
        </button>
        <button type="button" className="icon-button" aria-label="Forward" title="Forward" disabled={!props.canGoForward} onClick={props.onForward}>
          <ChevronRight aria-hidden="true" />
        </button>
      </div>
      <label className="project-picker">
        <span className="sr-only">Project</span>
        <select aria-label="Project" value={projectValue} onChange={(event) => props.onSelectProject(Number(event.target.value))}>
          {props.snapshot.projects.length > 1 || props.allProjects ? <option value={0}>All Projects</option> : null}
          {props.snapshot.projects.map((project) => (
            <option key={project.id} value={project.id}>
              {project.name}
            </option>
          ))}
        </select>
      </label>
      {props.shownProject ? (
        <button type="button" className="icon-button" aria-label="Open project folder" title="Open project folder" onClick={props.onOpenProjectFolder}>
          <FolderOpen aria-hidden="true" />
        </button>
      ) : null}
      <div className="top-bar-spacer" />
      {props.timer ? <TimerChip timer={props.timer} state={props.timerState} onOpen={() => props.onOpenTimerTask(props.timer!.todoId)} /> : null}
      <button type="button" className="search-button" onClick={props.onSearch} aria-label="Search" title="Search">
        <Search aria-hidden="true" />
        <span>Search</span>
        <kbd>⌘P</kbd>
      </button>
      <button type="button" className="icon-button" aria-label="New window" title="New window" onClick={props.onNewWindow}>
        <AppWindow aria-hidden="true" />
      </button>
      <button type="button" className="icon-button" aria-label={themeName} title={themeTitle} onClick={props.onToggleTheme}>
        {props.theme === 'dark' ? <Sun aria-hidden="true" /> : <Moon aria-hidden="true" />}
      </button>
      <button type="button" className="icon-button" aria-label="App Settings" title="App Settings" onClick={props.onSettings}>
        <Settings aria-hidden="true" />
      </button>
    </DragRegion>
  );
}
