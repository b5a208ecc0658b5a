import { describe, expect, it } from 'vitest';
import { USER_DISPLAY_NAME } from '../client/actor';
import type { AppSnapshot, TodoSummary } from '../client/records';
import { previewSnapshot } from '../client/sampleWorkspace';
import * as t from './snapshotTransforms';

const NOW = '2026-06-21T08:00:00.000Z';

function sample(): AppSnapshot {
  return previewSnapshot(null);
}

function deepFreeze<T>(value: T): T {
  if (typeof value === 'object' && value !== null) {
    for (const inner of Object.values(value)) deepFreeze(inner);
    Object.freeze(value);
  }
  return value;
}

function todoOf(snapshot: AppSnapshot, id: number): TodoSummary {
  const todo = snapshot.todos.find((candidate) => candidate.id === id);
  if (!todo) throw new Error(`no task ${id}`);
  return todo;
}

// Every transform applied to a frozen sample: none may write to its input.
const everyTransform: Array<[string, (s: AppSnapshot) => AppSnapshot]> = [
  ['withTodoState', (s) => t.withTodoState(s, 128, 'Blocked', NOW)],
  ['withAcceptedDone', (s) => t.withAcceptedDone(s, 128, NOW)],
  ['withRequestedChanges', (s) => t.withRequestedChanges(s, 128, NOW)],
  ['withTodoPriority', (s) => t.withTodoPriority(s, 128, 'Low', NOW)],
  ['withTodoContextProject', (s) => t.withTodoContextProject(s, 128, 1, NOW)],
  ['withTodoStarred', (s) => t.withTodoStarred(s, 128, true, NOW)],
  ['withTodoTitle', (s) => t.withTodoTitle(s, 128, 'New', NOW)],
  ['withTodoDeadline', (s) => t.withTodoDeadline(s, 128, NOW, NOW)],
  ['withTodoTags', (s) => t.withTodoTags(s, 128, ['x'], NOW)],
  ['withTodoDescription', (s) => t.withTodoDescription(s, 128, 'd', NOW)],
  ['withTodoJournal', (s) => t.withTodoJournal(s, 128, 'j', NOW)],
  ['withTodoArtifact', (s) => t.withTodoArtifact(s, 128, 'a', NOW)],
  ['withPanelVisibility', (s) => t.withPanelVisibility(s, 128, { descriptionPanelHidden: true, executionPanelHidden: true })],
  ['withTocVisibility', (s) => t.withTocVisibility(s, 128, { artifactTocHidden: false, descriptionTocHidden: false })],
  ['withPromptCopied', (s) => t.withPromptCopied(s, 128, NOW)],
  ['withMessagesRead', (s) => t.withMessagesRead(s, 128)],
  ['withRunningTimer', (s) => t.withRunningTimer(s, 133)],
  ['withoutRunningTimer', (s) => t.withoutRunningTimer(s)],
  ['withExecutionTerminal', (s) => t.withExecutionTerminal(s, { todoId: 128, ptyId: 5, label: 'Terminal', kind: 'terminal', state: 'running', exitCode: null })],
  ['withDependency', (s) => t.withDependency(s, 128, 133, NOW)],
  ['withoutDependency', (s) => t.withoutDependency(s, 128, 104, NOW)],
  ['withManualTimeLog', (s) => t.withManualTimeLog(s, 133, 60, NOW)],
  ['withTimeLogDuration', (s) => t.withTimeLogDuration(s, 2, 60, NOW)],
  ['withoutTimeLog', (s) => t.withoutTimeLog(s, 2, NOW)],
  ['withProjectNotes', (s) => t.withProjectNotes(s, 1, 'n')],
  ['withProjectPromptSettings', (s) => t.withProjectPromptSettings(s, { projectId: 1, aiTaskDescriptionMode: 'none', aiDefaultIncludeProjectNotes: true })],
  ['withNewProject', (s) => t.withNewProject(s, { name: 'n', workingDirectory: '/w', displayIdPrefix: 'N', parentProjectId: 1 })],
  ['withNewTodo', (s) => t.withNewTodo(s, { projectId: 1, title: 'x', parentId: 128, position: 0 }, NOW)],
  ['withoutTodo', (s) => t.withoutTodo(s, 128)],
];

