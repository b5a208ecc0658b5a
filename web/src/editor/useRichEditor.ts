// The rich-text editor of one MarkdownEditor: built once with its extensions, fed its text (a long
// one in steps, completed before anything reads or changes the document), reloaded when a new
// stored text arrives or the home folder becomes known, and reporting every edit to the save
// controller.

import { type Editor } from '@tiptap/core';
import { Markdown } from '@tiptap/markdown';
import { useEditor } from '@tiptap/react';
import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { codeBlockView } from './codeBlockView';
import { MARKDOWN_INDENT, tidyTableSpacing } from './converter';
import { renderMath } from './diagrams';
import { DocumentEnds } from './documentEnds';
import { hasHomeRelativeImage, linkAt, type FoundLink } from './documentLinks';
import { ACCEPTED_IMAGE_TYPES, homeFolder, imageAddressFor, knownHomeFolder } from './editorEnvironment';
import { editorExtensions } from './extensions';
import { parsePastedHtml, pastedHtmlForEditor } from './pastedHtml';
import { firstContent, LOAD_META, ProgressiveLoader } from './progressiveLoad';
import type { SaveController } from './saveController';

export function exportEditor(editor: Editor): string {
  return tidyTableSpacing(editor.getMarkdown());
}

export interface RichEditorInput {
  markdown: string;
  ariaLabel: string;
  placeholder: string;
  controller: SaveController;
  save(text: string): void;
  // Edits report the text when a draft is kept (dialogs), else only when the save comes due.
  onDraftChange(): ((text: string) => void) | undefined;
  conflict: RefObject<boolean>;
  // Whether the raw text is shown (it then holds the text, not the rich document).
  rich(): boolean;
  onTocText(text: string): void;
  onPasteImages(files: File[]): void;
  onPasteHtmlWithImages(html: string): void;
  onDropImages(files: File[], at: number | null): void;
  onOpenImage(address: string): void;
  // A click on a link (null elsewhere), with the link's place in the view.
  onLinkClick(link: FoundLink | null, start: { top: number }, end: { right: number }): void;
}

