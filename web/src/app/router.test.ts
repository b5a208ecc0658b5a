import { describe, expect, it } from 'vitest';
import { createRouter } from './router';

// A browser history of entries with a cursor, as far as the router reads it.
function fakeWindow(search = '') {
  const entries: Array<{ state: unknown; url: string }> = [{ state: null, url: `/${search}` }];
  let at = 0;
  let popstate: (event: { state: unknown }) => void = () => {};
  const location = { pathname: '/', search };
  const sync = () => {
    const url = new URL(entries[at]!.url, 'http://x');
    location.pathname = url.pathname;
    location.search = url.search;
  };
  const move = (delta: number) => {
    const next = at + delta;
    if (next < 0 || next >= entries.length) return;
    at = next;
    sync();
    popstate({ state: entries[at]!.state });
  };
  const scope = {
    location,
    history: {
      get state() {
        return entries[at]!.state;
      },
      pushState(state: unknown, _title: string, url: string) {
        entries.splice(at + 1);
        entries.push({ state, url });
        at += 1;
        sync();
      },
      replaceState(state: unknown) {
        entries[at]!.state = state;
      },
      back: () => move(-1),
      forward: () => move(1),
    },
    addEventListener: (_type: string, listener: (event: { state: unknown }) => void) => {
      popstate = listener;
    },
  };
  return scope as unknown as Window;
}

describe('router', () => {
  it('tracks its place in the history for back and forward', () => {
    const router = createRouter(fakeWindow('?projectId=1'));
    const place = () => [router.get().query, router.get().canGoBack, router.get().canGoForward];
    expect(place()).toEqual([{ projectId: 1 }, false, false]);
    router.navigate({ projectId: 1, todoId: 4 });
    router.navigate({ projectId: 1, todoId: 5 });
    expect(place()).toEqual([{ projectId: 1, todoId: 5 }, true, false]);
    router.back();
    router.back();
    expect(place()).toEqual([{ projectId: 1 }, false, true]);
    router.forward();
    expect(place()).toEqual([{ projectId: 1, todoId: 4 }, true, true]);
    router.navigate({ projectId: 2 });
    expect(place()).toEqual([{ projectId: 2 }, true, false]);
  });

  it('navigating to the current address adds no entry', () => {
    const router = createRouter(fakeWindow('?projectId=1'));
    let changes = 0;
    router.subscribe(() => (changes += 1));
    router.navigate({ projectId: 1 });
    expect([changes, router.get().canGoBack]).toEqual([0, false]);
  });
});
