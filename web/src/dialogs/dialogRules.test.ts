import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ProjectActionArgument, ProjectSummary, TodoSummary } from '../client/records';
import { previewSnapshot } from '../client/sampleWorkspace';
import {
  createTodoInput,
  draftKey,
  initialDraft,
  instanceKey,
  newTaskHeading,
  parentOptions,
  filterParentOptions,
  readDraft,
  rememberedParent,
  rememberParent,
  writeDraft,
} from './newTask';
import {
  canCreateProject,
  cleanPrefix,
  createProjectInput,
  linkCandidates,
  filterLinkCandidates,
  suggestedDirectory,
  suggestedPrefix,
  type DirectoryState,
} from './newProject';
import { actionArguments, actionValuesValid, buildCreateActionPrompt, filterActions, initialActionValues } from './projectActions';
import { loadRecentRemoteServers, rememberRemoteServer, REMOTE_SERVERS_KEY } from '../client/recentRemoteServers';
import { initialRemoteForm, remoteFormServer } from './remoteServers';

// A storage that can also be made to fail.
const stored = new Map<string, string>();
let failing = false;
beforeEach(() => {
  stored.clear();
  failing = false;
  const guard = () => {
    if (failing) throw new Error('storage disabled');
  };
  (globalThis as { localStorage?: unknown }).localStorage = {
    getItem: (key: string) => (guard(), stored.get(key) ?? null),
    setItem: (key: string, value: string) => (guard(), stored.set(key, value)),
    removeItem: (key: string) => (guard(), stored.delete(key)),
  };
});
afterEach(() => {
  delete (globalThis as { localStorage?: unknown }).localStorage;
});

const sample = previewSnapshot(null);
const project = (id: number, name: string, prefix: string, subprojects: ProjectSummary['subprojects'] = []): ProjectSummary => ({
  ...sample.projects[0]!,
  id,
  name,
  displayIdPrefix: prefix,
  subprojects,
});

describe('new task drafts', () => {
  it.each([
    { request: { kind: 'task' as const }, project: 3, key: 'kestrovan:new-task-dialog-draft:task:3:parent:root' },
    { request: { kind: 'worktree-task' as const }, project: 3, key: 'kestrovan:new-task-dialog-draft:task:3:parent:root' },
    { request: { kind: 'task' as const, placement: { parentId: 9, position: 2, projectId: 3 } }, project: 3, key: 'kestrovan:new-task-dialog-draft:task:3:parent:9' },
    { request: { kind: 'action' as const }, project: 3, key: 'kestrovan:new-task-dialog-draft:action:3' },
    { request: { kind: 'task' as const }, project: 0, key: null },
  ])('$key', ({ request, project: id, key }) => {
    expect(draftKey(request, id)).toBe(key);
  });

  it('drafts of different parents do not overwrite each other and come back as written', () => {
    const root = draftKey({ kind: 'task' }, 1);
    const child = draftKey({ kind: 'task', placement: { parentId: 128, position: 0, projectId: 1 } }, 1);
    writeDraft(root, { title: ' Root ', descriptionMarkdown: 'a' });
    writeDraft(child, { title: 'Child', descriptionMarkdown: '' });
    expect(readDraft(root)).toEqual({ title: ' Root ', descriptionMarkdown: 'a' });
    expect(readDraft(child)).toEqual({ title: 'Child', descriptionMarkdown: '' });
  });

  it('only text fields of a stored draft count; a broken or unreadable one is no draft', () => {
    stored.set('k', JSON.stringify({ title: 5, descriptionMarkdown: 'kept' }));
    expect(readDraft('k')).toEqual({ descriptionMarkdown: 'kept' });
    stored.set('k', '{not json');
    expect(readDraft('k')).toEqual({});
    failing = true;
    expect(readDraft('k')).toEqual({});
    expect(() => writeDraft('k', { title: 'x', descriptionMarkdown: '' })).not.toThrow();
  });

  it('the action form defaults to the create-action task unless a draft says otherwise', () => {
    expect(initialDraft({ kind: 'action' }, {}, 'PROMPT')).toEqual({ title: 'Create project action', descriptionMarkdown: 'PROMPT' });
    expect(initialDraft({ kind: 'action' }, { title: 'Mine' }, 'PROMPT')).toEqual({ title: 'Mine', descriptionMarkdown: 'PROMPT' });
    expect(initialDraft({ kind: 'task' }, {}, 'PROMPT')).toEqual({ title: '', descriptionMarkdown: '' });
  });

  it('task and worktree forms without placement share an instance; placement changes start a new one', () => {
    expect(instanceKey({ kind: 'task' })).toBe(instanceKey({ kind: 'worktree-task' }));
    expect(instanceKey({ kind: 'action' })).not.toBe(instanceKey({ kind: 'task' }));
    const at = (position: number) => instanceKey({ kind: 'task', placement: { parentId: 1, position, projectId: 1 } });
    expect(at(1)).not.toBe(at(2));
  });
});

