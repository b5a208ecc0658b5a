// The remote connection dialog: SSH destination, server port and project path, with the recent
// servers for one-click reconnection. Connecting itself is the command client's connectRemote.

import type { QueryClient } from '@tanstack/react-query';
import { useState, type FormEvent } from 'react';
import { connectRemote, type RemoteServer } from '../client/remoteConnection';
import type { AppStore } from '../data/appState';
import { DialogFrame } from '../shared/DialogFrame';
import { remoteSessionHooks } from './remoteSession';
import { initialRemoteForm, remoteFormServer, type RemoteForm } from './remoteServers';

export function RemoteConnectDialog({
  store,
  queryClient,
  error,
  pending,
  recentServers,
}: {
  store: AppStore;
  queryClient: QueryClient;
  error: string | null;
  pending: boolean;
  recentServers: readonly RemoteServer[];
}) {
  const [form, setForm] = useState<RemoteForm>(() => initialRemoteForm(recentServers));
  const server = remoteFormServer(form);
  const close = () => store.set({ remoteDialogOpen: false });
  const connect = (request: RemoteServer) => void connectRemote(request, remoteSessionHooks(store, queryClient));
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (server && !pending) connect(server);
  };
  const field = (key: keyof RemoteForm) => ({
    value: form[key],
    onChange: (event: { target: { value: string } }) => setForm((current) => ({ ...current, [key]: event.target.value })),
  });
  return (
    <DialogFrame
      title="Connect to Plovendale server"
      subtitle="Create an SSH tunnel to a loopback plovendale-server and use that machine's projects, todos, artifacts, and config."
      onClose={close}
      initialFocus="panel"
    >
      {recentServers.length > 0 ? (
        <section className="recent-servers" aria-label="Recent remote servers">
          <h3>Recent servers</h3>
          <ul>
            {recentServers.map((entry) => (
              <li key={`${entry.sshHost}:${entry.serverPort}:${entry.remotePath}`}>
                <button type="button" aria-label={`Quick connect ${entry.sshHost}:${entry.serverPort} · ${entry.remotePath}`} disabled={pending} onClick={() => connect(entry)}>
                  <strong>{entry.sshHost}</strong>
                  <span>
                    :{entry.serverPort} · {entry.remotePath}
                  </span>
                </button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      <form noValidate className="dialog-form" onSubmit={submit}>
        <label className="field-block">
          <span>SSH host</span>
          <input type="text" aria-label="SSH host" placeholder="wsl or user@host" {...field('sshHost')} />
        </label>
        <label className="field-block">
          <span>Server port</span>
          <input type="number" aria-label="Server port" min={1} {...field('serverPort')} />
        </label>
        <label className="field-block">
          <span>Remote project path</span>
          <input type="text" aria-label="Remote project path" className="mono" placeholder="/home/me/projects/app" {...field('remotePath')} />
        </label>
        {error ? (
          <p className="field-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="dialog-footer inline">
          <button type="button" className="secondary-button" disabled={pending} onClick={close}>
            Cancel
          </button>
          <button type="submit" className="primary-button" disabled={!server || pending}>
            {pending ? 'Connecting...' : 'Connect'}
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}
