// The controls of commands the task server does not serve are disabled in remote mode; this gives
// them the reason to show, or null while the command works.

import { remoteUnavailableReason } from '../client/remoteCommands';
import { useAppState, type AppStore } from './appState';

export type RemoteGate = (...commands: string[]) => string | null;

export function useRemoteGate(store: AppStore): RemoteGate {
  const connection = useAppState(store, (state) => state.remoteConnection);
  return (...commands) => remoteUnavailableReason(connection, ...commands);
}