describe('new task heading and input', () => {
  it.each([
    { request: { kind: 'action' as const }, want: ['New action task', 'Create a task that writes or updates a project action file.', 'Create Task'] },
    { request: { kind: 'task' as const, placement: { parentId: 128, position: 3, projectId: 1 } }, want: ['New subtask', 'Create a subtask under T-128.', 'Create Subtask'] },
    { request: { kind: 'task' as const, placement: { parentId: 999, position: 3, projectId: 1 } }, want: ['New subtask', 'Create a subtask under the selected task.', 'Create Subtask'] },
    { request: { kind: 'worktree-task' as const }, want: ['New task', 'Create a task in quorsel.', 'Create Task'] },
  ])('$want.0', ({ request, want }) => {
    const heading = newTaskHeading(request, sample, 1);
    expect([heading.title, heading.subtitle, heading.submitLabel]).toEqual(want);
    expect(newTaskHeading({ kind: 'task' }, sample, 77).subtitle).toBe('Create a task in the selected project.');
  });

  it('sends the trimmed title even when empty, omits an empty description, prefers the picked parent', () => {
    const placement = { parentId: 128, position: 4, projectId: 1 };
    expect(createTodoInput({ kind: 'task', placement }, 1, { title: '  ', descriptionMarkdown: ' \n ' }, null)).toEqual({
      projectId: 1,
      title: '',
      parentId: 128,
      position: 4,
    });
    expect(createTodoInput({ kind: 'task' }, 1, { title: ' A ', descriptionMarkdown: ' body ' }, 131)).toEqual({
      projectId: 1,
      title: 'A',
      descriptionMarkdown: 'body',
      parentId: 131,
    });
  });

  it('parents: the project tasks that are not archived; filter by label; a remembered parent counts while offered', () => {
    const todos: TodoSummary[] = [
      { ...sample.todos[0]!, id: 1, projectId: 1, displayId: 'T-1', title: 'Alpha', state: 'To Do' },
      { ...sample.todos[0]!, id: 2, projectId: 1, displayId: 'T-2', title: 'Beta', state: 'Archived' },
      { ...sample.todos[0]!, id: 3, projectId: 2, displayId: 'O-3', title: 'Other', state: 'To Do' },
    ];
    const options = parentOptions(todos, 1);
    expect(options).toEqual([{ id: 1, label: 'T-1 Alpha' }]);
    expect(filterParentOptions(options, 't-1 al')).toHaveLength(1);
    expect(filterParentOptions(options, 'zeta')).toHaveLength(0);
    rememberParent(1, 2);
    expect(rememberedParent(1, options)).toBeNull();
    rememberParent(1, 1);
    expect(rememberedParent(1, options)).toBe(1);
    rememberParent(1, null);
    expect(stored.has('kestrovan:new-task-dialog-parent:1')).toBe(false);
    stored.set('kestrovan:new-task-dialog-parent:1', '-1');
    expect(rememberedParent(1, options)).toBeNull();
  });
});

