import { afterEach, describe, expect, it } from 'vitest';
import { installBridge } from '../bridge';
import { previewSettings, previewSnapshot } from './sampleWorkspace';
import { fakeBridge } from '../testing/fakeBridge';
import { USER_DISPLAY_NAME } from './actor';
import * as commands from './commands';

afterEach(() => installBridge(null));

describe('records sent', () => {
  const cases: Array<{ run: () => Promise<unknown>; command: string; args: unknown }> = [
    {
      run: () => commands.updateTodoState({ todoId: 1, state: 'Blocked' }),
      command: 'update_todo_state',
      args: { input: { todoId: 1, state: 'Blocked', actorName: USER_DISPLAY_NAME } },
    },
    {
      run: () => commands.updateTodoState({ todoId: 1, state: 'Done', message: 'ok', conversationId: 'c-1' }),
      command: 'update_todo_state',
      // An accepted review is sent without an actor.
      args: { input: { todoId: 1, state: 'Done', message: 'ok', conversationId: 'c-1' } },
    },
    {
      run: () => commands.updateTodoDeadline({ todoId: 2, deadline: null }),
      command: 'update_todo_deadline',
      args: { input: { todoId: 2, deadline: null, actorName: USER_DISPLAY_NAME } },
    },
    {
      run: () => commands.createTodo({ projectId: 1, title: 'x', parentId: undefined, position: 0 }),
      command: 'create_todo',
      args: { input: { projectId: 1, title: 'x', position: 0 } },
    },
    {
      run: () => commands.startExecutionTerminal({ todoId: 3, kind: 'terminal' }),
      command: 'start_execution_terminal',
      args: { input: { todoId: 3, kind: 'terminal' } },
    },
    {
      run: () => commands.stopTimer(),
      command: 'stop_timer',
      args: undefined,
    },
    {
      run: () => commands.regenerateMcpToken(),
      command: 'regenerate_mcp_token',
      args: undefined,
    },
    {
      run: () => commands.setMarkdownTocWidth({ target: 'artifact', width: 200 }),
      command: 'set_markdown_toc_width',
      args: { input: { target: 'artifact', width: 200 } },
    },
  ];
  for (const c of cases) {
    it(`${c.command} ${JSON.stringify(c.args)}`, async () => {
      const bridge = fakeBridge({ isDesktopShell: true, answer: () => null });
      installBridge(bridge);
      await c.run();
      expect(bridge.sent).toStrictEqual([{ command: c.command, args: c.args }]);
    });
  }
});

describe('read fallbacks', () => {
  const fallbacks: Array<{ name: string; run: () => Promise<unknown>; preview: unknown }> = [
    { name: 'app_snapshot', run: () => commands.appSnapshot(), preview: previewSnapshot(null) },
    { name: 'app_settings', run: () => commands.appSettings(), preview: previewSettings() },
    {
      name: 'get_working_directory',
      run: () => commands.getWorkingDirectory({ path: '~/p/new' }),
      preview: { exists: true, path: '~/p/new' },
    },
    { name: 'choose_working_directory', run: () => commands.chooseWorkingDirectory({ currentPath: '~' }), preview: null },
  ];

  for (const f of fallbacks) {
    it(`${f.name} answers the preview value without the desktop`, async () => {
      installBridge(fakeBridge({ isDesktopShell: false }));
      await expect(f.run()).resolves.toEqual(f.preview);
    });

    it(`${f.name} passes the failure on inside the desktop`, async () => {
      installBridge(fakeBridge({ isDesktopShell: true, answer: () => Promise.reject(new Error('database is locked')) }));
      await expect(f.run()).rejects.toThrow('database is locked');
    });
  }

  it('other commands fail in the preview', async () => {
    installBridge(fakeBridge({ isDesktopShell: false }));
    await expect(commands.listProjectActions({ projectId: 1 })).rejects.toThrow();
  });
});

it('an empty slowdown record list sends nothing', async () => {
  const bridge = fakeBridge({ isDesktopShell: true, answer: () => null });
  installBridge(bridge);
  await commands.appendSlowdownProfileRecords({ records: [] });
  expect(bridge.sent).toEqual([]);
  await commands.appendSlowdownProfileRecords({ records: [{ ms: 1 }] });
  expect(bridge.sent).toEqual([{ command: 'append_slowdown_profile_records', args: { input: { records: [{ ms: 1 }] } } }]);
});
