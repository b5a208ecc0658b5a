// The execution panel's tab rules: tab keys, which selection survives a new terminal list, the
// keep-alive list of recently selected terminals and keyboard cycling through the tabs.

import type { ExecutionTerminalSummary } from '../client/records';

export const ARTIFACTS_TAB = 'artifacts';
export const PENDING_TAB = 'pending-terminal';
export const KEEP_ALIVE_LIMIT = 3;

export type TerminalTabInfo = Pick<ExecutionTerminalSummary, 'ptyId' | 'kind'>;

export function terminalTabKey(terminal: TerminalTabInfo): string {
  return `${terminal.kind}-${terminal.ptyId}`;
}

export function terminalsOfTask<T extends Pick<ExecutionTerminalSummary, 'todoId'>>(all: readonly T[], todoId: number): T[] {
  return all.filter((terminal) => terminal.todoId === todoId);
}

// Kept: the Artifacts tab, an existing terminal's tab, or the starting tab while a start runs.
export function settledSelection(current: string | undefined, terminals: readonly TerminalTabInfo[], starting: boolean): string {
  if (current === ARTIFACTS_TAB) return current;
  if (current === PENDING_TAB && starting) return current;
  if (current !== undefined && terminals.some((terminal) => terminalTabKey(terminal) === current)) return current;
  const first = terminals[0];
  return first ? terminalTabKey(first) : ARTIFACTS_TAB;
}

// Most recently selected last; keys of closed terminals drop out.
export function nextKeepAlive(keepAlive: readonly string[], selected: string, terminals: readonly TerminalTabInfo[]): string[] {
  const live = new Set(terminals.map(terminalTabKey));
  const kept = keepAlive.filter((key) => live.has(key) && key !== selected);
  if (live.has(selected)) kept.push(selected);
  return kept.slice(-KEEP_ALIVE_LIMIT);
}

// One step through Artifacts and the terminals, wrapping; nothing with a single entry.
export function cycledTab(order: readonly string[], current: string, step: 1 | -1): string | null {
  if (order.length <= 1) return null;
  const index = order.indexOf(current);
  const from = index < 0 ? 0 : index;
  return order[(from + step + order.length) % order.length] ?? null;
}

export interface SwitchKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export function tabSwitchStep(event: SwitchKey): 1 | -1 | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return null;
  if (event.key === 'Tab') return event.shiftKey ? -1 : 1;
  if (event.key === 'PageDown') return 1;
  if (event.key === 'PageUp') return -1;
  return null;
}

export const KIND_LABELS: Readonly<Record<string, string>> = {
  codex: 'Codex',
  claude: 'Claude',
  omp: 'OMP',
  terminal: 'Terminal',
  worktree_merge: 'Merge',
};

export function kindLabel(kind: string): string {
  return KIND_LABELS[kind] ?? kind;
}

export interface ResumeButton {
  kind: 'codex' | 'claude' | 'omp';
  label: string;
  sessionId: string;
}

// A resume is offered for a stored session id while no terminal of that kind is running.
export function resumeButtons(
  sessions: { codexSessionId: string | null; claudeSessionId: string | null; ompSessionId: string | null },
  terminals: readonly Pick<ExecutionTerminalSummary, 'kind' | 'state'>[],
): ResumeButton[] {
  const running = (kind: string) => terminals.some((terminal) => terminal.kind === kind && terminal.state === 'running');
  const options: Array<[ResumeButton['kind'], string, string | null]> = [
    ['codex', 'Resume Codex', sessions.codexSessionId],
    ['claude', 'Resume Claude', sessions.claudeSessionId],
    ['omp', 'Resume OMP', sessions.ompSessionId],
  ];
  return options
    .filter(([kind, , id]) => id !== null && id !== '' && !running(kind))
    .map(([kind, label, id]) => ({ kind, label, sessionId: id! }));
}
