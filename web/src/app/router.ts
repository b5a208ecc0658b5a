// The page's router over the browser history. It remembers where in the history this window is, so
// the top bar knows whether back and forward lead anywhere.

import { parseRouteQuery, routeHref, type RouteQuery } from '../data/route';

interface HistoryPosition {
  kestrovanIndex?: number;
}

export interface RouterState {
  query: RouteQuery;
  canGoBack: boolean;
  canGoForward: boolean;
}

export interface Router {
  get(): RouterState;
  navigate(query: RouteQuery): void;
  back(): void;
  forward(): void;
  subscribe(listener: () => void): () => void;
}

export function createRouter(scope: Window): Router {
  const listeners = new Set<() => void>();
  let index = 0;
  let highest = 0;
  const stateOf = (): RouterState => ({
    query: parseRouteQuery(scope.location.search),
    canGoBack: index > 0,
    canGoForward: index < highest,
  });
  const existing = (scope.history.state as HistoryPosition | null)?.kestrovanIndex;
  if (typeof existing === 'number') {
    index = existing;
    highest = existing;
  } else {
    scope.history.replaceState({ ...(scope.history.state as object | null), kestrovanIndex: 0 }, '');
  }
  let state = stateOf();
  const changed = () => {
    state = stateOf();
    for (const listener of [...listeners]) listener();
  };
  scope.addEventListener('popstate', (event) => {
    const at = (event.state as HistoryPosition | null)?.kestrovanIndex;
    if (typeof at === 'number') index = at;
    changed();
  });
  return {
    get: () => state,
    navigate(query) {
      const href = routeHref(query);
      if (href === `${scope.location.pathname}${scope.location.search}`) return;
      index += 1;
      highest = index;
      scope.history.pushState({ kestrovanIndex: index }, '', href);
      changed();
    },
    back: () => scope.history.back(),
    forward: () => scope.history.forward(),
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
