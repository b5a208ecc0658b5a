// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge } from '../testing/fakeBridge';

afterEach(() => {
  window.history.replaceState(null, '', '/');
});

// A fresh page: the module keeps its reads for the one document it runs in.
async function startPage(search: string) {
  vi.resetModules();
  window.history.replaceState(null, '', `/${search}`);
  const { installBridge } = await import('../bridge');
  const { startFirstReads, takeHeldEvents } = await import('./firstReads');
  const steps: string[] = [];
  const bridge = fakeBridge({ isDesktopShell: true, answer: () => null });
  installBridge({
    ...bridge,
    invoke: (command, args) => {
      steps.push(`read ${command}`);
      return bridge.invoke(command, args);
    },
    listen: async (event) => {
      steps.push(`listen ${event}`);
      return () => {};
    },
  });
  startFirstReads();
  return { steps, held: takeHeldEvents() };
}

describe('the first reads of a window', () => {
  it('the app window listens for changes before it reads, so no change between the two is lost', async () => {
    const { steps, held } = await startPage('?projectId=2');
    expect(steps).toEqual([
      'listen todos:changed',
      'listen projects:changed',
      'listen settings:changed',
      'listen notifications:show',
      'read app_snapshot',
      'read app_settings',
    ]);
    expect(held).not.toBeNull();
  });

  it.each([
    ['a terminal window', '?ptyId=4&terminalTitle=Shell'],
    ['an image window', '?imageWindow=1&imageSrc=%2Ftmp%2Fa.png'],
  ])('%s, which never subscribes, holds no events', async (_name, search) => {
    const { steps, held } = await startPage(search);
    expect(steps.filter((step) => step.startsWith('listen'))).toEqual([]);
    expect(held).toBeNull();
  });
});
