// The bridge of a page opened in an ordinary browser: there is no desktop process, so every command
// fails, no event ever arrives, and windows become browser tabs.

import type { Bridge, Unlisten } from './types';

export const NO_DESKTOP_MESSAGE = 'The desktop app is not available in the browser preview.';

export interface BrowserHost {
  open(url: string, target: string, features: string): void;
  focus(): void;
  close(): void;
  title(): string;
}

const noop: Unlisten = () => {};

export function createBrowserBridge(host: BrowserHost): Bridge {
  return {
    isDesktopShell: false,
    hasInvokeBridge: false,
    windowLabel: 'main',
    invoke: () => Promise.reject(new Error(NO_DESKTOP_MESSAGE)),
    listen: () => Promise.resolve(noop),
    windows: {
      create: async (_label, options) => {
        host.open(options.url, '_blank', 'noopener,noreferrer');
      },
      labels: async () => ['main'],
      focus: async () => host.focus(),
      close: async () => host.close(),
      minimize: async () => {},
      toggleMaximize: async () => {},
      isMaximized: async () => false,
      title: async () => host.title(),
      startDragging: async () => {},
    },
    supportsNativeMenus: false,
    popupMenu: () => Promise.reject(new Error('native menus need the desktop app')),
    popupAppMenu: () => Promise.reject(new Error('native menus need the desktop app')),
    windowChrome: null,
    onWindowChrome: () => Promise.resolve(noop),
    // Local files cannot be shown without the shell's asset scheme; the path stays as it is.
    assetUrl: (absolutePath) => absolutePath,
    openBrowserTab: async (url) => {
      host.open(url, '_blank', 'noopener,noreferrer');
    },
    onFileDrop: () => Promise.resolve(noop),
  };
}

export function pageBrowserHost(scope: Window): BrowserHost {
  return {
    open: (url, target, features) => {
      scope.open(url, target, features);
    },
    focus: () => scope.focus(),
    close: () => scope.close(),
    title: () => scope.document.title,
  };
}
