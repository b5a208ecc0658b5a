import { describe, expect, it } from 'vitest';
import { previewSnapshot } from '../client/sampleWorkspace';
import { agentPromptFor, buildAgentPrompt, imageReferences, type AgentPromptInput, type PromptTodo } from './agentPrompt';

function task(id: number, overrides: Partial<PromptTodo> = {}): PromptTodo {
  return {
    id,
    parentId: null,
    displayId: `T-${id}`,
    title: `Task ${id}`,
    state: 'To Do',
    descriptionMarkdown: '',
    artifactMarkdown: '',
    artifactMarkdownPath: '',
    activeWorkingDirectory: '',
    dependencies: [],
    dependency: null,
    ...overrides,
  };
}

const PROJECT = { name: 'Harbor', workingDirectory: '/home/ana/harbor', notesMarkdown: '  Use pnpm.  ' };

function input(overrides: Partial<AgentPromptInput> = {}): AgentPromptInput {
  const todo = overrides.todo ?? task(7);
  return {
    todo,
    todos: [todo],
    project: PROJECT,
    contextProject: null,
    taskDescriptionMode: 'task',
    includeProjectNotes: false,
    messages: [],
    appSettings: { appContextMarkdown: '', mcpPort: 8765 },
    binaryPath: '/usr/bin/kestrovan',
    ...overrides,
  };
}

const FIXED_BLOCK = `Required Kestrovan updates:
- CRITICAL, NON-NEGOTIABLE, EVERY TURN: whenever you are actively working, T-7 MUST be Delegated, and the instant you finish replying it MUST be in Review — Ready to Test or Needs Feedback. Never end a reply with T-7 left in To Do, Doing, or Delegated. Every single time the user messages you about this task: FIRST set T-7 to Delegated, do the work, then set it to Ready to Test or Needs Feedback before you finish. No exceptions.
- When you are tasked something, aside from this initial prompt, and you start working, FIRST set T-7 to Delegated.
- If you are resuming this task from Ready to Test or Needs Feedback because the user sent follow-up or requested changes, FIRST set T-7 to Delegated before doing any new work.
- When you finish any work pass, immediately move T-7 back to Review: set it to Ready to Test if the user can test the result, or Needs Feedback if you need user input.
- When you set T-7 to Ready to Test, explain what changed.
- Whenever you ask the user a question or need input — including a clarifying question before you start — FIRST set T-7 to Needs Feedback, then ask your specific question, so the user is alerted to respond.
- If blocked by an external dependency, set T-7 to Blocked and explain why.
- Read the task artifacts before the task description/context; use them as the durable summary of what is going on before you start making changes.
- Start working on this task now without waiting for further input. Briefly note whether you were passed the project note and (task description or all parents' task descriptions), then proceed.

Use the kestrovan CLI for updates. Run these commands from a shell:
- Set state (optionally with a message): "/usr/bin/kestrovan" state "Ready to Test" -m "what changed" --todo T-7 --port 8765
- Leave a message (optionally also set state with -s): "/usr/bin/kestrovan" message "your note" --todo T-7 --port 8765
- Read this task and its messages: "/usr/bin/kestrovan" get --todo T-7 --port 8765
- If Codex or Claude shows a native conversation/session id, include it on state/message calls: --conversation-id <id>.
- When Kestrovan started this session, --todo/--port/--token default from the KESTROVAN_* environment variables, so you can omit them.
Valid states: Icebox, To Do, Doing, Blocked, Delegated, Waiting, Ready to Test, Needs Feedback, Done, Archived.`;

