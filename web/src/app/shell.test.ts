import { describe, expect, it } from 'vitest';
import type { WindowOptions } from '../bridge';
import type { AppSnapshot, ProjectSummary } from '../client/records';
import { previewSnapshot } from '../client/sampleWorkspace';
import { fakeBridge } from '../testing/fakeBridge';
import { zoomBy, zoomKey, zoomLabel } from './imageZoom';
import { focusInTerminal, isEditableTarget, shortcutFor, type FocusTarget, type KeyInput } from './keyboard';
import { chooseView, decodeImageSource, parseRouteQuery, profiledRoute, routeSearch } from '../data/route';
import { deriveSelection } from '../data/selection';
import { resolveTheme } from './theme';
import { toastId, withToast, type Toast } from '../data/toasts';
import {
  focusAppWindow,
  labelSuffix,
  listAppWindows,
  openTaskWindow,
  openTerminalWindow,
  openWorkspaceWindow,
  windowDisplayTitle,
  windowKind,
  windowMenuEntries,
} from './windows';

describe('route query', () => {
  it.each([
    ['?projectId=0', { projectId: 0 }],
    ['?projectId=-1', {}],
    ['?projectId=2&todoId=abc', { projectId: 2 }],
    ['?todoId=0&focusedProjectId=3', { focusedProjectId: 3 }],
    ['?taskWindow=true&todoId=9', { taskWindow: true, todoId: 9 }],
    ['?taskWindow=yes&imageWindow=1', { imageWindow: true }],
    ['?imageSrc=%20%20&terminalTitle=%20Build%20', { terminalTitle: 'Build' }],
    ['?ptyId=1.5&projectId=3.0', {}],
  ])('%s reads as %j', (search, expected) => {
    expect(parseRouteQuery(search)).toEqual(expected);
  });

  it('writes form-encoded queries that read back the same', () => {
    const query = { projectId: 2, todoId: 9, taskWindow: true, imageSrc: 'asset://x y&z' };
    expect(routeSearch(query)).toBe('?projectId=2&todoId=9&taskWindow=1&imageSrc=asset%3A%2F%2Fx+y%26z');
    expect(parseRouteQuery(routeSearch(query))).toEqual(query);
    expect(routeSearch({})).toBe('');
  });

  it.each([
    ['?ptyId=5', { kind: 'terminal', ptyId: 5, title: 'Terminal 5', attachment: null }],
    ['?ptyId=5&terminalTitle=Build&projectId=1&todoId=4', { kind: 'terminal', ptyId: 5, title: 'Build', attachment: { projectId: 1, todoId: 4 } }],
    ['?imageWindow=1', { kind: 'app' }],
    ['?imageWindow=1&imageSrc=%2Ftmp%2Fa.png', { kind: 'image', src: '/tmp/a.png' }],
    ['?projectId=2&todoId=9&taskWindow=true', { kind: 'app' }],
  ])('view of %s', (search, view) => {
    expect(chooseView(parseRouteQuery(search))).toEqual(view);
  });

  it.each([
    ['%2Ftmp%2Fa%20b.png', '/tmp/a b.png'],
    ['%E0%A4%A', '%E0%A4%A'],
  ])('image source %s decodes to %s', (raw, decoded) => {
    expect(decodeImageSource(raw)).toBe(decoded);
  });

  it.each([
    ['', 'workspace'],
    ['?projectId=3', 'workspace/project:3'],
    ['?projectId=3&todoId=8&taskWindow=1', 'task-window/project:3/todo:8'],
  ])('profiled route of %s', (search, route) => {
    expect(profiledRoute(parseRouteQuery(search))).toBe(route);
  });
});

function project(id: number, name: string, subprojects: ProjectSummary['subprojects'] = []): ProjectSummary {
  return { ...previewSnapshot(null).projects[0]!, id, name, subprojects };
}

