// The remote connection dialog's memory of servers (the last five, newest first, in this web view's
// storage) and its form check. Storage failures never stand in the way of a connection.

import type { RemoteServer } from '../client/remoteConnection';
import { readStored, writeStored } from '../shared/storage';

export const REMOTE_SERVERS_KEY = 'plovendale.remoteServers';
export const DEFAULT_SERVER_PORT = 8790;
const MAX_SERVERS = 5;

const isServer = (entry: unknown): entry is RemoteServer =>
  typeof entry === 'object' &&
  entry !== null &&
  typeof (entry as RemoteServer).sshHost === 'string' &&
  typeof (entry as RemoteServer).serverPort === 'number' &&
  typeof (entry as RemoteServer).remotePath === 'string';

export function loadRecentRemoteServers(): RemoteServer[] {
  try {
    const parsed: unknown = JSON.parse(readStored(REMOTE_SERVERS_KEY) ?? '[]');
    if (!Array.isArray(parsed)) return [];
    return parsed.filter(isServer).slice(0, MAX_SERVERS).map(({ sshHost, serverPort, remotePath }) => ({ sshHost, serverPort, remotePath }));
  } catch {
    return [];
  }
}

const sameServer = (a: RemoteServer, b: RemoteServer) =>
  a.sshHost === b.sshHost && a.serverPort === b.serverPort && a.remotePath === b.remotePath;

export function rememberRemoteServer(server: RemoteServer): RemoteServer[] {
  const next = [server, ...loadRecentRemoteServers().filter((entry) => !sameServer(entry, server))].slice(0, MAX_SERVERS);
  writeStored(REMOTE_SERVERS_KEY, JSON.stringify(next));
  return next;
}

export interface RemoteForm {
  sshHost: string;
  serverPort: string;
  remotePath: string;
}

export function initialRemoteForm(recent: readonly RemoteServer[]): RemoteForm {
  const first = recent[0];
  return {
    sshHost: first?.sshHost ?? '',
    serverPort: String(first?.serverPort ?? DEFAULT_SERVER_PORT),
    remotePath: first?.remotePath ?? '',
  };
}

// The port has no upper bound here; the desktop refuses what does not fit a port.
export function remoteFormServer(form: RemoteForm): RemoteServer | null {
  const port = form.serverPort.trim() === '' ? Number.NaN : Number(form.serverPort);
  if (form.sshHost.trim() === '' || form.remotePath.trim() === '' || !Number.isInteger(port) || port <= 0) return null;
  return { sshHost: form.sshHost, serverPort: port, remotePath: form.remotePath };
}