describe('buildAgentPrompt golden texts', () => {
  it('a bare task in mode "task"', () => {
    expect(buildAgentPrompt(input())).toBe(`Task: T-7: Task 7
Project: Harbor
Working directory: /home/ana/harbor
Current state: To Do

${FIXED_BLOCK}

Task artifacts:
Artifact file: (not available)
Keep task artifacts updated with durable summaries, charts, graphs, images, Markdown tables, Mermaid diagrams, important links, file links, and FAQ-style answers that another LLM or the user may need later.
(No task artifacts yet.)

Task description:
(No task description provided.)`);
  });

  it('every section, with ancestry two levels deep and a context project', () => {
    const root = task(1, { descriptionMarkdown: 'Root plan ![shot](</tmp/a.png>) ![web](https://x.test/b.png)' });
    const parent = task(4, { parentId: 1, descriptionMarkdown: '' });
    const todo = task(7, {
      parentId: 4,
      state: 'Doing',
      title: 'Fix login',
      activeWorkingDirectory: '/home/ana/harbor-wt',
      artifactMarkdownPath: ' /data/T-7.md ',
      artifactMarkdown: '\n## Notes\n',
      descriptionMarkdown: '  Login breaks <IMG SRC=/tmp/a.png> <img alt="x" src=\'~/c.png\'> ![rel](img/d.png)\n',
      dependencies: [
        { id: 2, displayId: 'T-2', title: 'Schema', state: 'Done' },
        { id: 3, displayId: 'T-3', title: 'Tokens', state: 'Doing' },
      ],
      dependency: { id: 9, displayId: 'T-9', title: 'Ignored', state: 'To Do' },
    });
    const prompt = buildAgentPrompt(
      input({
        todo,
        todos: [root, parent, todo],
        contextProject: { name: 'Shared', workingDirectory: '/srv/shared', notesMarkdown: 'Shared notes\n' },
        taskDescriptionMode: 'ancestry',
        includeProjectNotes: true,
        messages: [
          { todoId: 7, actorType: 'human', actorName: 'Ana', body: 'Try again', delivery: 'Pending for next session' },
          { todoId: 7, actorType: 'human', actorName: 'Ana', body: 'Sent one', delivery: 'Sent to Codex' },
          { todoId: 7, actorType: 'agent', actorName: 'Codex', body: 'Agent', delivery: 'Pending for next session' },
          { todoId: 8, actorType: 'human', actorName: 'Ana', body: 'Other task', delivery: 'Pending for next session' },
        ],
        appSettings: { appContextMarkdown: '  Be brief.\n', mcpPort: 8765 },
      }),
    );
    expect(prompt).toBe(`Task: T-7: Fix login
Project: Harbor
Context project: Shared
Working directory: /home/ana/harbor-wt
Current state: Doing

${FIXED_BLOCK}

App-wide context:
Be brief.

Task attachments:
- /tmp/a.png
- ~/c.png

Task artifacts:
Artifact file: /data/T-7.md
Keep task artifacts updated with durable summaries, charts, graphs, images, Markdown tables, Mermaid diagrams, important links, file links, and FAQ-style answers that another LLM or the user may need later.
## Notes

Dependency warnings:
T-2 Schema (Done)
T-3 Tokens (Doing)

Project notes:
Shared notes

Pending human replies:
- Ana: Try again

Task description context:
Parent task T-1: Task 1
Root plan ![shot](</tmp/a.png>) ![web](https://x.test/b.png)

Parent task T-4: Task 4
(No task description provided.)

Current task T-7: Fix login
Login breaks <IMG SRC=/tmp/a.png> <img alt="x" src='~/c.png'> ![rel](img/d.png)`);
  });
});

