// Picks the bridge for this page once: the desktop shell's when the shell injected its flag or its
// message handler, the browser preview's otherwise.

import { createBrowserBridge, pageBrowserHost } from './browserBridge';
import { createDesktopBridge, pageDesktopHost, shellFlag, shellMessageHandler } from './desktopBridge';
import type { Bridge } from './types';

export type * from './types';
export { rawBody, isRawBody } from './types';

function detectBridge(): Bridge {
  if (typeof window === 'undefined') return createBrowserBridge(inertBrowserHost);
  if (shellFlag(window) || shellMessageHandler(window)) return createDesktopBridge(pageDesktopHost(window));
  return createBrowserBridge(pageBrowserHost(window));
}

const inertBrowserHost = { open: () => {}, focus: () => {}, close: () => {}, title: () => '' };

let current: Bridge | null = null;

export function getBridge(): Bridge {
  current ??= detectBridge();
  return current;
}

// Replaces the page's bridge; used by tests to stand in for either side.
export function installBridge(bridge: Bridge | null): void {
  current = bridge;
}

export function isDesktopShell(): boolean {
  return getBridge().isDesktopShell;
}

export function hasDesktopBridge(): boolean {
  const bridge = getBridge();
  return bridge.isDesktopShell || bridge.hasInvokeBridge;
}
