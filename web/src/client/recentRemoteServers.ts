// The servers this web view connected to last (at most five, newest first, in local storage).
// Storage failures never stand in the way of a connection.

import { readStored, writeStored } from '../shared/storage';
import type { RemoteServer } from './remoteConnection';

export const REMOTE_SERVERS_KEY = 'plovendale.remoteServers';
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