describe('every transform', () => {
  for (const [name, apply] of everyTransform) {
    it(`${name} leaves its input untouched and changes something`, () => {
      const input = deepFreeze(sample());
      const output = apply(input);
      expect(output).not.toBe(input);
      expect(input).toEqual(sample());
    });
  }
});

describe('nothing to change answers the input itself', () => {
  const cases: Array<[string, (s: AppSnapshot) => AppSnapshot]> = [
    ['state of a missing task', (s) => t.withTodoState(s, 999, 'Done', NOW)],
    ['accepting a missing task adds no message', (s) => t.withAcceptedDone(s, 999, NOW)],
    ['blank title', (s) => t.withTodoTitle(s, 128, '   ', NOW)],
    ['zero manual time', (s) => t.withManualTimeLog(s, 128, 0, NOW)],
    ['negative log duration', (s) => t.withTimeLogDuration(s, 2, -5, NOW)],
    ['duration of a running log', (s) => t.withTimeLogDuration(s, 1, 100, NOW)],
    ['missing time log', (s) => t.withoutTimeLog(s, 77, NOW)],
    ['dependency on a missing task', (s) => t.withDependency(s, 128, 999, NOW)],
    ['dependency already there', (s) => t.withDependency(s, 128, 104, NOW)],
    ['dependency on itself', (s) => t.withDependency(s, 133, 133, NOW)],
    ['removing an absent dependency', (s) => t.withoutDependency(s, 133, 104, NOW)],
    ['messages already read', (s) => t.withMessagesRead(s, 133)],
    ['timer on a missing task', (s) => t.withRunningTimer(s, 999)],
    ['terminal already listed', (s) => t.withExecutionTerminal(s, s.executionTerminals[0]!)],
    ['removing an unknown terminal', (s) => t.withoutExecutionTerminal(s, 42)],
    ['project without a name', (s) => t.withNewProject(s, { name: ' ', workingDirectory: '/w', displayIdPrefix: 'N' })],
    ['project with a prefix of symbols only', (s) => t.withNewProject(s, { name: 'n', workingDirectory: '/w', displayIdPrefix: '-_-' })],
    ['task in a missing project', (s) => t.withNewTodo(s, { projectId: 9, title: 'x' }, NOW)],
    ['task without a title', (s) => t.withNewTodo(s, { projectId: 1, title: '  ' }, NOW)],
    ['deleting a missing task', (s) => t.withoutTodo(s, 999)],
    ['notes of a missing project', (s) => t.withProjectNotes(s, 9, 'x')],
  ];
  for (const [name, apply] of cases) {
    it(name, () => {
      const input = t.withExecutionTerminal(sample(), { todoId: 128, ptyId: 3, label: 'T', kind: 'terminal', state: 'running', exitCode: null });
      expect(apply(input)).toBe(input);
    });
  }
});

