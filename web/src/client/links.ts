// Opening URLs and local paths that come from terminal output, Markdown links and buttons. Only web
// URLs and absolute or home-relative paths ever leave the page; everything else is refused here,
// before the desktop sees it.

import { getBridge, hasDesktopBridge } from '../bridge';
import { openFilePath, openUrl } from './commands';
import { defaultTransport, type CommandTransport } from './transport';

export const URL_REFUSED = 'Only http and https URLs can be opened from terminal links.';
export const LINK_TARGET_REFUSED = 'Only http and https URLs, absolute paths, and ~/ paths can be opened.';
export const LOCAL_PATH_REFUSED = 'Only absolute paths and ~/ paths can be opened.';
export const LOCAL_PATH_NEEDS_DESKTOP = 'Local file paths can only be opened in the desktop app.';

const SCHEME_PREFIX = /^[A-Za-z][A-Za-z0-9+.-]*:/;

// The parser's normalised form of an absolute http(s) URL, or null for anything else.
export function normalizedWebUrl(text: string): string | null {
  let parsed: URL;
  try {
    parsed = new URL(text);
  } catch {
    return null;
  }
  return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? parsed.href : null;
}

export function isOpenableLocalPath(path: string): boolean {
  return path.startsWith('/') || path.startsWith('~/');
}

export type LinkTarget =
  | { kind: 'url'; url: string }
  | { kind: 'path'; path: string }
  | { kind: 'refused'; message: string };

export function classifyLinkTarget(target: string): LinkTarget {
  const text = target.trim();
  const url = normalizedWebUrl(text);
  if (url !== null) return { kind: 'url', url };
  if (SCHEME_PREFIX.test(text) || !isOpenableLocalPath(text)) return { kind: 'refused', message: LINK_TARGET_REFUSED };
  return { kind: 'path', path: text };
}

export async function openExternalUrl(url: string, transport: CommandTransport = defaultTransport): Promise<void> {
  const normalized = normalizedWebUrl(url);
  if (normalized === null) throw new Error(URL_REFUSED);
  if (!hasDesktopBridge() && transport === defaultTransport) {
    await getBridge().openBrowserTab(normalized);
    return;
  }
  await openUrl(normalized, transport);
}

export async function openLocalPath(path: string, transport: CommandTransport = defaultTransport): Promise<void> {
  if (!isOpenableLocalPath(path)) throw new Error(LOCAL_PATH_REFUSED);
  if (!hasDesktopBridge() && transport === defaultTransport) throw new Error(LOCAL_PATH_NEEDS_DESKTOP);
  await openFilePath({ path }, transport);
}

export async function openLinkTarget(target: string, transport: CommandTransport = defaultTransport): Promise<void> {
  const link = classifyLinkTarget(target);
  switch (link.kind) {
    case 'url':
      return openExternalUrl(link.url, transport);
    case 'path':
      return openLocalPath(link.path, transport);
    case 'refused':
      throw new Error(link.message);
  }
}
