import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installBridge } from '../bridge';
import { previewSettings, previewSnapshot } from './sampleWorkspace';
import { fakeBridge } from '../testing/fakeBridge';
import { startTimer } from './commands';
import { CONNECT_FIELDS_REQUIRED, connectRemote, disconnectRemote, type RemoteSessionHooks } from './remoteConnection';
import { setCommandTransport, type CommandArgs, type CommandTransport } from './transport';

type Step = [string, ...unknown[]];

function recorder(): { hooks: RemoteSessionHooks; steps: Step[] } {
  const steps: Step[] = [];
  return {
    steps,
    hooks: {
      setPending: (pending) => steps.push(['pending', pending]),
      setError: (error) => steps.push(['error', error]),
      setConnection: (connection) => steps.push(['connection', connection]),
      rememberServer: (server) => steps.push(['remember', server]),
      closeDialog: () => steps.push(['close']),
      storeRemoteData: (snapshot, settings) => steps.push(['store', snapshot.selectedTodoId, settings.mcpPort]),
      resetToLocal: () => steps.push(['reset']),
    },
  };
}

// A local desktop that starts tunnels and forwards to a task server that answers the two reads.
function desktop(options: { tunnel?: 'fails'; remote?: 'fails'; stop?: 'fails' } = {}) {
  const calls: Array<{ command: string; args: CommandArgs | undefined }> = [];
  const transport: CommandTransport = {
    invoke: async (command, args) => {
      calls.push({ command, args });
      if (command === 'start_remote_tunnel') {
        if (options.tunnel === 'fails') throw new Error('ssh: connect to host box port 22: Connection refused');
        return { baseUrl: 'http://127.0.0.1:50123', localPort: 50123, serverPort: 8790, sshHost: 'box' };
      }
      if (command === 'stop_remote_tunnel') {
        if (options.stop === 'fails') throw new Error('no tunnel');
        return null;
      }
      if (command === 'remote_invoke') {
        if (options.remote === 'fails') throw new Error('cannot connect to remote Plovendale server: refused');
        const forwarded = (args?.['input'] as { command: string }).command;
        return forwarded === 'app_snapshot' ? { ...previewSnapshot(null), selectedTodoId: 7 } : { ...previewSettings(), mcpPort: 9999 };
      }
      return null;
    },
  };
  return { transport, calls };
}

const connection = { sshHost: 'box', serverPort: 8790, remotePath: '/srv/q', baseUrl: 'http://127.0.0.1:50123' };

beforeEach(() => installBridge(fakeBridge({ isDesktopShell: true, answer: () => 'local' })));
afterEach(() => {
  setCommandTransport();
  installBridge(null);
});

describe('connectRemote', () => {
  it('starts the tunnel, switches the window to it and stores the first remote answers', async () => {
    const { hooks, steps } = recorder();
    const local = desktop();
    await connectRemote({ sshHost: '  box ', serverPort: 8790, remotePath: ' /srv/q ' }, hooks, local.transport);
    expect(steps).toEqual([
      ['pending', true],
      ['error', null],
      ['connection', connection],
      ['remember', { sshHost: 'box', serverPort: 8790, remotePath: '/srv/q' }],
      ['close'],
      ['store', 7, 9999],
      ['pending', false],
    ]);
    expect(local.calls[0]).toEqual({ command: 'start_remote_tunnel', args: { input: { sshHost: 'box', serverPort: 8790 } } });
    // Later wrapper calls of the window go through the tunnel.
    await startTimer({ todoId: 1 });
    expect(local.calls.at(-1)).toEqual({
      command: 'remote_invoke',
      args: { input: { baseUrl: connection.baseUrl, command: 'start_timer', args: { input: { todoId: 1 } } } },
    });
  });

  const invalid: Array<[string, { sshHost: string; serverPort: number; remotePath: string }]> = [
    ['a blank host', { sshHost: ' ', serverPort: 8790, remotePath: '/srv' }],
    ['a blank path', { sshHost: 'box', serverPort: 8790, remotePath: '' }],
    ['port 0', { sshHost: 'box', serverPort: 0, remotePath: '/srv' }],
    ['a fractional port', { sshHost: 'box', serverPort: 80.5, remotePath: '/srv' }],
  ];
  for (const [name, request] of invalid) {
    it(`refuses ${name} without starting anything`, async () => {
      const { hooks, steps } = recorder();
      const local = desktop();
      await connectRemote(request, hooks, local.transport);
      expect(steps).toEqual([['error', CONNECT_FIELDS_REQUIRED]]);
      expect(local.calls).toEqual([]);
    });
  }

  const failures: Array<[string, { tunnel?: 'fails'; remote?: 'fails' }, string, Step[]]> = [
    [
      'a tunnel that cannot start',
      { tunnel: 'fails' },
      'ssh: connect to host box port 22: Connection refused',
      [],
    ],
    [
      'a server that does not answer the first reads',
      { remote: 'fails' },
      'cannot connect to remote Plovendale server: refused',
      [['connection', connection], ['remember', { sshHost: 'box', serverPort: 8790, remotePath: '/srv/q' }], ['close']],
    ],
  ];
  for (const [name, options, message, between] of failures) {
    it(`after ${name} the window is local again and the tunnel stopped`, async () => {
      const { hooks, steps } = recorder();
      const local = desktop(options);
      await connectRemote({ sshHost: 'box', serverPort: 8790, remotePath: '/srv/q' }, hooks, local.transport);
      expect(steps).toEqual([
        ['pending', true],
        ['error', null],
        ...between,
        ['connection', null],
        ['error', message],
        ['pending', false],
      ]);
      expect(local.calls.at(-1)?.command).toBe('stop_remote_tunnel');
      local.calls.length = 0;
      await startTimer({ todoId: 1 });
      expect(local.calls).toEqual([]);
    });
  }
});

describe('disconnectRemote', () => {
  it('stops the tunnel and returns the window to the local desktop', async () => {
    const { hooks, steps } = recorder();
    const local = desktop();
    await connectRemote({ sshHost: 'box', serverPort: 8790, remotePath: '/srv/q' }, recorder().hooks, local.transport);
    await disconnectRemote(hooks, local.transport);
    expect(steps).toEqual([['error', null], ['connection', null], ['reset']]);
    local.calls.length = 0;
    await startTimer({ todoId: 1 });
    expect(local.calls).toEqual([]);
  });

  it('a failed stop is shown but the window still goes local', async () => {
    const { hooks, steps } = recorder();
    await disconnectRemote(hooks, desktop({ stop: 'fails' }).transport);
    expect(steps).toEqual([['error', null], ['error', 'no tunnel'], ['connection', null], ['reset']]);
  });
});
