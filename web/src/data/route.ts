// The one route "/" and its query parameters. Each value is read leniently: one that does not fit
// counts as absent.

export interface RouteQuery {
  projectId?: number;
  todoId?: number;
  focusedProjectId?: number;
  taskWindow?: boolean;
  imageWindow?: boolean;
  imageSrc?: string;
  ptyId?: number;
  terminalTitle?: string;
}

type Reader = (raw: string) => RouteQuery[keyof RouteQuery] | undefined;

function integer(raw: string, min: number): number | undefined {
  const text = raw.trim();
  if (!/^[+-]?\d+$/u.test(text)) return undefined;
  const value = Number(text);
  return Number.isSafeInteger(value) && value >= min ? value : undefined;
}

const flag: Reader = (raw) => raw === 'true' || raw === '1';
const text: Reader = (raw) => {
  const trimmed = raw.trim();
  return trimmed === '' ? undefined : trimmed;
};

const READERS: ReadonlyArray<readonly [keyof RouteQuery, Reader]> = [
  ['projectId', (raw) => integer(raw, 0)],
  ['todoId', (raw) => integer(raw, 1)],
  ['focusedProjectId', (raw) => integer(raw, 1)],
  ['taskWindow', flag],
  ['imageWindow', flag],
  ['imageSrc', text],
  ['ptyId', (raw) => integer(raw, 1)],
  ['terminalTitle', text],
];

export function parseRouteQuery(search: string): RouteQuery {
  const params = new URLSearchParams(search);
  const query: Record<string, unknown> = {};
  for (const [key, read] of READERS) {
    const raw = params.get(key);
    if (raw === null) continue;
    const value = read(raw);
    if (value !== undefined && value !== false) query[key] = value;
  }
  return query as RouteQuery;
}

// Form-encoded, in a fixed order; absent, false and empty values are left out.
export function routeSearch(query: RouteQuery): string {
  const params = new URLSearchParams();
  for (const [key] of READERS) {
    const value = query[key];
    if (value === undefined || value === false || value === '') continue;
    params.set(key, value === true ? '1' : String(value));
  }
  const search = params.toString();
  return search === '' ? '' : `?${search}`;
}

export function routeHref(query: RouteQuery): string {
  return `/${routeSearch(query)}`;
}

export type PageView =
  | { kind: 'terminal'; ptyId: number; title: string; attachment: { projectId: number; todoId: number } | null }
  | { kind: 'image'; src: string }
  | { kind: 'app' };

export function chooseView(query: RouteQuery): PageView {
  if (query.ptyId !== undefined) {
    const attachment =
      query.projectId !== undefined && query.todoId !== undefined
        ? { projectId: query.projectId, todoId: query.todoId }
        : null;
    return { kind: 'terminal', ptyId: query.ptyId, title: query.terminalTitle ?? `Terminal ${query.ptyId}`, attachment };
  }
  if (query.imageWindow && query.imageSrc !== undefined) return { kind: 'image', src: query.imageSrc };
  return { kind: 'app' };
}

export function decodeImageSource(raw: string): string {
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;
  }
}

// "task-window" or "workspace", then the project and task when the URL names them.
export function profiledRoute(query: RouteQuery): string {
  const parts = [query.taskWindow && query.todoId !== undefined ? 'task-window' : 'workspace'];
  if (query.projectId !== undefined) parts.push(`project:${query.projectId}`);
  if (query.todoId !== undefined) parts.push(`todo:${query.todoId}`);
  return parts.join('/');
}