describe('field changes', () => {
  it('touches the changed task only: not stale, updated now', () => {
    const out = t.withTodoPriority(sample(), 103, 'Urgent', NOW);
    expect(todoOf(out, 103)).toMatchObject({ priority: 'Urgent', stale: false, updatedAt: NOW });
    expect(todoOf(out, 128).updatedAt).toBe(todoOf(sample(), 128).updatedAt);
  });

  it('review answers add a local message', () => {
    const out = t.withAcceptedDone(sample(), 128, NOW);
    expect(todoOf(out, 128).state).toBe('Done');
    expect(out.messages.at(-1)).toEqual({
      id: 'local-128-20260621T080000000Z',
      todoId: 128,
      actorName: USER_DISPLAY_NAME,
      actorType: 'human',
      body: 'Accepted as done.',
      conversationId: null,
      createdLabel: 'just now',
      delivery: 'Recorded locally',
      link: null,
      unread: null,
    });
    const changes = t.withRequestedChanges(sample(), 128, NOW);
    expect(todoOf(changes, 128).state).toBe('Delegated');
    expect(changes.messages.at(-1)?.body).toBe('Requested changes.');
  });

  const tagCases: Array<[string[], string[]]> = [
    [[' AI ', 'ai', '', 'Backend'], ['ai', 'Backend']],
    [['zeta', 'Alpha', 'beta'], ['Alpha', 'beta', 'zeta']],
    [['   '], []],
  ];
  for (const [tags, want] of tagCases) {
    it(`tags ${JSON.stringify(tags)} become ${JSON.stringify(want)}`, () => {
      expect(todoOf(t.withTodoTags(sample(), 133, tags, NOW), 133).tags).toEqual(want);
    });
  }

  it('titles are trimmed and context projects set both fields', () => {
    expect(todoOf(t.withTodoTitle(sample(), 133, '  Ship it  ', NOW), 133).title).toBe('Ship it');
    const cleared = t.withTodoContextProject(t.withTodoContextProject(sample(), 133, 4, NOW), 133, null, NOW);
    expect(todoOf(cleared, 133)).toMatchObject({ contextProjectId: null, effectiveContextProjectId: null });
  });

  it('visibility flags change without touching the task', () => {
    const out = t.withTocVisibility(sample(), 128, { artifactTocHidden: false, descriptionTocHidden: true });
    expect(todoOf(out, 128)).toMatchObject({ artifactTocHidden: false, descriptionTocHidden: true, updatedAt: todoOf(sample(), 128).updatedAt });
  });

  it('prompt copies are recorded as a local event in front of the history', () => {
    const out = t.withPromptCopied(sample(), 128, NOW);
    const events = todoOf(out, 128).events;
    expect(events).toHaveLength(2);
    expect(events[0]).toEqual({
      id: 'local-prompt_copied-128-2',
      eventType: 'prompt_copied',
      actorType: 'human',
      actorName: USER_DISPLAY_NAME,
      before: {},
      after: {},
      message: null,
      link: null,
      createdAt: NOW,
    });
  });

  it('marks only the unread messages of the task as read', () => {
    const out = t.withMessagesRead(sample(), 128);
    expect(out.messages.map((m) => m.unread)).toEqual([false, null]);
  });
});

describe('timer and terminals', () => {
  it('starts and stops the shown timer', () => {
    const running = t.withRunningTimer(sample(), 8);
    expect(running.runningTimer).toEqual({ todoId: 8, projectId: 1, displayId: 'LIFE-8', title: 'Draft deadline UI states', elapsedSeconds: 0 });
    expect(t.withoutRunningTimer(running).runningTimer).toBeNull();
  });

  it('adds a terminal once and removes it by pty id', () => {
    const terminal = { todoId: 128, ptyId: 5, label: 'Terminal', kind: 'terminal', state: 'running', exitCode: null };
    const added = t.withExecutionTerminal(t.withExecutionTerminal(sample(), terminal), { ...terminal, label: 'again' });
    expect(added.executionTerminals).toEqual([terminal]);
    expect(t.withoutExecutionTerminal(added, 5).executionTerminals).toEqual([]);
  });
});

describe('dependencies', () => {
  it('adds the other task sorted by display id and points dependency at the first', () => {
    const out = t.withDependency(sample(), 128, 97, NOW);
    const todo = todoOf(out, 128);
    expect(todo.dependencies.map((d) => d.displayId)).toEqual(['T-097', 'T-104']);
    expect(todo.dependency).toEqual({ id: 97, displayId: 'T-097', title: 'Set up SQLite migrations', state: 'Done' });
    expect(todo.events[0]?.eventType).toBe('dependency_added');
  });

  it('removing the last dependency clears dependency', () => {
    const todo = todoOf(t.withoutDependency(sample(), 128, 104, NOW), 128);
    expect(todo).toMatchObject({ dependencies: [], dependency: null, stale: false });
    expect(todo.events[0]?.eventType).toBe('dependency_removed');
  });
});

