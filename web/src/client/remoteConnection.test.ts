import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installBridge } from '../bridge';
import { previewSettings, previewSnapshot } from './sampleWorkspace';
import { fakeBridge } from '../testing/fakeBridge';
import { startTimer } from './commands';
import {
  checkRemoteHealth,
  CONNECT_FIELDS_REQUIRED,
  connectRemote,
  disconnectRemote,
  reconnectRemote,
  type RemoteSessionHooks,
} from './remoteConnection';
import { getCommandTransport, localTransport, setCommandTransport, type CommandArgs, type CommandTransport } from './transport';

type Step = [string, ...unknown[]];

function recorder(): { hooks: RemoteSessionHooks; steps: Step[] } {
  const steps: Step[] = [];
  return {
    steps,
    hooks: {
      setPending: (pending) => steps.push(['pending', pending]),
      setError: (error) => steps.push(['error', error]),
      setConnection: (connection) => steps.push(['connection', connection]),
      setStatus: (status) => steps.push(['status', status.state, ...('reason' in status ? [status.reason] : [])]),
      rememberServer: (server) => steps.push(['remember', server]),
      closeDialog: () => steps.push(['close']),
      storeRemoteData: (snapshot, settings) => steps.push(['store', snapshot.selectedTodoId, settings.mcpPort]),
      resetToLocal: () => steps.push(['reset']),
    },
  };
}

// A local desktop that starts tunnels and forwards to a task server that answers the two reads;
// `remote` is the failure text of every forwarded call when the server is not there.
function desktop(options: { tunnel?: 'fails'; remote?: string; stop?: 'fails' } = {}) {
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
        if (options.remote !== undefined) throw new Error(options.remote);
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
      ['status', 'connected'],
      ['remember', { sshHost: 'box', serverPort: 8790, remotePath: '/srv/q' }],
      ['store', 7, 9999],
      ['close'],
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

  // The dialog stays open (nothing closes it) and the server is not remembered.
  const failures: Array<[string, { tunnel?: 'fails'; remote?: string }, string]> = [
    ['a tunnel that cannot start', { tunnel: 'fails' }, 'ssh: connect to host box port 22: Connection refused'],
    ['a tunnel that is gone', { remote: 'cannot connect to remote Plovendale server: refused' }, 'cannot connect to remote Plovendale server: refused'],
    ['a server that is not there', { remote: 'Connection reset by peer' }, 'the task server on box does not answer: Connection reset by peer'],
    ['a server that answers nothing', { remote: 'invalid remote response: EOF while parsing' }, 'the task server on box does not answer: invalid remote response: EOF while parsing'],
    ['a server that refuses', { remote: 'command "app_snapshot" is not supported over a remote connection yet' }, 'command "app_snapshot" is not supported over a remote connection yet'],
  ];
  for (const [name, options, message] of failures) {
    it(`after ${name} the window stays local, the tunnel is stopped and the dialog says why`, async () => {
      const { hooks, steps } = recorder();
      const local = desktop(options);
      await connectRemote({ sshHost: 'box', serverPort: 8790, remotePath: '/srv/q' }, hooks, local.transport);
      expect(steps).toEqual([['pending', true], ['error', null], ['connection', null], ['error', message], ['pending', false]]);
      expect(local.calls.at(-1)?.command).toBe('stop_remote_tunnel');
      local.calls.length = 0;
      await startTimer({ todoId: 1 });
      expect(local.calls).toEqual([]);
    });
  }
});

describe('connecting while connected', () => {
  it('a failed connect to another server returns the window to local data', async () => {
    await connectRemote({ sshHost: 'box', serverPort: 8790, remotePath: '/srv/q' }, recorder().hooks, desktop().transport);
    const { hooks, steps } = recorder();
    await connectRemote({ sshHost: 'box', serverPort: 8790, remotePath: '/srv/q' }, hooks, desktop({ remote: 'Connection reset by peer' }).transport);
    expect(steps).toContainEqual(['reset']);
    expect(getCommandTransport()).toBe(localTransport);
    // A failed first connect has no old server's data to drop.
    const first = recorder();
    await connectRemote({ sshHost: 'box', serverPort: 8790, remotePath: '/srv/q' }, first.hooks, desktop({ remote: 'Connection reset by peer' }).transport);
    expect(first.steps).not.toContainEqual(['reset']);
  });
});