function workspace(): AppSnapshot {
  const base = previewSnapshot(null);
  const other = { ...base.todos[0]!, id: 500, projectId: 2, displayId: 'LIB-1', title: 'Library task', effectiveContextProjectId: 3 };
  return {
    ...base,
    projects: [project(1, 'quorsel', [{ childProjectId: 2, kind: 'subproject' }, { childProjectId: 3, kind: 'link' }]), project(2, 'lib'), project(3, 'docs')],
    todos: [...base.todos, other],
  };
}

describe('selection', () => {
  it.each([
    { name: 'projectId 0 shows all projects', search: '?projectId=0', shown: null, all: true, todo: 128 },
    { name: 'no projectId falls back to the snapshot', search: '', shown: 1, all: false, todo: 128 },
    { name: 'an unknown project shows the first', search: '?projectId=77', shown: 1, all: false, todo: 128 },
    { name: 'a URL task is found in any project', search: '?projectId=1&todoId=500', shown: 1, all: false, todo: 500 },
    { name: 'a focused project hides the snapshot selection', search: '?projectId=1&focusedProjectId=2', shown: 1, all: false, todo: null },
    { name: 'the snapshot selection outside the shown projects is ignored', search: '?projectId=3', shown: 3, all: false, todo: null },
  ])('$name', ({ search, shown, all, todo }) => {
    const selection = deriveSelection(workspace(), parseRouteQuery(search));
    expect([selection.shownProject?.id ?? null, selection.allProjects, selection.selectedTodo?.id ?? null]).toEqual([shown, all, todo]);
  });

  it('focuses only child projects and tells subprojects from links', () => {
    const focus = (id: number) => deriveSelection(workspace(), { projectId: 1, focusedProjectId: id });
    expect([focus(2).focusedProject?.id, focus(2).focusedIsSubproject]).toEqual([2, true]);
    expect([focus(3).focusedProject?.id, focus(3).focusedIsSubproject]).toEqual([3, false]);
    expect(focus(1).focusedProject).toBeNull();
  });

  it('context project is the task\'s effective one, task project the shown one', () => {
    const selection = deriveSelection(workspace(), { projectId: 1, todoId: 500 });
    expect([selection.selectedTodoProject?.id, selection.taskProject?.id, selection.contextProject?.id]).toEqual([2, 1, 3]);
    const all = deriveSelection(workspace(), { projectId: 0, todoId: 500 });
    expect([all.taskProject?.id, all.contextProject?.id]).toEqual([2, 3]);
  });

  it('task-window mode needs both the flag and a task', () => {
    expect(deriveSelection(workspace(), { projectId: 2, todoId: 500, taskWindow: true }).taskWindowMode).toBe(true);
    expect(deriveSelection(workspace(), { projectId: 2, taskWindow: true }).taskWindowMode).toBe(false);
  });
});

