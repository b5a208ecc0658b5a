// What every editor of the page shares: remembered scroll offsets, the home and downloads folders
// (resolved once), image addresses, uploads and the checks of the font inputs.

import { getBridge } from '../bridge';
import { saveEditorImage } from '../client/commands';
import { shownImageAddress } from './imageMarkdown';

export const scrollMemory = new Map<string, number>();

export const ACCEPTED_IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/gif', 'image/webp'];

export interface AttachmentTarget {
  projectId: number;
  todoId?: number;
  scope: string;
}

const folderCache = new Map<string, Promise<string | null>>();
const resolvedFolders = new Map<string, string | null>();

function resolveFolder(directory: 'home' | 'download'): Promise<string | null> {
  let pending = folderCache.get(directory);
  if (!pending) {
    const bridge = getBridge();
    pending = (bridge.isDesktopShell || bridge.hasInvokeBridge ? bridge.invoke('plugin:path|resolve_directory', { directory }) : Promise.resolve(null))
      .then((answer) => (typeof answer === 'string' && answer.trim() !== '' ? answer.replace(/\/+$/, '') : null))
      .catch(() => null)
      .then((folder) => {
        resolvedFolders.set(directory, folder);
        return folder;
      });
    folderCache.set(directory, pending);
  }
  return pending;
}

export const homeFolder = () => resolveFolder('home');
// The home folder when it is already known (undefined before the first answer).
export const knownHomeFolder = (): string | null | undefined => resolvedFolders.get('home');
export const downloadsFolder = () => resolveFolder('download');

export function imageAddressFor(home: string | null): (address: string) => string {
  const bridge = getBridge();
  return (address) => shownImageAddress(address, home, (path) => bridge.assetUrl(path));
}

function base64Of(buffer: ArrayBuffer): string {
  const bytes = new Uint8Array(buffer);
  let binary = '';
  const chunk = 0x8000;
  for (let at = 0; at < bytes.length; at += chunk) binary += String.fromCharCode(...bytes.subarray(at, at + chunk));
  return btoa(binary);
}

// The address the text refers to for an image file: stored with the desktop when there is a
// target, a page-local address otherwise. Null when storing failed.
export async function storeImage(
  target: AttachmentTarget | undefined,
  file: { name?: string; type: string; base64Data?: string; blob?: Blob },
): Promise<string | null> {
  if (!target) {
    const blob = file.blob ?? new Blob([Uint8Array.from(atob(file.base64Data ?? ''), (c) => c.charCodeAt(0))], { type: file.type });
    return URL.createObjectURL(blob);
  }
  try {
    const base64Data = file.base64Data ?? base64Of(await file.blob!.arrayBuffer());
    const saved = await saveEditorImage({
      projectId: target.projectId,
      ...(target.todoId !== undefined ? { todoId: target.todoId } : {}),
      scope: target.scope,
      base64Data,
      fileName: file.name || 'pasted-image',
      mimeType: file.type,
    });
    return saved.markdownPath;
  } catch {
    return null;
  }
}

export function acceptedFontFamily(value: string | undefined): string {
  const text = value?.trim() ?? '';
  return text !== '' && typeof CSS !== 'undefined' && CSS.supports('font-family', text) ? text : 'sans-serif';
}

export function acceptedFontSize(value: string | undefined): string {
  const text = value?.trim() ?? '';
  if (text === '') return '12px';
  if (typeof CSS !== 'undefined' && typeof CSS.supports === 'function') return CSS.supports('font-size', text) ? text : '12px';
  return /^(?:calc|clamp|min|max|var)\(/.test(text) ? text : '12px';
}

export function acceptedMaxImageHeight(value: string | undefined): string {
  return value?.trim() || 'none';
}
