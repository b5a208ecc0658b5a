import { afterEach, describe, expect, it } from 'vitest';
import { installBridge } from '../bridge';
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

describe('failures', () => {
  // The command client catches nothing, reads included: the preview answers through its own
  // transport instead (data/previewTransport.ts).
  const reads: Array<{ name: string; run: () => Promise<unknown> }> = [
    { name: 'app_snapshot', run: () => commands.appSnapshot() },
    { name: 'app_settings', run: () => commands.appSettings() },
    { name: 'get_working_directory', run: () => commands.getWorkingDirectory({ path: '~/p/new' }) },
    { name: 'choose_working_directory', run: () => commands.chooseWorkingDirectory({ currentPath: '~' }) },
    { name: 'list_project_actions', run: () => commands.listProjectActions({ projectId: 1 }) },
  ];
  for (const shell of [true, false]) {
    for (const r of reads) {
      it(`${r.name} passes the failure on ${shell ? 'inside' : 'outside'} the desktop`, async () => {
        installBridge(fakeBridge({ isDesktopShell: shell, answer: () => Promise.reject(new Error('database is locked')) }));
        await expect(r.run()).rejects.toThrow('database is locked');
      });
    }
  }
});

it('an empty slowdown record list sends nothing', async () => {
  const bridge = fakeBridge({ isDesktopShell: true, answer: () => null });
  installBridge(bridge);
  await commands.appendSlowdownProfileRecords({ records: [] });
  expect(bridge.sent).toEqual([]);
  await commands.appendSlowdownProfileRecords({ records: [{ ms: 1 }] });
  expect(bridge.sent).toEqual([{ command: 'append_slowdown_profile_records', args: { input: { records: [{ ms: 1 }] } } }]);
});
