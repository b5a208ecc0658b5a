import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installBridge } from '../bridge';
import { fakeBridge, type FakeBridge } from '../testing/fakeBridge';
import * as commands from './commands';
import { USER_DISPLAY_NAME } from './actor';
import {
  createRemoteTransport,
  defaultTransport,
  errorText,
  localTransport,
  setCommandTransport,
  type CommandArgs,
  type CommandTransport,
} from './transport';

interface Recorded {
  command: string;
  args: CommandArgs | undefined;
}

function recordingTransport(answer: unknown = null): CommandTransport & { calls: Recorded[] } {
  const calls: Recorded[] = [];
  return {
    calls,
    invoke: async (command, args) => {
      calls.push({ command, args });
      return answer;
    },
  };
}

const target = { baseUrl: 'http://127.0.0.1:49152', sshHost: 'build-box', remotePath: '/srv/quorsel' };

describe('remote transport', () => {
  const cases: Array<{ name: string; run: (t: CommandTransport) => Promise<unknown>; want: Recorded }> = [
    {
      name: 'a command without input sends no args key',
      run: (t) => commands.stopTimer(t),
      want: { command: 'remote_invoke', args: { input: { baseUrl: target.baseUrl, command: 'stop_timer' } } },
    },
    {
      name: 'a command with input sends the whole argument as args',
      run: (t) => commands.updateTodoTitle({ todoId: 7, title: 'Rename' }, t),
      want: {
        command: 'remote_invoke',
        args: {
          input: {
            baseUrl: target.baseUrl,
            command: 'update_todo_title',
            args: { input: { todoId: 7, title: 'Rename', actorName: USER_DISPLAY_NAME } },
          },
        },
      },
    },
    {
      name: 'opening the project folder stays local and names the remote host and path',
      run: (t) => commands.openProjectFolder({ projectId: 3 }, t),
      want: {
        command: 'open_project_folder',
        args: { input: { projectId: 3, remoteHost: 'build-box', remotePath: '/srv/quorsel' } },
      },
    },
    {
      name: 'remote fields given by the caller are overridden by the connection',
      run: (t) => commands.openProjectFolder({ projectId: 3, remoteHost: 'elsewhere', remotePath: '/tmp' }, t),
      want: {
        command: 'open_project_folder',
        args: { input: { projectId: 3, remoteHost: 'build-box', remotePath: '/srv/quorsel' } },
      },
    },
    {
      name: 'the task artifact opens on this machine',
      run: (t) => commands.openTodoArtifact({ todoId: 9 }, t),
      want: { command: 'open_todo_artifact', args: { input: { todoId: 9 } } },
    },
    {
      name: 'local files open on this machine',
      run: (t) => commands.openFilePath({ path: '~/notes.md' }, t),
      want: { command: 'open_file_path', args: { input: { path: '~/notes.md' } } },
    },
    {
      name: 'URLs open on this machine',
      run: (t) => commands.openUrl('https://example.com/', t),
      want: { command: 'plugin:opener|open_url', args: { url: 'https://example.com/' } },
    },
    {
      name: 'the tunnel is never forwarded',
      run: (t) => commands.stopRemoteTunnel(t),
      want: { command: 'stop_remote_tunnel', args: undefined },
    },
    {
      name: 'a tunnel start is never forwarded',
      run: (t) => commands.startRemoteTunnel({ sshHost: 'h', serverPort: 8790 }, t),
      want: { command: 'start_remote_tunnel', args: { input: { sshHost: 'h', serverPort: 8790 } } },
    },
  ];

  for (const c of cases) {
    it(c.name, async () => {
      const base = recordingTransport();
      await c.run(createRemoteTransport(target, base));
      expect(base.calls).toStrictEqual([c.want]);
    });
  }

  it('answers the base answer unchanged and passes failures on', async () => {
    const answer = { data: 1 };
    await expect(createRemoteTransport(target, recordingTransport(answer)).invoke('app_snapshot')).resolves.toBe(answer);
    const failing: CommandTransport = {
      invoke: () => Promise.reject(new Error('cannot connect to remote Plovendale server: refused')),
    };
    await expect(createRemoteTransport(target, failing).invoke('app_snapshot')).rejects.toThrow(
      'cannot connect to remote Plovendale server: refused',
    );
  });
});

describe('current transport', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = fakeBridge({ isDesktopShell: true, answer: () => null });
    installBridge(bridge);
  });
  afterEach(() => {
    setCommandTransport();
    installBridge(null);
  });

  it('local transport goes straight to the bridge', async () => {
    await commands.startTimer({ todoId: 4 });
    expect(bridge.sent).toEqual([{ command: 'start_timer', args: { input: { todoId: 4 } } }]);
  });

  it('wrappers follow a switch of transport, while tunnel commands stay local', async () => {
    setCommandTransport(createRemoteTransport(target));
    await commands.startTimer({ todoId: 4 });
    await commands.stopRemoteTunnel();
    expect(bridge.sent.map((call) => call.command)).toEqual(['remote_invoke', 'stop_remote_tunnel']);
    setCommandTransport();
    await commands.startTimer({ todoId: 4 });
    expect(bridge.sent[2]?.command).toBe('start_timer');
  });

  it('a call started before a switch finishes on the transport it started on', async () => {
    let release: (value: unknown) => void = () => {};
    const slow: CommandTransport = { invoke: () => new Promise((resolve) => (release = resolve)) };
    setCommandTransport(slow);
    const pending = defaultTransport.invoke('app_settings');
    setCommandTransport(localTransport);
    release('from the old transport');
    await expect(pending).resolves.toBe('from the old transport');
    expect(bridge.sent).toEqual([]);
  });
});

describe('errorText', () => {
  const cases: Array<[unknown, string]> = [
    [new Error('todo 5 not found'), 'todo 5 not found'],
    ['plain text failure', 'plain text failure'],
    [42, '42'],
  ];
  for (const [failure, want] of cases) {
    it(`reads ${want}`, () => expect(errorText(failure)).toBe(want));
  }
});
