import { afterEach, describe, expect, it } from 'vitest';
import { installBridge } from '../bridge';
import { NO_DESKTOP_MESSAGE } from '../bridge/browserBridge';
import * as commands from '../client/commands';
import type { AppSettingsSummary, AppSnapshot } from '../client/records';
import { previewSettings, previewSnapshot } from '../client/sampleWorkspace';
import { localTransport, setLocalTransport } from '../client/transport';
import { fakeBridge } from '../testing/fakeBridge';
import { createPreviewTransport, installPreviewTransport, isPreviewUnavailable } from './previewTransport';

afterEach(() => {
  setLocalTransport(null);
  installBridge(null);
});

const todo = (snapshot: AppSnapshot, id: number) => snapshot.todos.find((candidate) => candidate.id === id);

function preview() {
  const transport = createPreviewTransport({ snapshot: () => previewSnapshot(null), settings: previewSettings, nowMs: () => 1700 });
  return {
    transport,
    send: (command: string, input?: object) => transport.invoke(command, input === undefined ? undefined : { input }),
  };
}

describe('what the preview answers', () => {
  // Each change answers the snapshot as the desktop's answer would show it.
  const snapshotAnswers: Array<{ command: string; input?: object; check: (snapshot: AppSnapshot) => unknown; want: unknown }> = [
    { command: 'update_todo_state', input: { todoId: 131, state: 'Blocked' }, check: (s) => todo(s, 131)?.state, want: 'Blocked' },
    {
      command: 'update_todo_state',
      input: { todoId: 131, state: 'Done', message: 'Accepted as done.' },
      check: (s) => [todo(s, 131)?.state, s.messages.at(-1)?.body, s.messages.at(-1)?.delivery],
      want: ['Done', 'Accepted as done.', 'Recorded locally'],
    },
    {
      command: 'update_todos_state',
      input: { todoIds: [131, 133], state: 'Waiting' },
      check: (s) => [todo(s, 131)?.state, todo(s, 133)?.state],
      want: ['Waiting', 'Waiting'],
    },
    { command: 'update_todo_title', input: { todoId: 128, title: '  Renamed  ' }, check: (s) => todo(s, 128)?.title, want: 'Renamed' },
    { command: 'update_todo_description', input: { todoId: 128, descriptionMarkdown: '# d' }, check: (s) => todo(s, 128)?.descriptionMarkdown, want: '# d' },
    { command: 'update_todo_journal', input: { todoId: 128, journalMarkdown: 'j' }, check: (s) => todo(s, 128)?.journalMarkdown, want: 'j' },
    { command: 'update_todo_artifact', input: { todoId: 128, artifactMarkdown: 'a' }, check: (s) => todo(s, 128)?.artifactMarkdown, want: 'a' },
    { command: 'update_todo_priority', input: { todoId: 128, priority: 'Low' }, check: (s) => todo(s, 128)?.priority, want: 'Low' },
    { command: 'set_todo_starred', input: { todoId: 128, starred: true }, check: (s) => todo(s, 128)?.starred, want: true },
    { command: 'update_todo_deadline', input: { todoId: 128, deadline: null }, check: (s) => todo(s, 128)?.deadline, want: null },
    { command: 'set_todo_tags', input: { todoId: 128, tags: ['b', ' a ', ''] }, check: (s) => todo(s, 128)?.tags, want: ['a', 'b'] },
    { command: 'update_todo_context_project', input: { todoId: 128, contextProjectId: 5 }, check: (s) => todo(s, 128)?.contextProjectId, want: 5 },
    {
      command: 'set_todo_panel_visibility',
      input: { todoId: 128, descriptionPanelHidden: true, executionPanelHidden: false },
      check: (s) => todo(s, 128)?.descriptionPanelHidden,
      want: true,
    },
    {
      command: 'set_todo_toc_visibility',
      input: { todoId: 128, descriptionTocHidden: false, artifactTocHidden: false },
      check: (s) => todo(s, 128)?.descriptionTocHidden,
      want: false,
    },
    { command: 'add_todo_dependency', input: { todoId: 128, dependsOnTodoId: 97 }, check: (s) => todo(s, 128)?.dependencies.map((d) => d.id), want: [97, 104] },
    { command: 'remove_todo_dependency', input: { todoId: 128, dependsOnTodoId: 104 }, check: (s) => todo(s, 128)?.dependencies, want: [] },
    { command: 'record_prompt_copied', input: { todoId: 128 }, check: (s) => todo(s, 128)?.events[0]?.eventType, want: 'prompt_copied' },
    {
      command: 'message_todo',
      input: { todoId: 128, message: 'Requested changes.' },
      check: (s) => [s.messages.at(-1)?.body, s.messages.at(-1)?.todoId],
      want: ['Requested changes.', 128],
    },
    { command: 'mark_todo_messages_read', input: { todoId: 128 }, check: (s) => s.messages.filter((m) => m.unread === true).length, want: 0 },
    { command: 'start_timer', input: { todoId: 129 }, check: (s) => s.runningTimer?.todoId, want: 129 },
    { command: 'stop_timer', check: (s) => s.runningTimer, want: null },
    { command: 'add_manual_time_log', input: { todoId: 129, durationSeconds: 60 }, check: (s) => todo(s, 129)?.ownTimeSeconds, want: 1260 },
    { command: 'delete_todos', input: { todoIds: [129, 130] }, check: (s) => [todo(s, 129), todo(s, 130)], want: [undefined, undefined] },
    {
      command: 'create_todo',
      input: { projectId: 1, title: 'Write release notes' },
      check: (s) => [todo(s, s.selectedTodoId)?.title, todo(s, s.selectedTodoId)?.displayId],
      want: ['Write release notes', 'T-134'],
    },
    {
      command: 'create_project',
      input: { name: 'Second', workingDirectory: '~/p/second', displayIdPrefix: 'se' },
      check: (s) => s.projects.map((p) => [p.name, p.displayIdPrefix]),
      want: [['quorsel', 'T'], ['Second', 'SE']],
    },
    { command: 'update_project_notes', input: { projectId: 1, notesMarkdown: '# n' }, check: (s) => s.projects[0]?.notesMarkdown, want: '# n' },
    {
      command: 'update_project_prompt_settings',
      input: { projectId: 1, aiTaskDescriptionMode: 'none', aiDefaultIncludeProjectNotes: true },
      check: (s) => [s.projects[0]?.aiTaskDescriptionMode, s.projects[0]?.aiDefaultIncludeProjectNotes],
      want: ['none', true],
    },
  ];

  it.each(snapshotAnswers)('$command $input', async ({ command, input, check, want }) => {
    const { send } = preview();
    expect(check((await send(command, input)) as AppSnapshot)).toEqual(want);
    // Later reads see the change: the preview keeps it for the page's life.
    expect(check((await send('app_snapshot')) as AppSnapshot)).toEqual(want);
  });

  const settingsAnswers: Array<{ command: string; input?: object; check: (settings: AppSettingsSummary) => unknown; want: unknown }> = [
    { command: 'set_task_list_width', input: { width: 420 }, check: (s) => s.taskListWidth, want: 420 },
    { command: 'set_task_detail_description_width', input: { width: 500 }, check: (s) => s.taskDetailDescriptionWidth, want: 500 },
    { command: 'set_task_details_rail_hidden', input: { hidden: true }, check: (s) => s.taskDetailsRailHidden, want: true },
    {
      command: 'set_markdown_toc_width',
      input: { target: 'artifact', width: 240 },
      check: (s) => [s.markdownArtifactTocWidth, s.markdownDescriptionTocWidth],
      want: [240, 180],
    },
    { command: 'update_app_settings', input: { ...previewSettings(), theme: 'dark', codexPath: 'cx' }, check: (s) => [s.theme, s.codexPath], want: ['dark', 'cx'] },
    { command: 'regenerate_mcp_token', check: (s) => s.mcpToken, want: 'local-1700' },
  ];

  it.each(settingsAnswers)('$command $input', async ({ command, input, check, want }) => {
    const { send } = preview();
    expect(check((await send(command, input)) as AppSettingsSummary)).toEqual(want);
    expect(check((await send('app_settings')) as AppSettingsSummary)).toEqual(want);
  });

  const reads: Array<{ command: string; input?: object; want: unknown }> = [
    { command: 'get_working_directory', input: { path: '~/p/new' }, want: { exists: true, path: '~/p/new' } },
    { command: 'choose_working_directory', input: { currentPath: '~' }, want: null },
    { command: 'list_project_github_owners', want: [] },
    { command: 'get_project_git_repository', input: { projectId: 1 }, want: null },
    { command: 'get_project_actions_directory', input: { projectId: 1 }, want: { exists: false, path: '/home/preview/p/quorsel/.kestrovan/actions' } },
    { command: 'create_project_actions_directory', input: { projectId: 1 }, want: { exists: true, path: '/home/preview/p/quorsel/.kestrovan/actions' } },
  ];

  it.each(reads)('$command $input', async ({ command, input, want }) => {
    expect(await preview().send(command, input)).toEqual(want);
  });

  it('lists only the built-in action, refused without a working folder', async () => {
    const { send } = preview();
    const listed = (await send('list_project_actions', { projectId: 1 })) as Array<{ fileName: string; validationError: string | null }>;
    expect(listed.map((a) => [a.fileName, a.validationError])).toEqual([['kestrovan:open-folder', null]]);
    const missing = (await send('list_project_actions', { projectId: 99 })) as typeof listed;
    expect(missing.map((a) => a.validationError)).toEqual(['Project working directory is missing.']);
  });

  it('starts from the snapshot it is given and answers that same object first', async () => {
    const start = previewSnapshot(null);
    const transport = createPreviewTransport({ snapshot: () => start });
    expect(await transport.invoke('app_snapshot')).toBe(start);
  });

  it.each(['start_execution_terminal', 'rename_execution_terminal', 'unlink_project', 'reorder_todo', 'pty_write'])(
    '%s is not answered: it fails as unavailable',
    async (command) => {
      const failure = await preview()
        .send(command, { ptyId: 1 })
        .catch((error: unknown) => error);
      expect(isPreviewUnavailable(failure)).toBe(true);
      expect((failure as Error).message).toBe(NO_DESKTOP_MESSAGE);
    },
  );
});

describe('installing the preview', () => {
  it('a page without the desktop answers its own commands through the command client', async () => {
    installBridge(fakeBridge({ isDesktopShell: false }));
    installPreviewTransport();
    const renamed = await commands.updateTodoTitle({ todoId: 128, title: 'From the page' });
    expect(todo(renamed, 128)?.title).toBe('From the page');
  });

  it('a page in the desktop keeps the shell as its transport', async () => {
    const bridge = fakeBridge({ isDesktopShell: true, answer: () => 'from the shell' });
    installBridge(bridge);
    installPreviewTransport();
    expect(await localTransport.invoke('app_snapshot')).toBe('from the shell');
    expect(bridge.sent.map((s) => s.command)).toEqual(['app_snapshot']);
  });
});
