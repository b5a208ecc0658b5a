// Connecting this window to a task server through an SSH tunnel, keeping an eye on it, and going back
// to the local desktop. The window's state and caches are reached through hooks, so this module owns
// only the order of steps.
//
// A connection counts only once the server has answered: the window switches to it, remembers the
// server and closes the dialog after the first snapshot and settings arrived; before that any
// failure leaves the window local with the dialog showing why.

import { appSettings, appSnapshot, startRemoteTunnel, stopRemoteTunnel } from './commands';
import { REMOTE_HEALTH_COMMAND, remoteFailureText, RemoteUnanswered } from './remoteCommands';
import type { AppSettingsSummary, AppSnapshot } from './records';
import { createRemoteTransport, errorText, getCommandTransport, localTransport, setCommandTransport, type CommandTransport } from './transport';

export interface RemoteServer {
  sshHost: string;
  serverPort: number;
  remotePath: string;
}

export interface RemoteConnection extends RemoteServer {
  baseUrl: string;
}

// Whether the task server answers through the tunnel, as the connection bar last found it.
export type RemoteStatus =
  | { state: 'connected' }
  | { state: 'disconnected'; reason: string }
  | { state: 'reconnecting' };

export const CONNECT_FIELDS_REQUIRED = 'SSH host, server port, and remote project path are required.';
// How often the connection bar asks the server whether it still answers.
export const REMOTE_HEALTH_INTERVAL_MS = 5000;

export interface RemoteSessionHooks {
  setPending(pending: boolean): void;
  setError(error: string | null): void;
  setConnection(connection: RemoteConnection | null): void;
  setStatus(status: RemoteStatus): void;
  rememberServer(server: RemoteServer): void;
  closeDialog(): void;
  // Stores the remote answers in the caches and as the local snapshot, and marks every cached action
  // list and actions folder stale.
  storeRemoteData(snapshot: AppSnapshot, settings: AppSettingsSummary): void;
  // Clears the local snapshot and marks the snapshot, the settings, the action lists and the actions
  // folders stale, so that all of them are read again from this machine.
  resetToLocal(): void;
}

export function cleanRemoteServer(request: RemoteServer): RemoteServer | null {
  const sshHost = request.sshHost.trim();
  const remotePath = request.remotePath.trim();
  if (sshHost === '' || remotePath === '' || !Number.isInteger(request.serverPort) || request.serverPort <= 0) {
    return null;
  }
  return { sshHost, serverPort: request.serverPort, remotePath };
}

// The transport of one tunnel. Its calls that find no server report the connection as lost, but
// only once its first reads are done and while it is the window's connection (`live` answers that).
function transportFor(connection: RemoteConnection, hooks: RemoteSessionHooks, base: CommandTransport, live: () => boolean): CommandTransport {
  return createRemoteTransport(
    { baseUrl: connection.baseUrl, remotePath: connection.remotePath, sshHost: connection.sshHost },
    base,
    (_kind, text) => {
      if (live()) hooks.setStatus({ state: 'disconnected', reason: remoteFailureText(text, connection.sshHost) });
    },
  );
}

// The one connection of this window; a newer connect or a disconnect retires the older one.
let liveConnection = 0;

export async function connectRemote(
  request: RemoteServer,
  hooks: RemoteSessionHooks,
  base: CommandTransport = localTransport,
): Promise<void> {
  const server = cleanRemoteServer(request);
  if (!server) {
    hooks.setError(CONNECT_FIELDS_REQUIRED);
    return;
  }
  hooks.setPending(true);
  hooks.setError(null);
  const generation = ++liveConnection;
  // Connecting anew replaces the tunnel a connected window works through.
  const wasRemote = getCommandTransport() !== localTransport;
  try {
    const tunnel = await startRemoteTunnel({ sshHost: server.sshHost, serverPort: server.serverPort }, base);
    const connection: RemoteConnection = { ...server, baseUrl: tunnel.baseUrl };
    let ready = false;
    const remote = transportFor(connection, hooks, base, () => ready && generation === liveConnection);
    const [snapshot, settings] = await Promise.all([appSnapshot(remote), appSettings(remote)]);
    ready = true;
    setCommandTransport(remote);
    hooks.setConnection(connection);
    hooks.setStatus({ state: 'connected' });
    hooks.rememberServer(server);
    hooks.storeRemoteData(snapshot, settings);
    hooks.closeDialog();
  } catch (failure) {
    setCommandTransport();
    hooks.setConnection(null);
    // The caches hold the old server's data; the window is local again.
    if (wasRemote) hooks.resetToLocal();
    await stopRemoteTunnel(base).catch(() => undefined);
    hooks.setError(errorText(failure));
  } finally {
    hooks.setPending(false);
  }
}

// Starts the tunnel of the current connection again and reads everything through it. The window
// stays in remote mode whatever happens; the bar tells how it went.
export async function reconnectRemote(
  current: RemoteConnection,
  hooks: RemoteSessionHooks,
  base: CommandTransport = localTransport,
): Promise<void> {
  const generation = ++liveConnection;
  const live = () => generation === liveConnection;
  let ready = false;
  hooks.setStatus({ state: 'reconnecting' });
  try {
    const tunnel = await startRemoteTunnel({ sshHost: current.sshHost, serverPort: current.serverPort }, base);
    if (!live()) return;
    const connection: RemoteConnection = { ...current, baseUrl: tunnel.baseUrl };
    const remote = transportFor(connection, hooks, base, () => ready && live());
    // The new tunnel is the window's from now on, so the regular check finds the server once it is back.
    setCommandTransport(remote);
    hooks.setConnection(connection);
    const [snapshot, settings] = await Promise.all([appSnapshot(remote), appSettings(remote)]).finally(() => (ready = true));
    if (!live()) return;
    hooks.storeRemoteData(snapshot, settings);
    hooks.setStatus({ state: 'connected' });
  } catch (failure) {
    if (live()) hooks.setStatus({ state: 'disconnected', reason: remoteFailureText(errorText(failure), current.sshHost) });
  }
}

// One look at the server through the window's transport. A server that answers, even with an error
// of its own, is there; one that does not answer is not (its transport has reported that already).
// Coming back, the window reads everything again.
export async function checkRemoteHealth(
  status: RemoteStatus,
  hooks: RemoteSessionHooks,
  transport: CommandTransport,
): Promise<void> {
  const generation = liveConnection;
  try {
    await transport.invoke(REMOTE_HEALTH_COMMAND);
  } catch (failure) {
    if (failure instanceof RemoteUnanswered) return;
  }
  if (generation !== liveConnection || status.state === 'connected') return;
  hooks.setStatus({ state: 'connected' });
  try {
    const [snapshot, settings] = await Promise.all([appSnapshot(transport), appSettings(transport)]);
    if (generation === liveConnection) hooks.storeRemoteData(snapshot, settings);
  } catch {
    // The next check tells.
  }
}

export async function disconnectRemote(hooks: RemoteSessionHooks, base: CommandTransport = localTransport): Promise<void> {
  liveConnection += 1;
  hooks.setError(null);
  try {
    await stopRemoteTunnel(base);
  } catch (failure) {
    hooks.setError(errorText(failure));
  }
  setCommandTransport();
  hooks.setConnection(null);
  hooks.setStatus({ state: 'connected' });
  hooks.resetToLocal();
}