describe('time logs', () => {
  it('a manual log gets the next id, ends now and adds to both totals', () => {
    const out = t.withManualTimeLog(sample(), 103, 1800, NOW);
    const todo = todoOf(out, 103);
    expect(todo.timeLogs[0]).toEqual({
      id: 3,
      startedAt: '2026-06-21T07:30:00.000Z',
      endedAt: NOW,
      durationSeconds: 1800,
      source: 'manual',
      running: false,
    });
    expect(todo).toMatchObject({ ownTimeSeconds: 1800, rolledUpTimeSeconds: 1800, stale: false });
    expect(todo.events[0]?.eventType).toBe('time_log_added');
  });

  it('a new duration moves both totals by the difference', () => {
    const todo = todoOf(t.withTimeLogDuration(sample(), 2, 710, NOW), 8);
    expect(todo.timeLogs[0]?.durationSeconds).toBe(710);
    expect(todo).toMatchObject({ ownTimeSeconds: 710, rolledUpTimeSeconds: 710 });
    expect(todo.events[0]?.eventType).toBe('time_log_updated');
  });

  it('deleting a log subtracts it without going below zero', () => {
    const base = sample();
    const skewed: AppSnapshot = {
      ...base,
      todos: base.todos.map((todo) => (todo.id === 8 ? { ...todo, ownTimeSeconds: 100, rolledUpTimeSeconds: 5000 } : todo)),
    };
    const todo = todoOf(t.withoutTimeLog(skewed, 2, NOW), 8);
    expect(todo).toMatchObject({ timeLogs: [], ownTimeSeconds: 0, rolledUpTimeSeconds: 2290 });
    expect(todo.events[0]?.eventType).toBe('time_log_deleted');
  });
});

describe('projects', () => {
  it('project settings change their fields, inheritParent only when given', () => {
    const input = {
      projectId: 1,
      name: 'renamed',
      client: 'ACME',
      workingDirectory: '/w',
      displayIdPrefix: 'R',
      actionsDirectory: 'acts',
      projectFolderOpenApp: 'code',
      mainBranch: 'trunk',
      terminalWslEnabled: true,
    };
    const out = t.withProjectSettings(sample(), input);
    const { projectId, ...fields } = input;
    expect(out.projects[0]).toMatchObject({ ...fields, id: projectId, inheritParent: false, notesMarkdown: sample().projects[0]!.notesMarkdown });
    expect(t.withProjectSettings(sample(), { ...input, inheritParent: true }).projects[0]!.inheritParent).toBe(true);
  });

  it('a new project is appended, linked under its parent and selected', () => {
    const out = t.withNewProject(sample(), {
      name: '  Side ',
      workingDirectory: ' ~/p/side ',
      displayIdPrefix: ' si-de! ',
      parentProjectId: 1,
      inheritParent: true,
    });
    expect(out.projects.map((p) => p.id)).toEqual([1, 2]);
    expect(out.projects[1]).toMatchObject({
      id: 2,
      name: 'Side',
      workingDirectory: '~/p/side',
      displayIdPrefix: 'SIDE',
      status: 'Active',
      actionsDirectory: 'actions',
      projectFolderOpenApp: 'cursor',
      mainBranch: 'main',
      aiTaskDescriptionMode: 'task',
      inheritParent: true,
      activeTodoCount: 0,
      subprojects: [],
    });
    expect(out.projects[0]!.subprojects).toEqual([{ childProjectId: 2, kind: 'subproject' }]);
    expect(out).toMatchObject({ selectedProjectId: 2, selectedTodoId: 0, todos: [], messages: [], sessions: [] });
  });
});

