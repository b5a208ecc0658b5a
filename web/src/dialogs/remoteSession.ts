// The window's side of connecting to a task server and back: the application state and the caches
// that connectRemote and disconnectRemote change.

import type { QueryClient } from '@tanstack/react-query';
import { rememberRemoteServer } from '../client/recentRemoteServers';
import type { RemoteSessionHooks } from '../client/remoteConnection';
import type { AppStore } from '../data/appState';
import { queryKeys } from '../data/queryKeys';

export function remoteSessionHooks(store: AppStore, queryClient: QueryClient): RemoteSessionHooks {
  const staleProjectReads = () => {
    for (const key of [['projectActions'], ['projectActionsDirectory']]) void queryClient.invalidateQueries({ queryKey: key });
  };
  return {
    setPending: (remoteConnectPending) => store.set({ remoteConnectPending }),
    setError: (remoteConnectError) => store.set({ remoteConnectError }),
    setConnection: (remoteConnection) => store.set({ remoteConnection }),
    setStatus: (remoteStatus) => {
      const current = store.get().remoteStatus;
      const same = current.state === remoteStatus.state && ('reason' in current ? current.reason : null) === ('reason' in remoteStatus ? remoteStatus.reason : null);
      if (!same) store.set({ remoteStatus });
    },
    rememberServer: (server) => store.set({ recentRemoteServers: rememberRemoteServer(server) }),
    closeDialog: () => store.set({ remoteDialogOpen: false }),
    storeRemoteData: (snapshot, settings) => {
      queryClient.setQueryData(queryKeys.appSnapshot(), snapshot);
      queryClient.setQueryData(queryKeys.appSettings(), settings);
      store.set({ localSnapshot: snapshot });
      staleProjectReads();
    },
    resetToLocal: () => {
      store.set({ localSnapshot: null });
      void queryClient.invalidateQueries({ queryKey: queryKeys.appSnapshot() });
      void queryClient.invalidateQueries({ queryKey: queryKeys.appSettings() });
      staleProjectReads();
    },
  };
}