describe('a live connection', () => {
  it('turns to disconnected when a call finds no server, and back when a check finds it again', async () => {
    const local = desktop();
    const { hooks, steps } = recorder();
    await connectRemote({ sshHost: 'box', serverPort: 8790, remotePath: '/srv/q' }, hooks, local.transport);
    steps.length = 0;
    const failing = desktop({ remote: 'Connection reset by peer' });
    const broken = getCommandTransport();
    // The same transport, now in front of a desktop whose server is gone.
    local.transport.invoke = failing.transport.invoke;
    await expect(startTimer({ todoId: 1 })).rejects.toThrow('the task server on box does not answer: Connection reset by peer');
    expect(steps).toEqual([['status', 'disconnected', 'the task server on box does not answer: Connection reset by peer']]);
    steps.length = 0;
    await checkRemoteHealth({ state: 'disconnected', reason: 'x' }, hooks, broken);
    expect(steps).toEqual([['status', 'disconnected', 'the task server on box does not answer: Connection reset by peer']]);
    expect(failing.calls.at(-1)?.args).toEqual({ input: { baseUrl: connection.baseUrl, command: 'app_settings' } });
    local.transport.invoke = desktop().transport.invoke;
    steps.length = 0;
    await checkRemoteHealth({ state: 'disconnected', reason: 'x' }, hooks, broken);
    expect(steps).toEqual([['status', 'connected'], ['store', 7, 9999]]);
    steps.length = 0;
    await checkRemoteHealth({ state: 'connected' }, hooks, broken);
    expect(steps).toEqual([]);
  });

  it('counts a server that answers with its own error as there', async () => {
    const { hooks, steps } = recorder();
    const refusing: CommandTransport = { invoke: () => Promise.reject(new Error('settings row missing')) };
    await checkRemoteHealth({ state: 'connected' }, hooks, refusing);
    expect(steps).toEqual([]);
  });

  it('reconnects through a new tunnel, and says why when the server is still gone', async () => {
    const { hooks, steps } = recorder();
    const gone = desktop({ remote: 'Connection reset by peer' });
    await reconnectRemote(connection, hooks, gone.transport);
    expect(steps).toEqual([
      ['status', 'reconnecting'],
      ['connection', connection],
      ['status', 'disconnected', 'the task server on box does not answer: Connection reset by peer'],
    ]);
    expect(gone.calls[0]).toEqual({ command: 'start_remote_tunnel', args: { input: { sshHost: 'box', serverPort: 8790 } } });
    steps.length = 0;
    await reconnectRemote(connection, hooks, desktop({ tunnel: 'fails' }).transport);
    expect(steps).toEqual([['status', 'reconnecting'], ['status', 'disconnected', 'ssh: connect to host box port 22: Connection refused']]);
    steps.length = 0;
    await reconnectRemote(connection, hooks, desktop().transport);
    expect(steps).toEqual([['status', 'reconnecting'], ['connection', connection], ['store', 7, 9999], ['status', 'connected']]);
  });
});

describe('disconnectRemote', () => {
  it('stops the tunnel and returns the window to the local desktop', async () => {
    const { hooks, steps } = recorder();
    const local = desktop();
    await connectRemote({ sshHost: 'box', serverPort: 8790, remotePath: '/srv/q' }, recorder().hooks, local.transport);
    await disconnectRemote(hooks, local.transport);
    expect(steps).toEqual([['error', null], ['connection', null], ['status', 'connected'], ['reset']]);
    local.calls.length = 0;
    await startTimer({ todoId: 1 });
    expect(local.calls).toEqual([]);
  });

  it('a failed stop is shown but the window still goes local', async () => {
    const { hooks, steps } = recorder();
    await disconnectRemote(hooks, desktop({ stop: 'fails' }).transport);
    expect(steps).toEqual([['error', null], ['error', 'no tunnel'], ['connection', null], ['status', 'connected'], ['reset']]);
  });
});