describe('buildAgentPrompt sections', () => {
  const tail = (prompt: string) => prompt.slice(prompt.indexOf('Task artifacts:'));
  const cases: Array<{ name: string; input: AgentPromptInput; has: string[]; lacks: string[] }> = [
    {
      name: 'mode "none" leaves out attachments and descriptions',
      input: input({ taskDescriptionMode: 'none', todo: task(7, { descriptionMarkdown: '![a](/tmp/a.png) text' }) }),
      has: [],
      lacks: ['Task attachments:', 'Task description', '/tmp/a.png'],
    },
    {
      name: 'ancestry for a root task uses the single-task form',
      input: input({ taskDescriptionMode: 'ancestry', todo: task(7, { descriptionMarkdown: 'Root' }) }),
      has: ['\n\nTask description:\nRoot'],
      lacks: ['Task description context:'],
    },
    {
      name: 'a single dependency from the old field',
      input: input({ todo: task(7, { dependency: { id: 2, displayId: 'T-2', title: 'Schema', state: 'Done' } }) }),
      has: ['\n\nDependency warning:\nT-2 Schema (Done)\n'],
      lacks: ['Dependency warnings:'],
    },
    {
      name: 'notes of the project when on and not blank',
      input: input({ includeProjectNotes: true }),
      has: ['\n\nProject notes:\nUse pnpm.\n'],
      lacks: [],
    },
    {
      name: 'no notes when the option is off',
      input: input({ includeProjectNotes: false }),
      has: [],
      lacks: ['Project notes:'],
    },
    {
      name: 'blank notes of the context project are not replaced by the project notes',
      input: input({ includeProjectNotes: true, contextProject: { name: 'C', workingDirectory: '/c', notesMarkdown: '  ' } }),
      has: ['Working directory: /c\n'],
      lacks: ['Project notes:'],
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const prompt = buildAgentPrompt(c.input);
      for (const text of c.has) expect(prompt).toContain(text);
      for (const text of c.lacks) expect(prompt).not.toContain(text);
      expect(prompt.endsWith('\n')).toBe(false);
    });
  }

  it('a parent cycle ends the walk', () => {
    const a = task(1, { parentId: 7, descriptionMarkdown: 'A' });
    const todo = task(7, { parentId: 1, descriptionMarkdown: 'Me' });
    const prompt = buildAgentPrompt(input({ todo, todos: [a, todo], taskDescriptionMode: 'ancestry' }));
    expect(tail(prompt)).toContain('Task description context:\nParent task T-1: Task 1\nA\n\nCurrent task T-7: Task 7\nMe');
  });
});

describe('imageReferences', () => {
  const cases: Array<[string, string[]]> = [
    ['![a](/tmp/a.png)', ['/tmp/a.png']],
    ['![a]( < ~/b c.png > )', ['~/b c.png']],
    ['![a](C:\\img\\x.png) ![b](d:/y.png)', ['C:\\img\\x.png', 'd:/y.png']],
    ['![a](file:///tmp/f.png)', ['file:///tmp/f.png']],
    ['![a](https://x.test/a.png) ![b](rel.png) ![c](//host/share.png)', ['//host/share.png']],
    ['<img src="/a.png"> <Img Src=\'/b.png\'> <img data-x=1 src=/c.png>', ['/a.png', '/b.png', '/c.png']],
    ['<img src="/h.png"> then ![m](/m.png)', ['/m.png', '/h.png']],
  ];
  for (const [markdown, want] of cases) it(markdown, () => expect(imageReferences(markdown)).toEqual(want));
});

describe('agentPromptFor', () => {
  const snapshot = previewSnapshot(null);
  const todo = { ...snapshot.todos.find((entry) => entry.id === 131)!, effectiveContextProjectId: null };
  const own = snapshot.projects.find((project) => project.id === todo.projectId)!;
  const settings = { appContextMarkdown: '', mcpPort: 4242 };

  it('uses the shown project, else the task own project, and its prompt settings', () => {
    const shown = { ...own, id: 99, name: 'Shown parent', aiTaskDescriptionMode: 'none' };
    const viaShown = agentPromptFor(todo, shown, own, snapshot, settings);
    expect(viaShown).toContain('\nProject: Shown parent\n');
    expect(viaShown).not.toContain('Task description');
    const viaOwn = agentPromptFor(todo, null, { ...own, aiTaskDescriptionMode: 'task' }, snapshot, settings);
    expect(viaOwn).toContain(`\nProject: ${own.name}\n`);
    expect(viaOwn).toContain('\nTask description:\n');
    expect(viaOwn).toContain('--port 4242');
  });

  it('names the effective context project and takes its working directory', () => {
    const context = { ...own, id: 77, name: 'Shared libs', workingDirectory: '/srv/libs' };
    const withContext = { ...snapshot, projects: [...snapshot.projects, context] };
    const prompt = agentPromptFor({ ...todo, effectiveContextProjectId: 77, activeWorkingDirectory: '' }, null, own, withContext, settings);
    expect(prompt).toContain('\nContext project: Shared libs\nWorking directory: /srv/libs\n');
  });
});