export function useRichEditor(input: RichEditorInput) {
  const latest = useRef(input);
  latest.current = input;
  const { controller } = input;
  const [home, setHome] = useState<string | null>(() => knownHomeFolder() ?? null);
  const imageAddress = useMemo(() => imageAddressFor(home), [home]);
  const imageAddressRef = useRef(imageAddress);
  imageAddressRef.current = imageAddress;
  const extensions = useMemo(
    () => [
      ...editorExtensions({ placeholder: input.placeholder, imageAddress: (address) => imageAddressRef.current(address), codeBlockView, renderMath }),
      Markdown.configure({ indentation: MARKDOWN_INDENT }),
      DocumentEnds,
    ],
    // The extension list is fixed for the editor's life; a new home folder reloads the document below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );
  const editorRef = useRef<Editor | null>(null);
  // A long text arrives in the editor in steps; whatever reads or changes the document completes it.
  const loader = useMemo(() => new ProgressiveLoader(() => editorRef.current), []);
  const loaded = useCallback(() => {
    loader.complete();
    return editorRef.current!;
  }, [loader]);

  // The editor reads its content once; later texts arrive through loadRich.
  const [initial] = useState(() => ({ text: input.markdown, ...firstContent(input.markdown) }));
  const editor = useEditor({
    extensions,
    content: initial.content,
    contentType: 'markdown',
    immediatelyRender: true,
    shouldRerenderOnTransaction: false,
    editorProps: {
      attributes: { 'aria-label': input.ariaLabel, role: 'textbox', 'aria-multiline': 'true', class: 'markdown-rich' },
      // Input of any kind meets the whole document.
      handleDOMEvents: Object.fromEntries(
        ['focus', 'mousedown', 'keydown', 'beforeinput', 'paste', 'cut', 'drop', 'dragstart', 'compositionstart'].map((name) => [
          name,
          () => {
            loader.complete();
            return false;
          },
        ]),
      ),
      transformPastedHTML: (html) => pastedHtmlForEditor(parsePastedHtml(html)),
      handlePaste: (_view, event) => {
        if (latest.current.conflict.current) return true;
        const data = event.clipboardData;
        if (!data) return false;
        const files = Array.from(data.files).filter((file) => ACCEPTED_IMAGE_TYPES.includes(file.type));
        if (files.length > 0) {
          latest.current.onPasteImages(files);
          return true;
        }
        const html = data.getData('text/html');
        if (html && /<img[^>]+src\s*=\s*["']?data:image\//i.test(html)) {
          latest.current.onPasteHtmlWithImages(html);
          return true;
        }
        return false;
      },
      handleDrop: (view, event) => {
        const files = Array.from(event.dataTransfer?.files ?? []).filter((file) => ACCEPTED_IMAGE_TYPES.includes(file.type));
        if (files.length === 0) return false;
        if (latest.current.conflict.current) return true;
        const at = view.posAtCoords({ left: event.clientX, top: event.clientY })?.pos ?? null;
        latest.current.onDropImages(files, at);
        return true;
      },
      handleClick: (view, pos) => {
        const link = linkAt(view.state.doc, pos);
        if (!link) {
          latest.current.onLinkClick(null, { top: 0 }, { right: 0 });
          return false;
        }
        latest.current.onLinkClick(link, view.coordsAtPos(link.from), view.coordsAtPos(link.to));
        return false;
      },
      handleDoubleClickOn: (_view, _pos, node) => {
        if (node.type.name !== 'image') return false;
        latest.current.onOpenImage(String(node.attrs.src ?? ''));
        return true;
      },
    },
    onUpdate: ({ editor: current, transaction }) => {
      if (!transaction.docChanged || transaction.getMeta(LOAD_META)) return;
      loader.complete();
      const draft = latest.current.onDraftChange();
      if (draft) {
        const text = exportEditor(current);
        controller.editedText(text, latest.current.save, draft);
        latest.current.onTocText(text);
      } else {
        controller.editedDocument(() => {
          const text = exportEditor(current);
          latest.current.onTocText(text);
          return text;
        }, latest.current.save);
      }
    },
  });
  editorRef.current = editor;
  // The view is created with all node views, and none of them is a React one; the redraw of the
  // whole document that EditorContent asks for when it mounts would change nothing.
  editor.createNodeViews = skipNodeViewRedraw;

  // Shows a text without counting it as an edit.
  const loadRich = useCallback(
    (text: string) => {
      loader.stop();
      const first = firstContent(text);
      editor
        .chain()
        .setMeta(LOAD_META, true)
        .setMeta('addToHistory', false)
        .setMeta('preventAutolink', true)
        .setContent(first.content, { contentType: 'markdown', emitUpdate: false })
        .run();
      if (first.partial) loader.start(text);
    },
    [editor, loader],
  );
  const exportRich = useCallback(() => exportEditor(loaded()), [loaded]);

  useEffect(() => {
    if (initial.partial) loader.start(initial.text);
    return () => loader.stop();
  }, [loader]); // eslint-disable-line react-hooks/exhaustive-deps

  // The shown document once the home folder is known, so "~/" images load.
  useEffect(() => {
    if (home !== null) return;
    let cancelled = false;
    void homeFolder().then((folder) => {
      if (cancelled || folder === null) return;
      setHome(folder);
    });
    return () => {
      cancelled = true;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  const firstHome = useRef(home);
  useEffect(() => {
    if (home === null || home === firstHome.current || !latest.current.rich()) return;
    // The image view reads the address when it is created; reloading recreates the images. Only
    // "~/" addresses depend on the home folder, and reading a long text again is costly.
    if (!hasHomeRelativeImage(editor.state.doc)) return;
    const text = controller.dirty ? exportRich() : controller.lastSavedText;
    imageAddressRef.current = imageAddress;
    loadRich(text);
  }, [home]); // eslint-disable-line react-hooks/exhaustive-deps

  return { editor, loader, loaded, loadRich, exportRich };
}

function skipNodeViewRedraw() {}
