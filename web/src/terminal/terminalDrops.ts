// What reaches a terminal besides keystrokes: pasted or dropped images, stored as attachments of the
// task and typed as a note; and paths of files dropped on the window while the terminal has the
// focus. Everything is typed through the view's connection, so only while the view holds the input.

import { getBridge } from '../bridge';
import { saveEditorImage } from '../client/commands';
import { droppedPathsText, imageAttachmentText } from './terminalText';
import type { TerminalConnection } from './terminalClient';

export interface AttachmentTarget {
  projectId: number;
  todoId: number;
}

export interface DropTarget {
  surface: HTMLElement;
  attachment(): AttachmentTarget | null;
  connection(): TerminalConnection | null;
  ownsInput(): boolean;
  removed(): boolean;
  // Hands a write to the view, which shows its failure.
  reportWrite(sent: Promise<unknown>): void;
}

function readAsBase64(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onerror = () => reject(reader.error ?? new Error('could not read image'));
    reader.onload = () => {
      const url = typeof reader.result === 'string' ? reader.result : '';
      resolve(url.slice(url.lastIndexOf(',') + 1));
    };
    reader.readAsDataURL(file);
  });
}

function imageFilesOfClipboard(data: DataTransfer | null): File[] {
  if (!data) return [];
  const fromItems: File[] = [];
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind !== 'file' || !item.type.startsWith('image/')) continue;
    const file = item.getAsFile();
    if (file) fromItems.push(file);
  }
  if (fromItems.length > 0) return fromItems;
  return Array.from(data.files ?? []).filter((file) => file.type.startsWith('image/'));
}

// Images pasted or dropped onto the surface; answers the function that stops listening.
export function listenForImages(target: DropTarget): () => void {
  const { surface } = target;
  const saveAndType = async (files: File[]) => {
    const attachment = target.attachment();
    const connection = target.connection();
    if (!attachment || !connection) return;
    try {
      const saved = await Promise.all(
        files.map(async (file) => {
          const fileName = file.name || 'terminal-image';
          const image = await saveEditorImage({
            base64Data: await readAsBase64(file),
            fileName,
            mimeType: file.type,
            projectId: attachment.projectId,
            scope: 'message',
            todoId: attachment.todoId,
          });
          return { fileName, markdownPath: image.markdownPath };
        }),
      );
      if (!target.removed() && target.ownsInput()) target.reportWrite(connection.write(imageAttachmentText(saved)));
    } catch {
      // A failed save leaves the terminal untouched.
    }
  };
  const onPaste = (event: ClipboardEvent) => {
    if (!target.attachment() || !target.connection()) return;
    const images = imageFilesOfClipboard(event.clipboardData);
    if (images.length === 0) return;
    event.preventDefault();
    event.stopPropagation();
    void saveAndType(images);
  };
  const onDragOver = (event: DragEvent) => {
    if (target.attachment()) event.preventDefault();
  };
  const onDrop = (event: DragEvent) => {
    if (!target.attachment()) return;
    event.preventDefault();
    event.stopPropagation();
    const images = Array.from(event.dataTransfer?.files ?? []).filter((file) => file.type.startsWith('image/'));
    if (images.length > 0 && target.connection()) void saveAndType(images);
  };
  surface.addEventListener('paste', onPaste, true);
  surface.addEventListener('dragover', onDragOver);
  surface.addEventListener('drop', onDrop, true);
  return () => {
    surface.removeEventListener('paste', onPaste, true);
    surface.removeEventListener('dragover', onDragOver);
    surface.removeEventListener('drop', onDrop, true);
  };
}

// Paths of files dropped on the window, typed while the focus is inside the surface.
export function listenForDroppedPaths(target: DropTarget): () => void {
  let stop: (() => void) | null = null;
  let stopped = false;
  void getBridge()
    .onFileDrop((drop) => {
      if (drop.type !== 'drop' || drop.paths.length === 0) return;
      if (!target.surface.contains(document.activeElement)) return;
      const connection = target.connection();
      const text = droppedPathsText(drop.paths);
      if (text && connection && target.ownsInput()) target.reportWrite(connection.write(text));
    })
    .then((unlisten) => {
      if (stopped) unlisten();
      else stop = unlisten;
    })
    .catch(() => {});
  return () => {
    stopped = true;
    stop?.();
  };
}