describe('new project suggestions', () => {
  const projects = [project(1, 'Mine', 'MCA'), project(2, 'Other', 'T')];
  it.each([
    { name: 'My Cool App', directory: '~/p/my-cool-app', prefix: 'MCA2' },
    { name: 'Backend', directory: '~/p/backend', prefix: 'B' },
    { name: 'Über straße 2', directory: '~/p/ber-stra-e-2', prefix: 'BSE2' },
    { name: '!!!', directory: '~/p/', prefix: 'T2' },
    { name: 'a b c d e f g h i j', directory: '~/p/a-b-c-d-e-f-g-h-i-j', prefix: 'ABCDEFGH' },
  ])('$name → $directory, $prefix', ({ name, directory, prefix }) => {
    expect(suggestedDirectory(name)).toBe(directory);
    expect(suggestedPrefix(name, projects)).toBe(prefix);
  });

  it('a taken eight-letter prefix shortens its base for the number', () => {
    expect(suggestedPrefix('a b c d e f g h', [project(1, 'x', 'abcdefgh')])).toBe('ABCDEFG2');
  });

  it('typed prefixes keep letters and digits, upper-cased, at most eight', () => {
    expect(cleanPrefix('ab-7 cd_efghij')).toBe('AB7CDEFG');
  });

  const ready: DirectoryState = { kind: 'ready', path: '/home/me/p/x' };
  it.each([
    { form: { name: 'X', workingDirectory: '~/p/x', prefix: 'X', inherit: true }, parent: false, status: ready, want: true },
    { form: { name: ' ', workingDirectory: '~/p/x', prefix: 'X', inherit: true }, parent: false, status: ready, want: false },
    { form: { name: 'X', workingDirectory: '~/p/', prefix: 'X', inherit: true }, parent: false, status: { kind: 'idle' } as DirectoryState, want: false },
    { form: { name: 'X', workingDirectory: '~/p/x', prefix: 'X', inherit: true }, parent: false, status: { kind: 'missing', path: 'x' } as DirectoryState, want: false },
    { form: { name: 'X', workingDirectory: '', prefix: 'X', inherit: true }, parent: true, status: { kind: 'idle' } as DirectoryState, want: true },
    { form: { name: 'X', workingDirectory: '~/p/x', prefix: 'mca', inherit: true }, parent: false, status: ready, want: false },
    { form: { name: 'X', workingDirectory: '~/p/x', prefix: '', inherit: true }, parent: false, status: ready, want: false },
  ])('create enabled: $form.name/$form.workingDirectory/$form.prefix parent $parent $status.kind → $want', ({ form, parent, status, want }) => {
    expect(canCreateProject(form, parent, status, projects)).toBe(want);
  });

  it('a subproject sends its parent and the inherit flag', () => {
    const form = { name: ' Sub ', workingDirectory: ' ~/p/sub ', prefix: 'su ', inherit: false };
    expect(createProjectInput(form, null)).toEqual({ displayIdPrefix: 'SU', name: 'Sub', workingDirectory: '~/p/sub' });
    expect(createProjectInput(form, projects[0]!)).toMatchObject({ parentProjectId: 1, inheritParent: false });
  });
});

describe('link candidates', () => {
  // 1 ⊃ 2 (subproject) ⊃ 3 (link); 4 links 1; 5 is a subproject of 6; 7 is linked under 6; 8 free.
  const projects = [
    project(1, 'Parent', 'P', [{ childProjectId: 2, kind: 'subproject' }]),
    project(2, 'Child', 'C', [{ childProjectId: 3, kind: 'link' }]),
    project(3, 'Grandchild', 'G'),
    project(4, 'Ancestor', 'A', [{ childProjectId: 1, kind: 'link' }]),
    project(5, 'Sub elsewhere', 'S'),
    project(6, 'Holder', 'H', [
      { childProjectId: 5, kind: 'subproject' },
      { childProjectId: 7, kind: 'link' },
    ]),
    project(7, 'Linked elsewhere', 'LE'),
    project(8, 'Free', 'F'),
  ];
  it('drops self, descendants, subprojects anywhere and ancestors; sorted by name', () => {
    expect(linkCandidates(1, projects).map((p) => p.id)).toEqual([8, 6, 7]);
  });
  it('filters by name or prefix, ignoring case', () => {
    expect(filterLinkCandidates(linkCandidates(1, projects), 'le').map((p) => p.id)).toEqual([7]);
    expect(filterLinkCandidates(linkCandidates(1, projects), 'HOL').map((p) => p.id)).toEqual([6]);
  });
});

