// Images brought into the editor: files pasted or dropped (stored through the desktop, then
// inserted), pasted HTML with embedded images (each stored, or dropped when it cannot be), and
// images dropped on the raw text (inserted as Markdown at the cursor).

import type { Editor } from '@tiptap/core';
import { ACCEPTED_IMAGE_TYPES, storeImage, type AttachmentTarget } from './editorEnvironment';
import { embeddedImages, parsePastedHtml, pastedHtmlForEditor } from './pastedHtml';
import type { ProgressiveLoader } from './progressiveLoad';

export function useEditorImages({
  editor,
  loader,
  attachment,
  conflict,
  insertAtRawCursor,
}: {
  editor: Editor;
  loader: ProgressiveLoader;
  attachment(): AttachmentTarget | undefined;
  conflict(): boolean;
  insertAtRawCursor(text: string): void;
}) {
  const insertFiles = async (files: File[], at: number | null) => {
    for (const file of files) {
      const src = await storeImage(attachment(), { name: file.name, type: file.type, blob: file });
      if (src === null) continue;
      loader.complete();
      const chain = editor.chain().focus();
      const content = at === null ? [{ type: 'image', attrs: { src, alt: '' } }, { type: 'paragraph' }] : [{ type: 'image', attrs: { src, alt: '' } }];
      if (at === null) chain.insertContent(content).run();
      else chain.insertContentAt(at, content).run();
    }
  };

  const pasteHtml = async (html: string) => {
    const doc = parsePastedHtml(html);
    for (const image of embeddedImages(doc)) {
      const src = await storeImage(attachment(), { name: image.fileName, type: image.mimeType, base64Data: image.base64Data });
      if (src === null) image.element.remove();
      else image.element.setAttribute('src', src);
    }
    loader.complete();
    editor.chain().focus().insertContent(pastedHtmlForEditor(doc)).run();
  };

  const dropOnRaw = async (event: React.DragEvent<HTMLTextAreaElement>) => {
    const files = Array.from(event.dataTransfer.files).filter((file) => ACCEPTED_IMAGE_TYPES.includes(file.type));
    if (files.length === 0) return;
    event.preventDefault();
    const target = attachment();
    if (!target || conflict()) return;
    const lines: string[] = [];
    for (const file of files) {
      const src = await storeImage(target, { name: file.name, type: file.type, blob: file });
      if (src !== null) lines.push(`![](${src})`);
    }
    if (lines.length > 0) insertAtRawCursor(lines.join('\n'));
  };

  return { insertFiles, pasteHtml, dropOnRaw };
}
