// The list's context menus: one entry model shown either as the desktop's native menu or, without the
// shell (or when the native popup fails), as the in-page menu.

import type { Bridge, LogicalPosition, MenuEntry } from '../bridge';
import type { ProjectSummary, TodoSummary } from '../client/records';
import { PRIORITIES, projectStatusMenuEntries, STATE_LABELS } from '../shared/taskTables';

export type ListMenuEntry =
  | { kind: 'item'; id: string; label: string; action: () => void; enabled?: boolean; danger?: boolean }
  | { kind: 'separator' }
  | { kind: 'group'; label: string; items: ListMenuEntry[] };

export interface OpenListMenu {
  title: string;
  entries: ListMenuEntry[];
  x: number;
  y: number;
}

export function toBridgeEntries(entries: readonly ListMenuEntry[]): MenuEntry[] {
  return entries.map((entry): MenuEntry => {
    switch (entry.kind) {
      case 'separator':
        return { kind: 'separator' };
      case 'group':
        return { kind: 'submenu', text: entry.label, items: toBridgeEntries(entry.items) };
      case 'item':
        return { kind: 'item', id: entry.id, text: entry.label, enabled: entry.enabled ?? true, action: entry.action };
    }
  });
}

let requestCounter = 0;
let previousPopup: Promise<void> = Promise.resolve();

// Serialised: a request waits for the popup before it, and is dropped (answering true, so no
// in-page fallback shows) when a newer request arrived meanwhile. False without the shell; a
// rejected popup rejects, and the caller shows its in-page menu.
export async function popupNativeMenu(bridge: Bridge, entries: readonly ListMenuEntry[], position: LogicalPosition): Promise<boolean> {
  if (!bridge.isDesktopShell || !bridge.supportsNativeMenus) return false;
  requestCounter += 1;
  const ticket = requestCounter;
  const waitFor = previousPopup;
  let finished!: () => void;
  previousPopup = new Promise((resolve) => {
    finished = resolve;
  });
  try {
    await waitFor;
    if (ticket !== requestCounter) return true;
    await bridge.popupMenu(toBridgeEntries(entries), position);
    return true;
  } finally {
    finished();
  }
}

export function stateMenuId(state: string): string {
  return `task-set-status-${state.toLowerCase().replace(/ /gu, '-')}`;
}

export interface TaskMenuActions {
  newSubtask(): void;
  newAbove(): void;
  newBelow(): void;
  copyLink(): void;
  paste: { displayId: string; action(): void } | null;
  setState(state: string): void;
  setPriority(priority: string): void;
  remove(): void;
  // False in remote mode, where the task server does not delete tasks.
  removeEnabled?: boolean;
}

export function taskMenuEntries(targetCount: number, actions: TaskMenuActions): ListMenuEntry[] {
  const entries: ListMenuEntry[] = [
    { kind: 'item', id: 'task-new-subtask', label: 'New subtask', action: actions.newSubtask },
    { kind: 'item', id: 'task-new-above', label: 'New task above', action: actions.newAbove },
    { kind: 'item', id: 'task-new-below', label: 'New task below', action: actions.newBelow },
    { kind: 'separator' },
    { kind: 'item', id: 'task-copy-link', label: 'Copy task link', action: actions.copyLink },
  ];
  if (actions.paste) {
    const { displayId, action } = actions.paste;
    entries.push({ kind: 'item', id: 'task-paste-link', label: `Paste ${displayId} task`, action });
  }
  entries.push(
    { kind: 'separator' },
    {
      kind: 'group',
      label: 'Set status',
      items: STATE_LABELS.map((state) => ({ kind: 'item', id: stateMenuId(state), label: state, action: () => actions.setState(state) })),
    },
    { kind: 'separator' },
    {
      kind: 'group',
      label: 'Set priority',
      items: PRIORITIES.map((info) => ({
        kind: 'item',
        id: `task-set-priority-${info.priority.toLowerCase()}`,
        label: `${info.emoji} ${info.priority}`,
        action: () => actions.setPriority(info.priority),
      })),
    },
    { kind: 'separator' },
    {
      kind: 'item',
      id: 'task-delete',
      label: targetCount > 1 ? `Delete ${targetCount} tasks` : 'Delete task',
      action: actions.remove,
      danger: true,
      ...(actions.removeEnabled === false ? { enabled: false } : {}),
    },
  );
  return entries;
}

export interface BackgroundMenuActions {
  canCreateTask: boolean;
  newTask(): void;
  // Present when a single project is selected.
  project: { addSubproject(): void; linkProject(): void } | null;
}

export function backgroundMenuEntries(actions: BackgroundMenuActions): ListMenuEntry[] {
  const entries: ListMenuEntry[] = [
    { kind: 'item', id: 'list-new-task', label: 'New task', action: actions.newTask, enabled: actions.canCreateTask },
  ];
  if (actions.project) {
    entries.push(
      { kind: 'separator' },
      { kind: 'item', id: 'list-add-subproject', label: 'Add Subproject', action: actions.project.addSubproject },
      { kind: 'separator' },
      { kind: 'item', id: 'list-link-project', label: 'Link Project…', action: actions.project.linkProject },
    );
  }
  return entries;
}

export interface SubprojectMenuActions {
  open(): void;
  newTask(): void;
  addSubproject(): void;
  linkProject(): void;
  setStatus(status: string): void;
  unlink(): void;
}

export function subprojectMenuEntries(project: ProjectSummary, parentName: string | null, actions: SubprojectMenuActions): ListMenuEntry[] {
  return [
    { kind: 'item', id: 'subproject-open-project', label: 'Open Project', action: actions.open },
    { kind: 'item', id: 'subproject-new-task', label: 'New task', action: actions.newTask },
    { kind: 'separator' },
    { kind: 'item', id: 'subproject-add-subproject', label: 'Add Subproject', action: actions.addSubproject },
    { kind: 'item', id: 'subproject-link-project', label: 'Link Project…', action: actions.linkProject },
    { kind: 'separator' },
    ...projectStatusMenuEntries(project.status).map(
      (entry): ListMenuEntry => ({
        kind: 'item',
        id: `subproject-status-${entry.status.toLowerCase()}`,
        label: entry.label,
        action: () => actions.setStatus(entry.status),
      }),
    ),
    { kind: 'separator' },
    { kind: 'item', id: 'subproject-unlink', label: `Unlink from ${parentName ?? 'parent'}`, action: actions.unlink },
  ];
}

// The placement of "New subtask", "New task above" and "New task below".
export function subtaskPlacement(todo: TodoSummary, listed: readonly TodoSummary[]) {
  return { parentId: todo.id, position: listed.filter((entry) => entry.parentId === todo.id).length, projectId: todo.projectId };
}
