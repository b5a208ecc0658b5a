// The lower part of a task's detail: the launch toolbar, the tab strip (Artifacts first, then one tab
// per terminal of the task) and one pane per tab. Up to three recently selected terminal panes stay
// mounted while hidden, so switching back to them is instant; the others drop their view and redraw
// from the terminal client's cache when shown again.

import { Clipboard } from 'lucide-react';
import { lazy, Suspense, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { getBridge } from '../bridge';
import type { ExecutionTerminalSummary } from '../client/records';
import { errorText } from '../client/transport';
import { DeferredRender } from '../app/deferred';
import { useSlowdownSurface } from '../profiler/useSlowdownProfiler';
import { OverflowToolbar, type ToolbarItem } from '../shared/OverflowToolbar';
import { useDismiss } from '../shared/useDismiss';
import {
  ARTIFACTS_TAB,
  cycledTab,
  kindLabel,
  nextKeepAlive,
  PENDING_TAB,
  resumeButtons,
  settledSelection,
  tabSwitchStep,
  terminalsOfTask,
  terminalTabKey,
} from './panelState';
import { TerminalTabs } from './TerminalTabs';
import { forgetTerminalOutput } from './terminalClient';
import type { AttachmentTarget } from './TerminalView';
import './terminal.css';
import type { TerminalTheme } from './terminalTheme';

export interface PromptSettings {
  aiTaskDescriptionMode: string;
  aiDefaultIncludeProjectNotes: boolean;
}

export interface ExecutionPanelProps {
  todoId: number;
  executionTerminals: readonly ExecutionTerminalSummary[];
  canStart: boolean;
  // Why terminals cannot start here (remote mode), shown as the launch buttons' tooltip.
  startUnavailable?: string | null;
  attachmentTarget: AttachmentTarget | null;
  theme: TerminalTheme;
  terminalTmuxEnabled: boolean;
  codexSessionId: string | null;
  claudeSessionId: string | null;
  ompSessionId: string | null;
  promptSettings: PromptSettings | null;
  // A tab to bring forward once its terminal is listed (a worktree diff or merge, a project action).
  requestedTab?: { key: string; nonce: number } | null;
  onStartExecutionTerminal(kind: string, options?: { resumeSessionId?: string }): Promise<ExecutionTerminalSummary>;
  onCloseExecutionTerminal(ptyId: number): Promise<unknown>;
  onRenameExecutionTerminal(ptyId: number, label: string): Promise<unknown>;
  onOpenExternalTerminal(ptyId: number): Promise<unknown>;
  onCopyPrompt(): void | Promise<unknown>;
  onPromptSettingsChange(settings: PromptSettings): void | Promise<unknown>;
  // The Artifacts pane and extra toolbar items belong to the task detail.
  artifactsPane?: ReactNode;
  toolbarItems?: readonly ToolbarItem[];
  onArtifactsContextMenu?(event: React.MouseEvent): void;
}

// The emulator loads with the first terminal pane shown.
const TerminalView = lazy(() => import('./TerminalView').then((m) => ({ default: m.TerminalView })));

const AGENT_KINDS: ReadonlyArray<[kind: string, label: string]> = [
  ['codex', 'Codex'],
  ['claude', 'Claude'],
  ['omp', 'OMP'],
];

// The tab selection of one panel: which tab per task, the keep-alive list, starting, renaming and
// closing terminals.
function useTerminalTabs(props: ExecutionPanelProps, terminals: readonly ExecutionTerminalSummary[]) {
  const { todoId } = props;
  const [selectedByTask, setSelectedByTask] = useState<Record<number, string>>({});
  const [startingKind, setStartingKind] = useState<string | null>(null);
  const [rename, setRename] = useState<{ ptyId: number; label: string } | null>(null);
  const renameSaving = useRef<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const openExternal = (ptyId: number) =>
    void Promise.resolve(props.onOpenExternalTerminal(ptyId)).catch((failure: unknown) => setError(errorText(failure)));
  const [keepAlive, setKeepAlive] = useState<string[]>([]);

  const rawSelected = selectedByTask[todoId];
  const selected = settledSelection(rawSelected, terminals, startingKind !== null);
  const select = (key: string) => setSelectedByTask((map) => (map[todoId] === key ? map : { ...map, [todoId]: key }));

  // A new task or a new terminal list settles the selection.
  useEffect(() => {
    if (rawSelected !== selected) select(selected);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [todoId, props.executionTerminals]);

  // A requested tab is selected as soon as its terminal is listed.
  const handledRequest = useRef(0);
  const request = props.requestedTab ?? null;
  useEffect(() => {
    if (!request || request.nonce === handledRequest.current) return;
    if (!terminals.some((terminal) => terminalTabKey(terminal) === request.key)) return;
    handledRequest.current = request.nonce;
    select(request.key);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [request?.key, request?.nonce, terminals]);

  // Only another task clears the error: a failed start refreshes the terminal list, and the user
  // must still read why nothing opened.
  useEffect(() => setError(null), [todoId]);

  useEffect(() => {
    setKeepAlive((list) => {
      const next = nextKeepAlive(list, selected, terminals);
      return next.length === list.length && next.every((key, i) => key === list[i]) ? list : next;
    });
  }, [selected, terminals]);

  const start = async (kind: string, options?: { resumeSessionId?: string }) => {
    if (startingKind !== null || !props.canStart || props.startUnavailable) return;
    setError(null);
    setStartingKind(kind);
    select(PENDING_TAB);
    try {
      const terminal = await props.onStartExecutionTerminal(kind, options);
      select(terminalTabKey(terminal));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setStartingKind(null);
    }
  };

  const closeTab = async (terminal: ExecutionTerminalSummary) => {
    setError(null);
    const key = terminalTabKey(terminal);
    if (selected === key) {
      const rest = terminals.filter((other) => other.ptyId !== terminal.ptyId);
      const last = rest.at(-1);
      select(last ? terminalTabKey(last) : ARTIFACTS_TAB);
    }
    setKeepAlive((list) => list.filter((entry) => entry !== key));
    forgetTerminalOutput(terminal.ptyId);
    try {
      await props.onCloseExecutionTerminal(terminal.ptyId);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const saveRename = async () => {
    if (!rename) return;
    const terminal = terminals.find((entry) => entry.ptyId === rename.ptyId);
    const label = rename.label.trim();
    if (!terminal || label === '' || label === terminal.label) {
      setRename(null);
      return;
    }
    if (renameSaving.current === rename.ptyId) return;
    renameSaving.current = rename.ptyId;
    try {
      await props.onRenameExecutionTerminal(rename.ptyId, label);
      setRename(null);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      renameSaving.current = null;
    }
  };

  return { selected, select, startingKind, start, closeTab, rename, setRename, saveRename, error, openExternal, keepAlive };
}

export function ExecutionPanel(props: ExecutionPanelProps) {
  const { todoId } = props;
  useSlowdownSurface('execution-panel', `todo:${todoId}`);
  const terminals = useMemo(() => terminalsOfTask(props.executionTerminals, todoId), [props.executionTerminals, todoId]);
  const tabs = useTerminalTabs(props, terminals);
  const { selected, select, startingKind, start } = tabs;
  const [menu, setMenu] = useState<{ ptyId: number; x: number; y: number } | null>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  useDismiss(menu !== null, () => setMenu(null), menuRef);
  const [focusNonce, setFocusNonce] = useState(0);
  const [artifactFocus, setArtifactFocus] = useState(0);
  const panelRef = useRef<HTMLElement | null>(null);
  const artifactsRef = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    if (artifactFocus === 0 || selected !== ARTIFACTS_TAB) return;
    const frame = requestAnimationFrame(() => {
      const root = artifactsRef.current;
      const target = root?.querySelector<HTMLElement>('[contenteditable="true"], textarea, input, button, [tabindex]:not([tabindex="-1"])');
      (target ?? root)?.focus();
    });
    return () => cancelAnimationFrame(frame);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [artifactFocus]);

  const order = [ARTIFACTS_TAB, ...terminals.map(terminalTabKey)];
  const onKeyDownCapture = (event: React.KeyboardEvent) => {
    if (tabs.rename) return;
    const step = tabSwitchStep(event);
    if (step === null) return;
    const next = cycledTab(order, selected, step);
    event.preventDefault();
    event.stopPropagation();
    if (next === null) return;
    // The pane that had the focus is about to be hidden; the panel keeps it until the next pane
    // takes it, so further switches still reach this handler.
    panelRef.current?.focus({ preventScroll: true });
    select(next);
    if (next === ARTIFACTS_TAB) setArtifactFocus((n) => n + 1);
    else setFocusNonce((n) => n + 1);
  };

  const busy = startingKind !== null;
  const unavailable = props.startUnavailable ?? null;
  const startDisabled = !props.canStart || busy || unavailable !== null;
  const startTitle = unavailable ?? undefined;
  const resumes = resumeButtons(props, terminals);
  const prompt = props.promptSettings ?? { aiTaskDescriptionMode: 'task', aiDefaultIncludeProjectNotes: false };
  const noPromptProject = !props.canStart || props.promptSettings === null;
  const changePrompt = (change: Partial<PromptSettings>) => void props.onPromptSettingsChange({ ...prompt, ...change });

  const toolbarItems: ToolbarItem[] = [
    ...AGENT_KINDS.map(([kind, label]) => ({
      key: kind,
      node: (
        <button type="button" disabled={startDisabled} title={startTitle} onClick={() => void start(kind)}>
          {label}
        </button>
      ),
    })),
    ...resumes.map((resume) => ({
      key: `resume-${resume.kind}`,
      node: (
        <button type="button" disabled={startDisabled} title={startTitle} onClick={() => void start(resume.kind, { resumeSessionId: resume.sessionId })}>
          {resume.label}
        </button>
      ),
    })),
    {
      key: 'prompt',
      node: (
        <button
          type="button"
          aria-label="Copy Agent Prompt"
          title="Copy Agent Prompt"
          disabled={!props.canStart}
          onClick={() => void Promise.resolve(props.onCopyPrompt()).catch(() => {})}
        >
          <Clipboard aria-hidden="true" size={13} /> Prompt
        </button>
      ),
    },
    ...(props.toolbarItems ?? []),
    {
      key: 'prompt-options',
      node: (
        <div className="execution-prompt-options" role="group" aria-label="Execution prompt context">
          <label>
            <input
              type="checkbox"
              aria-label="Include task description"
              disabled={noPromptProject}
              checked={prompt.aiTaskDescriptionMode !== 'none'}
              onChange={(event) => changePrompt({ aiTaskDescriptionMode: event.target.checked ? 'task' : 'none' })}
            />
            Task description
          </label>
          <label>
            <input
              type="checkbox"
              aria-label="Include parent task descriptions"
              disabled={noPromptProject || prompt.aiTaskDescriptionMode === 'none'}
              checked={prompt.aiTaskDescriptionMode === 'ancestry'}
              onChange={(event) => changePrompt({ aiTaskDescriptionMode: event.target.checked ? 'ancestry' : 'task' })}
            />
            Parent descriptions
          </label>
          <label>
            <input
              type="checkbox"
              aria-label="Include project notes"
              disabled={noPromptProject}
              checked={prompt.aiDefaultIncludeProjectNotes}
              onChange={(event) => changePrompt({ aiDefaultIncludeProjectNotes: event.target.checked })}
            />
            Project notes
          </label>
        </div>
      ),
    },
  ];

  return (
    <section ref={panelRef} className="execution-panel" aria-label="Execution" tabIndex={-1} onKeyDownCapture={onKeyDownCapture}>
      <OverflowToolbar className="execution-toolbar" label="Execution launch actions" moreLabel="More execution actions" items={toolbarItems} />
      {tabs.error !== null ? (
        <p className="execution-error" role="alert">
          {tabs.error}
        </p>
      ) : null}
      <TerminalTabs
        terminals={terminals}
        selected={selected}
        startingKind={startingKind}
        rename={tabs.rename}
        newTerminalDisabled={startDisabled}
        newTerminalTitle={startTitle}
        onSelect={select}
        onArtifactsContextMenu={props.onArtifactsContextMenu}
        onTabContextMenu={(terminal, event) => {
          if (!props.terminalTmuxEnabled) return;
          event.preventDefault();
          const at = { x: event.clientX, y: event.clientY };
          const inPage = () => setMenu({ ptyId: terminal.ptyId, ...at });
          // The desktop's own menu where there is one; the page's when it cannot be shown.
          const bridge = getBridge();
          if (!bridge.isDesktopShell || !bridge.supportsNativeMenus) return inPage();
          const item = { kind: 'item' as const, id: 'terminal-open-external', text: 'Open in external terminal' };
          void bridge.popupMenu([{ ...item, action: () => tabs.openExternal(terminal.ptyId) }], at).catch(inPage);
        }}
        onStartRename={(terminal) => tabs.setRename({ ptyId: terminal.ptyId, label: terminal.label })}
        onRenameChange={(label) => tabs.setRename((current) => (current ? { ...current, label } : current))}
        onRenameSave={() => void tabs.saveRename()}
        onRenameCancel={() => tabs.setRename(null)}
        onClose={(terminal) => void tabs.closeTab(terminal)}
        onNewTerminal={() => void start('terminal')}
      />
      <div className="execution-panes">
        <div ref={artifactsRef} className="execution-pane" tabIndex={-1} hidden={selected !== ARTIFACTS_TAB} data-pane={ARTIFACTS_TAB}>
          {props.artifactsPane}
        </div>
        {startingKind !== null && selected === PENDING_TAB ? (
          <div className="execution-pane" data-pane={PENDING_TAB}>
            <p className="execution-pane-message" role="status">
              Starting {kindLabel(startingKind)}…
            </p>
          </div>
        ) : null}
        {terminals.map((terminal) => {
          const key = terminalTabKey(terminal);
          const shown = selected === key;
          const live = shown || tabs.keepAlive.includes(key);
          return (
            <div key={key} className="execution-pane" hidden={!shown} data-pane={key}>
              {live ? (
                <DeferredRender strategy="idle" fallback={<p className="execution-pane-message">Loading {terminal.label}…</p>}>
                  <Suspense fallback={<p className="execution-pane-message">Loading {terminal.label}…</p>}>
                    <TerminalView
                      ptyId={terminal.ptyId}
                      label={terminal.label}
                      active={shown}
                      focusNonce={focusNonce}
                      attachmentTarget={props.attachmentTarget}
                      theme={props.theme}
                    />
                  </Suspense>
                </DeferredRender>
              ) : null}
            </div>
          );
        })}
      </div>
      {menu ? (
        <div ref={menuRef} className="terminal-tab-menu" role="menu" aria-label="Terminal tab actions" style={{ left: menu.x, top: menu.y }}>
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              const ptyId = menu.ptyId;
              setMenu(null);
              tabs.openExternal(ptyId);
            }}
          >
            Open in external terminal
          </button>
        </div>
      ) : null}
    </section>
  );
}
