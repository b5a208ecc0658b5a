// The objects one page (one window) owns for its whole life: the query cache, the application state,
// the router and the bridge.

import type { QueryClient } from '@tanstack/react-query';
import { createContext, useContext, useSyncExternalStore } from 'react';
import type { Bridge } from '../bridge';
import type { AppStore } from '../data/appState';
import type { Router, RouterState } from './router';

export interface PageContext {
  queryClient: QueryClient;
  store: AppStore;
  router: Router;
  bridge: Bridge;
}

const Context = createContext<PageContext | null>(null);

export const PageContextProvider = Context.Provider;

export function usePage(): PageContext {
  const page = useContext(Context);
  if (!page) throw new Error('usePage outside the page context');
  return page;
}

export function useRoute(): RouterState {
  const { router } = usePage();
  return useSyncExternalStore(router.subscribe, router.get);
}
