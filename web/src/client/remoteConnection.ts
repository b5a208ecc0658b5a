// Connecting this window to a task server through an SSH tunnel, and back to the local desktop. The
// window's state and caches are reached through hooks, so this module owns only the order of steps.

import { appSettings, appSnapshot, startRemoteTunnel, stopRemoteTunnel } from './commands';
import type { AppSettingsSummary, AppSnapshot } from './records';
import { createRemoteTransport, errorText, localTransport, setCommandTransport, type CommandTransport } from './transport';

export interface RemoteServer {
  sshHost: string;
  serverPort: number;
  remotePath: string;
}

export interface RemoteConnection extends RemoteServer {
  baseUrl: string;
}

export const CONNECT_FIELDS_REQUIRED = 'SSH host, server port, and remote project path are required.';

export interface RemoteSessionHooks {
  setPending(pending: boolean): void;
  setError(error: string | null): void;
  setConnection(connection: RemoteConnection | null): void;
  rememberServer(server: RemoteServer): void;
  closeDialog(): void;
  // Stores the first remote answers in the caches and as the local snapshot, and marks every cached
  // action list and actions folder stale.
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
  try {
    const tunnel = await startRemoteTunnel({ sshHost: server.sshHost, serverPort: server.serverPort }, base);
    const connection: RemoteConnection = { ...server, baseUrl: tunnel.baseUrl };
    const remote = createRemoteTransport(
      { baseUrl: connection.baseUrl, remotePath: connection.remotePath, sshHost: connection.sshHost },
      base,
    );
    setCommandTransport(remote);
    hooks.setConnection(connection);
    hooks.rememberServer(server);
    hooks.closeDialog();
    const [snapshot, settings] = await Promise.all([appSnapshot(remote), appSettings(remote)]);
    hooks.storeRemoteData(snapshot, settings);
  } catch (failure) {
    setCommandTransport();
    hooks.setConnection(null);
    await stopRemoteTunnel(base).catch(() => undefined);
    hooks.setError(errorText(failure));
  } finally {
    hooks.setPending(false);
  }
}

export async function disconnectRemote(hooks: RemoteSessionHooks, base: CommandTransport = localTransport): Promise<void> {
  hooks.setError(null);
  try {
    await stopRemoteTunnel(base);
  } catch (failure) {
    hooks.setError(errorText(failure));
  }
  setCommandTransport();
  hooks.setConnection(null);
  hooks.resetToLocal();
}
