// The remote connection dialog's form: its start from the newest server and its check.

import { type RemoteServer } from '../client/remoteConnection';

export const DEFAULT_SERVER_PORT = 8790;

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