describe('windows', () => {
  it.each([
    ['abc', 'abc'],
    ['a b.c', 'a-b-c'],
    ['x/y:z_1-2', 'x/y:z_1-2'],
    ['', '2n9c'],
  ])('label suffix %j becomes %j', (given, expected) => {
    expect(labelSuffix(given, 123_456)).toBe(expected);
  });

  it('creates shell windows framelessly with the route, title and sizes of their kind', async () => {
    const made: Array<[string, WindowOptions]> = [];
    const windowFactory = (label: string, options: WindowOptions) => {
      made.push([label, options]);
    };
    const task = await openTaskWindow({ id: 2 }, { id: 9, displayId: 'T-9', title: 'Fix it' }, { labelSuffix: 'k1', windowFactory });
    const terminal = await openTerminalWindow(5, 'Action · Deploy', { projectId: 2, todoId: 9 }, { labelSuffix: 'k2', windowFactory });
    expect(task).toEqual({ label: 'task-9-k1', route: '/?projectId=2&todoId=9&taskWindow=1', created: true });
    expect(terminal.route).toBe('/?projectId=2&todoId=9&ptyId=5&terminalTitle=Action+%C2%B7+Deploy');
    expect(made[0]![1]).toEqual({
      url: '/?projectId=2&todoId=9&taskWindow=1', title: 'T-9 - Fix it', width: 960, height: 720, minWidth: 760, minHeight: 560,
      center: true, focus: true, decorations: false, transparent: true, shadow: true, backgroundColor: '#00000000',
    });
  });

  it('falls back to a browser tab outside the shell or when the constructor throws', async () => {
    const tabs: string[] = [];
    const browserOpen = (url: string) => tabs.push(url);
    const outside = await openWorkspaceWindow({ labelSuffix: 'a', browserOpen, bridge: fakeBridge({ isDesktopShell: false }) });
    const thrown = await openWorkspaceWindow({
      labelSuffix: 'b',
      browserOpen,
      windowFactory: () => {
        throw new Error('no window');
      },
    });
    expect([outside.created, thrown.created, tabs]).toEqual([false, false, ['/', '/']]);
  });

  it.each([
    ['main', 'workspace'],
    ['workspace-0-x', 'workspace'],
    ['project-3-y', 'project'],
    ['task-9-z', 'task'],
    ['terminal-5-q', 'terminal'],
    ['image-2', 'image'],
    ['settings', 'other'],
  ])('label %s is a %s window', (label, kind) => {
    expect(windowKind(label)).toBe(kind);
  });

  it.each([
    ['project-1-a', 'quorsel - Plovendale', 'quorsel'],
    ['main', 'Plovendale', 'Main Workspace'],
    ['task-9-a', '   ', 'Task Window'],
    ['task-9-a', 'Fix it  - Plovendale', 'Fix it'],
    ['odd', '', 'odd'],
    ['image-0-a', 'Image - Plovendale', 'Image'],
  ])('%s titled %j is listed as %j', (label, title, listed) => {
    expect(windowDisplayTitle(label, title)).toBe(listed);
  });

  it('lists windows with the current one marked, and focuses only known labels', async () => {
    const bridge = fakeBridge({ isDesktopShell: true });
    bridge.windows.labels = async () => ['main', 'task-9-a'];
    bridge.windows.title = async (label) => (label === 'main' ? 'Plovendale' : 'T-9 - Fix it');
    const entries = await listAppWindows(bridge);
    expect(entries).toEqual([
      { label: 'main', kind: 'workspace', isCurrent: true, title: 'Main Workspace' },
      { label: 'task-9-a', kind: 'task', isCurrent: false, title: 'T-9 - Fix it' },
    ]);
    expect(windowMenuEntries(entries, 'quorsel').map((e) => [e.kind, e.title, e.detail])).toEqual([
      ['project', 'quorsel', 'Current window'],
      ['task', 'T-9 - Fix it', 'Task window'],
    ]);
    expect(await focusAppWindow('task-9-a', bridge)).toBe(true);
    expect(await focusAppWindow('task-10-a', bridge)).toBe(false);
    expect(await focusAppWindow('', bridge)).toBe(false);
    expect(await listAppWindows(fakeBridge({ isDesktopShell: false }))).toEqual([]);
  });
});