describe('recent remote servers', () => {
  const server = (n: number, path = '/p') => ({ sshHost: `host${n}`, serverPort: 8790, remotePath: path });
  it('loads at most five valid entries; ports stored as text and missing paths are dropped', () => {
    stored.set(REMOTE_SERVERS_KEY, JSON.stringify([{ sshHost: 'a', serverPort: '8790', remotePath: '/x' }, { sshHost: 'b', serverPort: 1 }, ...[1, 2, 3, 4, 5, 6].map((n) => server(n))]));
    expect(loadRecentRemoteServers().map((s) => s.sshHost)).toEqual(['host1', 'host2', 'host3', 'host4', 'host5']);
    stored.set(REMOTE_SERVERS_KEY, '{"sshHost":"a"}');
    expect(loadRecentRemoteServers()).toEqual([]);
    failing = true;
    expect(loadRecentRemoteServers()).toEqual([]);
    expect(rememberRemoteServer(server(1))).toEqual([server(1)]);
  });
  it('remembering moves a known server to the head; another path is another server', () => {
    for (const n of [1, 2, 3]) rememberRemoteServer(server(n));
    expect(rememberRemoteServer(server(1)).map((s) => s.sshHost)).toEqual(['host1', 'host3', 'host2']);
    expect(rememberRemoteServer(server(2, '/q'))).toHaveLength(4);
  });
  it.each([
    { port: '8790', want: 8790 },
    { port: '8790.5', want: null },
    { port: '0', want: null },
    { port: '-1', want: null },
    { port: '', want: null },
    { port: '70000', want: 70000 },
  ])('port $port', ({ port, want }) => {
    const found = remoteFormServer({ sshHost: ' wsl ', serverPort: port, remotePath: ' /home/me/p ' });
    expect(found?.serverPort ?? null).toBe(want);
    if (found) expect(found.sshHost).toBe(' wsl ');
  });
  it('the form starts from the newest server, else the default port', () => {
    expect(initialRemoteForm([])).toEqual({ sshHost: '', serverPort: '8790', remotePath: '' });
    expect(initialRemoteForm([server(3)])).toEqual({ sshHost: 'host3', serverPort: '8790', remotePath: '/p' });
  });
});

describe('project actions', () => {
  const action = (title: string, fileName: string) => ({ ...{ fileName, title, path: null, description: '', icon: null, runtime: 'shell', arguments: [], validationError: null, iconConfigured: false } });
  it('search matches title or file name in lower case', () => {
    const actions = [action('Deploy', 'ship.sh'), action('Build', 'deploy-build.sh'), action('Lint', 'lint.py')];
    expect(filterActions(actions, ' DEPLOY ').map((a) => a.title)).toEqual(['Deploy', 'Build']);
  });

  const args: ProjectActionArgument[] = [
    { name: 'env', kind: 'choice', required: true, label: 'Env', choices: ['prod', 'dev'] },
    { name: 'force', kind: 'boolean', required: false, label: 'Force', choices: [] },
    { name: 'note', kind: 'string', required: false, label: 'Note', choices: [] },
    { name: 'tag', kind: 'string', required: false, label: 'Tag', choices: [] },
  ];
  it('run values: booleans always, touched fields only; a required choice blocks until set', () => {
    const values = initialActionValues(args);
    expect(actionValuesValid(args, values)).toBe(false);
    const touched = { ...values, env: 'prod', note: '  ' };
    expect(actionValuesValid(args, touched)).toBe(true);
    expect(actionValuesValid(args, { ...touched, env: ' ' })).toBe(false);
    expect(actionArguments(touched)).toEqual({ force: false, env: 'prod', note: '  ' });
  });

  it('the create-action prompt names the project, else stands in for it', () => {
    const p = { ...sample.projects[0]!, name: 'Shop', actionsDirectory: 'scripts', workingDirectory: '/home/me/p/shop' };
    expect(buildCreateActionPrompt(p).split('\n')).toEqual([
      '# Project action task',
      '',
      'Create or update a Kestrovan project action for Shop.',
      '',
      'Action files live under `scripts` relative to:',
      '',
      '```text',
      '/home/me/p/shop',
      '```',
      '',
      'Use a single `.sh` or `.py` file with metadata comments at the top: `title`, `description`, `icon`, and one `arg` line per argument.',
    ]);
    const none = buildCreateActionPrompt(null);
    expect(none).toContain('for this project.');
    expect(none).toContain('under `actions` relative');
    expect(none).toContain('\n<project-working-directory>\n');
  });
});
