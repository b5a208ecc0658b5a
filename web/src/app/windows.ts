// Opening, listing and focusing the application's windows. A window that the shell cannot create
// becomes a browser tab, so the preview and a failing shell still reach the page.

import { getBridge, type Bridge, type WindowOptions } from '../bridge';
import { routeHref, type RouteQuery } from '../data/route';

export type WindowKind = 'workspace' | 'project' | 'task' | 'image' | 'terminal' | 'other';

export interface OpenedWindow {
  label: string;
  route: string;
  created: boolean;
}

export interface OpenWindowOptions {
  labelSuffix?: string;
  windowFactory?: (label: string, options: WindowOptions) => Promise<void> | void;
  browserOpen?: (url: string) => void;
  bridge?: Bridge;
}

const APP_NAME = 'Plovendale';

export function labelSuffix(given: string | undefined, nowMs: number = Date.now()): string {
  const cleaned = (given ?? nowMs.toString(36)).replace(/[^A-Za-z0-9\-/:_]/gu, '-');
  return cleaned === '' ? nowMs.toString(36) : cleaned;
}

interface WindowPlan {
  label: string;
  query: RouteQuery;
  title: string;
  size: [number, number, number, number];
}

async function openPlanned(plan: WindowPlan, options: OpenWindowOptions): Promise<OpenedWindow> {
  const bridge = options.bridge ?? getBridge();
  const route = routeHref(plan.query);
  const [width, height, minWidth, minHeight] = plan.size;
  const windowOptions: WindowOptions = {
    url: route,
    title: plan.title,
    width,
    height,
    minWidth,
    minHeight,
    center: true,
    focus: true,
    decorations: false,
    transparent: true,
    shadow: true,
    backgroundColor: '#00000000',
  };
  const browserOpen =
    options.browserOpen ?? ((url: string) => void globalThis.open?.(url, '_blank', 'noopener,noreferrer'));
  const factory = options.windowFactory ?? (bridge.isDesktopShell ? bridge.windows.create : null);
  if (factory) {
    try {
      // A failure the shell reports later is not observed; only a constructor that throws falls back.
      void Promise.resolve(factory(plan.label, windowOptions)).catch(() => undefined);
      return { label: plan.label, route, created: true };
    } catch {
      // fall through to the browser tab
    }
  }
  browserOpen(route);
  return { label: plan.label, route, created: false };
}

const WORKSPACE_SIZE: WindowPlan['size'] = [1180, 760, 960, 640];

export function openWorkspaceWindow(options: OpenWindowOptions = {}) {
  const suffix = labelSuffix(options.labelSuffix);
  return openPlanned({ label: `workspace-0-${suffix}`, query: {}, title: APP_NAME, size: WORKSPACE_SIZE }, options);
}

export function openProjectWindow(project: { id: number; name: string }, options: OpenWindowOptions = {}) {
  const suffix = labelSuffix(options.labelSuffix);
  return openPlanned(
    { label: `project-${project.id}-${suffix}`, query: { projectId: project.id }, title: `${project.name} - ${APP_NAME}`, size: WORKSPACE_SIZE },
    options,
  );
}

export function openTaskWindow(
  project: { id: number },
  todo: { id: number; displayId: string; title: string },
  options: OpenWindowOptions = {},
) {
  const suffix = labelSuffix(options.labelSuffix);
  return openPlanned(
    {
      label: `task-${todo.id}-${suffix}`,
      query: { projectId: project.id, todoId: todo.id, taskWindow: true },
      title: `${todo.displayId} - ${todo.title}`,
      size: [960, 720, 760, 560],
    },
    options,
  );
}

export function openImageWindow(source: string, options: OpenWindowOptions = {}) {
  const suffix = labelSuffix(options.labelSuffix);
  return openPlanned(
    { label: `image-0-${suffix}`, query: { imageWindow: true, imageSrc: source }, title: `Image - ${APP_NAME}`, size: [960, 720, 640, 420] },
    options,
  );
}