describe('keyboard', () => {
  const key = (k: string, mods: Partial<KeyInput> = {}): KeyInput => ({ key: k, metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, ...mods });
  it.each([
    [key('N', { metaKey: true, shiftKey: true }), 'new-window'],
    [key('n', { ctrlKey: true }), 'new-task'],
    [key('n', { metaKey: true, altKey: true }), null],
    [key('3', { metaKey: true }), 'new-worktree-task'],
    [key('3', { metaKey: true, shiftKey: true }), null],
    [key(',', { ctrlKey: true, shiftKey: true }), 'app-settings'],
    [key('p', { metaKey: true }), 'global-search'],
    [key('f', { ctrlKey: true }), 'find'],
    [key('f', {}), null],
  ])('%j → %s', (input, action) => {
    expect(shortcutFor(input)).toBe(action);
  });

  it('leaves the find key to a terminal that has the focus, and only that key', () => {
    const inTerminal = { inTerminal: true };
    expect(shortcutFor(key('f', { ctrlKey: true }), inTerminal)).toBeNull();
    expect(shortcutFor(key('p', { ctrlKey: true }), inTerminal)).toBe('global-search');
    expect(shortcutFor(key('n', { ctrlKey: true }), inTerminal)).toBe('new-task');
    const within = (inside: boolean) => ({ closest: (selector: string) => (inside && selector === '.terminal-view' ? {} : null) });
    expect([focusInTerminal(within(true)), focusInTerminal(within(false)), focusInTerminal(null)]).toEqual([true, false, false]);
  });

  const el = (tagName: string, extra: Partial<FocusTarget> & { typeAttr?: string | null } = {}): FocusTarget => ({
    tagName,
    readOnly: false,
    disabled: false,
    isContentEditable: false,
    getAttribute: (name) => (name === 'type' ? extra.typeAttr ?? null : null),
    ...extra,
  });
  it.each([
    ['textarea', el('TEXTAREA'), true],
    ['read-only textarea', el('TEXTAREA', { readOnly: true }), false],
    ['input without type', el('INPUT'), true],
    ['search input', el('INPUT', { typeAttr: 'search' }), true],
    ['date input', el('INPUT', { typeAttr: 'Date' }), true],
    ['checkbox', el('INPUT', { typeAttr: 'checkbox' }), false],
    ['disabled text input', el('INPUT', { typeAttr: 'text', disabled: true }), false],
    ['inside editable content', el('P', { isContentEditable: true }), true],
    ['button', el('BUTTON'), false],
  ])('%s editable: %s', (_name, target, editable) => {
    expect(isEditableTarget(target)).toBe(editable);
  });
});

describe('image zoom', () => {
  it.each([
    [7.9, 0.25, 8],
    [8, 0.25, 8],
    [0.3, -0.25, 0.25],
    [1, 0.1, 1.1],
    [1.1, 0.1, 1.2],
    [0.35, -0.1, 0.25],
  ])('%d %+d → %d', (zoom, delta, expected) => {
    expect(zoomBy(zoom, delta)).toBe(expected);
  });

  it('labels whole percentages and reads the zoom keys', () => {
    expect([zoomLabel(1), zoomLabel(1.125), zoomLabel(0.25)]).toEqual(['100%', '113%', '25%']);
    expect(['=', '+', '-', '0', 'x'].map((k) => zoomKey({ key: k, metaKey: true, ctrlKey: false }))).toEqual(['in', 'in', 'out', 'reset', null]);
    expect(zoomKey({ key: '+', metaKey: false, ctrlKey: false })).toBeNull();
  });
});

describe('toasts and theme', () => {
  it('a fourth toast pushes out the oldest of three', () => {
    const toast = (id: string): Toast => ({ id, title: id });
    const shown = ['a', 'b', 'c', 'd'].reduce<Toast[]>((list, id) => withToast(list, toast(id)), []);
    expect(shown.map((t) => t.id)).toEqual(['b', 'c', 'd']);
    expect(toastId(1000, () => 0.5)).toBe('1000-i');
  });

  it.each([
    ['system', true, 'dark'],
    ['system', false, 'light'],
    ['dark', false, 'dark'],
    ['light', true, 'light'],
  ])('%s with a dark system %s resolves to %s', (preference, dark, theme) => {
    expect(resolveTheme(preference, dark)).toBe(theme);
  });
});

describe('done-task warning text', () => {
  it.each([
    [1, 0, 'Setting this task to Done will close 1 terminal tab. Continue only if nothing important is still running or uncommitted.'],
    [2, 1, 'Setting this task to Done will close 2 terminal tabs and delete the task worktree. Continue only if nothing important is still running or uncommitted.'],
    [0, 1, 'Setting this task to Done and delete the task worktree. Continue only if nothing important is still running or uncommitted.'],
  ])('%i tabs, %i worktrees', async (tabs, worktrees, text) => {
    const { doneWarningText } = await import('../dialogs/projectActions');
    expect(doneWarningText(tabs, worktrees)).toBe(text);
  });
});
