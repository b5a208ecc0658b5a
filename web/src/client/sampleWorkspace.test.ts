import { describe, expect, it } from 'vitest';
import { builtinProjectActions } from './builtinActions';
import {
  MAX_PREVIEW_GENERATED_TODOS,
  generatedTodoCount,
  previewActionsDirectory,
  previewSettings,
  previewSnapshot,
} from './sampleWorkspace';

describe('generated preview tasks', () => {
  const counts: Array<[string | null, number]> = [
    [null, 0],
    ['3', 3],
    ['0', 0],
    ['50000', MAX_PREVIEW_GENERATED_TODOS],
    ['99999999999999999999', MAX_PREVIEW_GENERATED_TODOS],
    ['abc', 0],
    ['-5', 0],
    ['2.5', 0],
    [' 4', 0],
  ];
  for (const [stored, want] of counts) {
    it(`${JSON.stringify(stored)} asks for ${want}`, () => expect(generatedTodoCount(stored)).toBe(want));
  }

  it('appends the generated tasks after the sample ones', () => {
    const snapshot = previewSnapshot('3');
    expect(snapshot.todos).toHaveLength(12);
    const last = snapshot.todos[11]!;
    expect(last).toMatchObject({
      id: 10_002,
      displayId: 'T-10002',
      title: 'Generated preview task 3',
      position: 102,
      state: 'To Do',
      priority: 'Medium',
      tags: ['Preview'],
      deadline: null,
      ownTimeSeconds: 0,
    });
    // Built by hand for speed, they still carry every field of a task record.
    expect(Object.keys(last).sort()).toEqual(Object.keys(snapshot.todos[0]!).sort());
  });
});

describe('sample workspace', () => {
  it('is a fresh copy on every read', () => {
    const first = previewSnapshot(null);
    first.todos[0]!.title = 'changed';
    first.projects[0]!.subprojects.push({ childProjectId: 2, kind: 'link' });
    const second = previewSnapshot(null);
    expect(second.todos[0]!.title).toBe('Wire up MCP server');
    expect(second.projects[0]!.subprojects).toEqual([]);
  });

  it('selects the review task of the sample project', () => {
    const snapshot = previewSnapshot(null);
    expect(snapshot.projects.map((p) => p.name)).toEqual(['quorsel']);
    const selected = snapshot.todos.find((todo) => todo.id === snapshot.selectedTodoId);
    expect(selected).toMatchObject({ displayId: 'T-128', state: 'Ready to Test' });
    expect(snapshot.todos.map((todo) => todo.displayId)).toEqual([
      'T-128', 'T-129', 'T-130', 'T-132', 'T-133', 'T-131', 'LIFE-8', 'T-103', 'T-097',
    ]);
    // As in real snapshots, `dependency` is the first of `dependencies`.
    for (const todo of snapshot.todos) {
      expect(todo.dependency).toEqual(todo.dependencies[0] ?? null);
    }
  });

  it('has the 25 settings with a 19-character placeholder token', () => {
    const settings = previewSettings();
    expect(Object.keys(settings)).toHaveLength(25);
    expect(settings.mcpToken).toMatch(/^[a-z-]{19}$/);
  });
});

describe('preview backend', () => {
  const directories: Array<[string, string, string]> = [
    ['~/p/quorsel', '.kestrovan/actions', '/home/preview/p/quorsel/.kestrovan/actions'],
    ['/srv/app/', '', '/srv/app/actions'],
    ['/srv/app', '  /opt/actions ', '/opt/actions'],
    ['relative/dir', 'scripts', 'relative/dir/scripts'],
  ];
  for (const [workingDirectory, actionsDirectory, want] of directories) {
    it(`resolves ${actionsDirectory || '(empty)'} under ${workingDirectory}`, () => {
      expect(previewActionsDirectory({ workingDirectory, actionsDirectory })).toEqual({ exists: false, path: want });
    });
  }

  it('offers only the built-in action, flagged without a folder', () => {
    const [withFolder] = builtinProjectActions({ workingDirectory: '~/p/q' });
    expect(withFolder).toMatchObject({ fileName: 'kestrovan:open-folder', title: 'Open Folder', runtime: 'native', validationError: null });
    expect(builtinProjectActions({ workingDirectory: '  ' })[0]!.validationError).toBe('Project working directory is missing.');
    expect(builtinProjectActions(null)).toHaveLength(1);
  });
});
