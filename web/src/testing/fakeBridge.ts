// A bridge that records what the page sends, for tests of the code above the bridge.

import type { Bridge, InvokeArgs, RawBody } from '../bridge/types';

export interface SentCall {
  command: string;
  args: InvokeArgs | RawBody | undefined;
}

export interface FakeBridge extends Bridge {
  sent: SentCall[];
  openedTabs: string[];
}

export function fakeBridge(options: {
  isDesktopShell: boolean;
  hasInvokeBridge?: boolean;
  answer?: (command: string, args: InvokeArgs | RawBody | undefined) => unknown;
}): FakeBridge {
  const sent: SentCall[] = [];
  const openedTabs: string[] = [];
  const answer = options.answer ?? (() => Promise.reject(new Error('no desktop')));
  return {
    sent,
    openedTabs,
    isDesktopShell: options.isDesktopShell,
    hasInvokeBridge: options.hasInvokeBridge ?? options.isDesktopShell,
    windowLabel: 'main',
    invoke: async (command, args) => {
      sent.push({ command, args });
      return answer(command, args);
    },
    listen: async () => () => {},
    windows: {
      create: async () => {},
      labels: async () => ['main'],
      focus: async () => {},
      close: async () => {},
      minimize: async () => {},
      toggleMaximize: async () => {},
      isMaximized: async () => false,
      title: async () => '',
      startDragging: async () => {},
    },
    supportsNativeMenus: false,
    popupMenu: async () => {},
    popupAppMenu: async () => {},
    windowChrome: null,
    onWindowChrome: async () => () => {},
    assetUrl: (path) => path,
    openBrowserTab: async (url) => {
      openedTabs.push(url);
    },
    onFileDrop: async () => () => {},
  };
}
