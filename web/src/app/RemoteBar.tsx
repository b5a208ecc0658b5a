// The remote connection bar: which server this window works on, whether it still answers (checked
// through the tunnel every few seconds with a cheap read the task server serves), Reconnect when it
// does not, and Disconnect.

import { useEffect, useRef } from 'react';
import { checkRemoteHealth, disconnectRemote, reconnectRemote, REMOTE_HEALTH_INTERVAL_MS } from '../client/remoteConnection';
import { getCommandTransport } from '../client/transport';
import { useAppState } from '../data/appState';
import { remoteSessionHooks } from '../dialogs';
import { usePage } from './pageContext';

function useRemoteHealth(): void {
  const { store, queryClient } = usePage();
  const connection = useAppState(store, (state) => state.remoteConnection);
  const checking = useRef(false);
  useEffect(() => {
    if (!connection) return;
    const timer = window.setInterval(() => {
      const status = store.get().remoteStatus;
      // One check at a time; a reconnect reads everything itself.
      if (checking.current || status.state === 'reconnecting') return;
      checking.current = true;
      void checkRemoteHealth(status, remoteSessionHooks(store, queryClient), getCommandTransport()).finally(() => {
        checking.current = false;
      });
    }, REMOTE_HEALTH_INTERVAL_MS);
    return () => window.clearInterval(timer);
  }, [connection, store, queryClient]);
}

export function RemoteBar() {
  const { store, queryClient } = usePage();
  const connection = useAppState(store, (state) => state.remoteConnection);
  const status = useAppState(store, (state) => state.remoteStatus);
  useRemoteHealth();
  if (!connection) return null;
  const hooks = () => remoteSessionHooks(store, queryClient);
  const disconnect = () => void disconnectRemote(hooks());
  return (
    <div className="remote-bar" role="status" data-status={status.state}>
      {status.state === 'connected' ? (
        <span className="remote-bar-text">
          Connected to {connection.sshHost} <code>{connection.remotePath}</code>
        </span>
      ) : status.state === 'reconnecting' ? (
        <span className="remote-bar-text">
          Reconnecting to {connection.sshHost} <code>{connection.remotePath}</code>…
        </span>
      ) : (
        <span className="remote-bar-text">
          <strong>Disconnected</strong> from {connection.sshHost} <code>{connection.remotePath}</code>
          <span className="remote-bar-reason">{status.reason}</span>
        </span>
      )}
      {status.state === 'connected' ? null : (
        <button
          type="button"
          className="primary-button"
          aria-label="Reconnect remote server"
          disabled={status.state === 'reconnecting'}
          onClick={() => void reconnectRemote(connection, hooks())}
        >
          Reconnect
        </button>
      )}
      <button type="button" className="secondary-button" aria-label="Disconnect remote server" onClick={disconnect}>
        Disconnect
      </button>
    </div>
  );
}