describe('new tasks', () => {
  it('numbers after the largest sequence of any display id in the project', () => {
    const base = sample();
    const snapshot: AppSnapshot = {
      ...base,
      todos: [
        { ...todoOf(base, 128), id: 1, displayId: 'T-7', parentId: null },
        { ...todoOf(base, 8), id: 2, displayId: 'LIFE-8', parentId: null },
        { ...todoOf(base, 133), id: 3, displayId: 'T-x', parentId: null },
      ],
    };
    const out = t.withNewTodo(snapshot, { projectId: 1, title: 'Next' }, NOW);
    expect(todoOf(out, 4)).toMatchObject({ displayId: 'T-9', position: 3, state: 'To Do', priority: 'None' });
  });

  it('inserts under a parent at the position, moving later siblings and the parent subtask list', () => {
    const out = t.withNewTodo(sample(), { projectId: 1, title: ' Child ', parentId: 128, position: 1, descriptionMarkdown: 'md' }, NOW);
    const created = todoOf(out, 134);
    expect(created).toMatchObject({
      displayId: 'T-134',
      parentId: 128,
      position: 1,
      title: 'Child',
      descriptionMarkdown: 'md',
      activeWorkingDirectory: '~/p/quorsel',
      descriptionTocHidden: true,
      artifactTocHidden: true,
      createdAt: NOW,
      updatedAt: NOW,
    });
    // Siblings at or after the position move down; top-level tasks are another sibling group.
    expect([129, 130, 132].map((id) => todoOf(out, id).position)).toEqual([2, 3, 4]);
    expect(todoOf(out, 133).position).toBe(4);
    const parent = todoOf(out, 128);
    expect(parent.subtasks.map((s) => s.displayId)).toEqual(['T-129', 'T-134', 'T-130', 'T-132']);
    expect(parent.updatedAt).toBe(NOW);
    expect(out.projects[0]!.activeTodoCount).toBe(20);
    expect(out).toMatchObject({ selectedProjectId: 1, selectedTodoId: 134 });
  });

  const positions: Array<[number | undefined, number]> = [
    [undefined, 6],
    [-3, 0],
    [99, 6],
  ];
  for (const [position, want] of positions) {
    it(`position ${position} among six top-level tasks lands at ${want}`, () => {
      const out = t.withNewTodo(sample(), { projectId: 1, title: 'x', ...(position === undefined ? {} : { position }) }, NOW);
      expect(todoOf(out, 134).position).toBe(want);
    });
  }

  it('uses T as the prefix of a project without one', () => {
    const base = sample();
    const snapshot: AppSnapshot = { ...base, projects: [{ ...base.projects[0]!, displayIdPrefix: '' }], todos: [] };
    expect(todoOf(t.withNewTodo(snapshot, { projectId: 1, title: 'x' }, NOW), 1).displayId).toBe('T-1');
  });
});

describe('deleting tasks', () => {
  it('selects the first remaining task of the same project and lowers the active count', () => {
    const out = t.withoutTodo(sample(), 128);
    expect(out.todos.some((todo) => todo.id === 128)).toBe(false);
    expect(out.selectedTodoId).toBe(129);
    expect(out.projects[0]!.activeTodoCount).toBe(18);
    // Its subtasks stay until the real answer arrives.
    expect(todoOf(out, 130).parentId).toBe(128);
  });

  it('a finished task was never counted as active', () => {
    expect(t.withoutTodo(sample(), 97).projects[0]!.activeTodoCount).toBe(19);
  });

  it('falls back to the first task of any project, then to none', () => {
    const base = sample();
    const twoProjects: AppSnapshot = {
      ...base,
      todos: [{ ...todoOf(base, 128), projectId: 2 }, todoOf(base, 133)],
    };
    expect(t.withoutTodo(twoProjects, 133).selectedTodoId).toBe(128);
    expect(t.withoutTodo({ ...base, todos: [todoOf(base, 133)] }, 133).selectedTodoId).toBe(0);
  });
});
