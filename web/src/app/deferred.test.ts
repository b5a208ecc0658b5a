// @vitest-environment happy-dom
import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DeferredRender } from './deferred';

const FRAME_MS = 16;

beforeEach(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
});

function mount(strategy: 'frames' | 'idle') {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  act(() => {
    root.render(createElement(DeferredRender, { strategy, fallback: 'waiting', children: 'content' }));
  });
  return { text: () => host.textContent, unmount: () => act(() => root.unmount()) };
}

describe('a deferred render', () => {
  it.each(['frames', 'idle'] as const)('shows its content in the task after two frames (%s, no idle callbacks)', (strategy) => {
    vi.stubGlobal('requestIdleCallback', undefined);
    const view = mount(strategy);
    expect(view.text()).toBe('waiting');
    act(() => vi.advanceTimersByTime(FRAME_MS));
    expect(view.text()).toBe('waiting');
    // Two frames and the task after them: no fixed wait on top where idle callbacks are missing.
    act(() => vi.advanceTimersByTime(2 * FRAME_MS + 1));
    expect(view.text()).toBe('content');
    view.unmount();
  });

  it('waits for the idle callback where there is one', () => {
    const idle: (() => void)[] = [];
    vi.stubGlobal('requestIdleCallback', (run: () => void) => idle.push(run));
    vi.stubGlobal('cancelIdleCallback', () => {});
    const view = mount('idle');
    act(() => vi.advanceTimersByTime(5 * FRAME_MS));
    expect(view.text()).toBe('waiting');
    expect(idle).toHaveLength(1);
    act(() => idle[0]!());
    expect(view.text()).toBe('content');
    view.unmount();
  });
});