export function openTerminalWindow(
  ptyId: number,
  title: string,
  attachment?: { projectId: number; todoId: number },
  options: OpenWindowOptions = {},
) {
  const suffix = labelSuffix(options.labelSuffix);
  const query: RouteQuery = { ptyId, terminalTitle: title };
  if (attachment) {
    query.projectId = attachment.projectId;
    query.todoId = attachment.todoId;
  }
  return openPlanned({ label: `terminal-${ptyId}-${suffix}`, query, title, size: [960, 620, 720, 420] }, options);
}

export function windowKind(label: string): WindowKind {
  if (label === 'main' || label.startsWith('workspace-')) return 'workspace';
  for (const kind of ['project', 'task', 'terminal', 'image'] as const) {
    if (label.startsWith(`${kind}-`)) return kind;
  }
  return 'other';
}

const DEFAULT_NAMES: Record<WindowKind, string | null> = {
  workspace: 'Main Workspace',
  project: 'Project Window',
  task: 'Task Window',
  terminal: 'Terminal Window',
  image: 'Image Window',
  other: null,
};

const TITLE_SUFFIX = ` - ${APP_NAME}`;

export function windowDisplayTitle(label: string, rawTitle: string): string {
  const kind = windowKind(label);
  const fallback = DEFAULT_NAMES[kind] ?? label;
  let title = rawTitle.trim();
  if (title === '' || (kind === 'workspace' && title === APP_NAME)) return fallback;
  if (title.endsWith(TITLE_SUFFIX)) title = title.slice(0, -TITLE_SUFFIX.length).trim();
  return title === '' ? fallback : title;
}

export interface AppWindowEntry {
  label: string;
  kind: WindowKind;
  isCurrent: boolean;
  title: string;
}

export async function listAppWindows(bridge: Bridge = getBridge()): Promise<AppWindowEntry[]> {
  if (!bridge.isDesktopShell) return [];
  const labels = await bridge.windows.labels();
  return Promise.all(
    labels.map(async (label) => ({
      label,
      kind: windowKind(label),
      isCurrent: label === bridge.windowLabel,
      title: windowDisplayTitle(label, await bridge.windows.title(label).catch(() => '')),
    })),
  );
}

export async function focusAppWindow(label: string, bridge: Bridge = getBridge()): Promise<boolean> {
  if (label === '' || !bridge.isDesktopShell) return false;
  const labels = await bridge.windows.labels().catch(() => [] as string[]);
  if (!labels.includes(label)) return false;
  try {
    await bridge.windows.focus(label);
    return true;
  } catch {
    return false;
  }
}

// Focuses the first open window whose label starts with `prefix`; false when there is none.
export async function focusWindowStartingWith(prefix: string, bridge: Bridge = getBridge()): Promise<boolean> {
  if (!bridge.isDesktopShell) return false;
  const labels = await bridge.windows.labels().catch(() => [] as string[]);
  const label = labels.find((entry) => entry.startsWith(prefix));
  return label !== undefined && focusAppWindow(label, bridge);
}

// An action's terminal window: brought forward while open, opened again after it was closed.
export async function showTerminalWindow(ptyId: number, title: string, attachment?: { projectId: number; todoId: number }): Promise<unknown> {
  if (await focusWindowStartingWith(`terminal-${ptyId}-`)) return true;
  return openTerminalWindow(ptyId, title, attachment);
}

const DETAIL_LINES: Record<WindowKind, string> = {
  workspace: 'Workspace window',
  project: 'Project window',
  task: 'Task window',
  terminal: 'Terminal window',
  image: 'Image window',
  other: 'App window',
};

export interface WindowMenuEntry extends AppWindowEntry {
  detail: string;
}

// The top bar's window menu: a view that shows a project lists workspace windows under its name.
export function windowMenuEntries(entries: readonly AppWindowEntry[], shownProjectName: string | null): WindowMenuEntry[] {
  return entries.map((entry) => {
    const asProject = shownProjectName !== null && entry.kind === 'workspace';
    const kind: WindowKind = asProject ? 'project' : entry.kind;
    return {
      ...entry,
      kind,
      title: asProject ? shownProjectName : entry.title,
      detail: entry.isCurrent ? 'Current window' : DETAIL_LINES[kind],
    };
  });
}
