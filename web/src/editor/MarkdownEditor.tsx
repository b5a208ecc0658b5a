// The one editor of every long text: rich or raw Markdown, its own saving two seconds after the
// last change, the conflict banner when the stored text changed elsewhere, the table of contents,
// images stored through the desktop, diagrams, math and the PDF export.

import { generateHTML, type Editor } from '@tiptap/core';
import { Markdown } from '@tiptap/markdown';
import { EditorContent, useEditor } from '@tiptap/react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { getBridge } from '../bridge';
import { openLinkTarget } from '../client/links';
import { DialogFrame } from '../shared/DialogFrame';
import { codeBlockView } from './codeBlockView';
import { DocumentEnds } from './documentEnds';
import { MARKDOWN_INDENT, markdownToDocument, tidyTableSpacing } from './converter';
import { renderMath } from './diagrams';
import {
  ACCEPTED_IMAGE_TYPES,
  acceptedFontFamily,
  acceptedFontSize,
  acceptedMaxImageHeight,
  downloadsFolder,
  homeFolder,
  knownHomeFolder,
  imageAddressFor,
  scrollMemory,
  storeImage,
  type AttachmentTarget,
} from './editorEnvironment';
import { editorExtensions } from './extensions';
import { firstContent, LOAD_META, ProgressiveLoader } from './progressiveLoad';
import { embeddedImages, parsePastedHtml, pastedHtmlForEditor } from './pastedHtml';
import { exportTitle, printHtml } from './printExport';
import { SaveController, type SaveStatus } from './saveController';
import { activeHeadingIndex, clampTocWidth, TOC_WIDTH_DEFAULT, tocEntries, tocWidthAfterKey } from './toc';
import './editor.css';

export type EditorMode = 'rich' | 'raw';
export type { AttachmentTarget };

export interface MarkdownEditorProps {
  ariaLabel: string;
  attachmentTarget?: AttachmentTarget;
  conflictLabel: string;
  fontFamily?: string;
  fontSize?: string;
  maxImageHeight?: string;
  markdown: string;
  mode?: EditorMode;
  onDraftChange?: (text: string) => void;
  onOpenImage?: (address: string) => void;
  onModeChange?: (mode: EditorMode) => void;
  onTocHiddenChange?: (hidden: boolean) => void;
  onTocWidthChange?: (width: number) => void;
  onSave: (text: string) => void;
  placeholder?: string;
  saveStatusLabels?: { clean: string; dirty: string };
  scrollKey?: string;
  tocHidden?: boolean;
  tocWidth?: number;
}

const DEFAULT_STATUS = { clean: 'Saved', dirty: 'Saving...' };

function exportEditor(editor: Editor): string {
  return tidyTableSpacing(editor.getMarkdown());
}

interface LinkButton {
  href: string;
  label: string;
  left: number;
  top: number;
}

const browserTimers = {
  set: (callback: () => void, ms: number) => window.setTimeout(callback, ms),
  clear: (handle: unknown) => window.clearTimeout(handle as number),
};

export function MarkdownEditor(props: MarkdownEditorProps) {
  const {
    ariaLabel,
    attachmentTarget,
    conflictLabel,
    markdown,
    onDraftChange,
    placeholder = 'Type description here',
    saveStatusLabels = DEFAULT_STATUS,
    scrollKey,
  } = props;
  const [ownMode, setOwnMode] = useState<EditorMode>('rich');
  const mode = props.mode ?? ownMode;
  const [status, setStatus] = useState<SaveStatus>({ dirty: false, conflict: false });
  const [rawText, setRawText] = useState(markdown);
  // The text the table of contents reads: the raw text, or the rich document as last exported.
  const [tocText, setTocText] = useState(markdown);
  const [ownTocHidden, setOwnTocHidden] = useState(true);
  const [ownTocWidth, setOwnTocWidth] = useState(TOC_WIDTH_DEFAULT);
  const [dragWidth, setDragWidth] = useState<number | null>(null);
  const [activeHeading, setActiveHeading] = useState(0);
  const [exportOpen, setExportOpen] = useState(false);
  const [exportFolder, setExportFolder] = useState('Downloads');
  const [linkButton, setLinkButton] = useState<LinkButton | null>(null);
  const [home, setHome] = useState<string | null>(() => knownHomeFolder() ?? null);
  const tocHidden = props.tocHidden ?? ownTocHidden;
  const tocWidth = clampTocWidth(dragWidth ?? props.tocWidth ?? ownTocWidth);

  const latest = useRef(props);
  latest.current = props;
  const modeRef = useRef(mode);
  modeRef.current = mode;
  const rawRef = useRef<HTMLTextAreaElement>(null);
  const richScroll = useRef<HTMLDivElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const save = useCallback((text: string) => latest.current.onSave(text), []);
  const controller = useMemo(() => new SaveController(markdown, browserTimers, setStatus), []); // eslint-disable-line react-hooks/exhaustive-deps
  const conflictRef = useRef(false);
  conflictRef.current = status.conflict;

  const imageAddress = useMemo(() => imageAddressFor(home), [home]);
  const imageAddressRef = useRef(imageAddress);
  imageAddressRef.current = imageAddress;
  const extensions = useMemo(
    () => [
      ...editorExtensions({ placeholder, imageAddress: (address) => imageAddressRef.current(address), codeBlockView, renderMath }),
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
  const exportRich = useCallback(() => exportEditor(loaded()), [loaded]);

  const insertImageFiles = async (files: File[], at: number | null) => {
    const editor = editorRef.current;
    if (!editor) return;
    for (const file of files) {
      const src = await storeImage(latest.current.attachmentTarget, { name: file.name, type: file.type, blob: file });
      if (src === null) continue;
      loader.complete();
      const chain = editor.chain().focus();
      const content = at === null ? [{ type: 'image', attrs: { src, alt: '' } }, { type: 'paragraph' }] : [{ type: 'image', attrs: { src, alt: '' } }];
      if (at === null) chain.insertContent(content).run();
      else chain.insertContentAt(at, content).run();
    }
  };

  const pasteHtmlWithImages = async (html: string) => {
    const doc = parsePastedHtml(html);
    for (const image of embeddedImages(doc)) {
      const src = await storeImage(latest.current.attachmentTarget, { name: image.fileName, type: image.mimeType, base64Data: image.base64Data });
      if (src === null) image.element.remove();
      else image.element.setAttribute('src', src);
    }
    loader.complete();
    editorRef.current?.chain().focus().insertContent(pastedHtmlForEditor(doc)).run();
  };

  // The editor reads its content once; later texts arrive through loadRich.
  const [initial] = useState(() => ({ text: markdown, ...firstContent(markdown) }));
  const editor = useEditor({
    extensions,
    content: initial.content,
    contentType: 'markdown',
    immediatelyRender: true,
    shouldRerenderOnTransaction: false,
    editorProps: {
      attributes: { 'aria-label': ariaLabel, role: 'textbox', 'aria-multiline': 'true', class: 'markdown-rich' },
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
        if (conflictRef.current) return true;
        const data = event.clipboardData;
        if (!data) return false;
        const files = Array.from(data.files).filter((file) => ACCEPTED_IMAGE_TYPES.includes(file.type));
        if (files.length > 0) {
          void insertImageFiles(files, null);
          return true;
        }
        const html = data.getData('text/html');
        if (html && /<img[^>]+src\s*=\s*["']?data:image\//i.test(html)) {
          void pasteHtmlWithImages(html);
          return true;
        }
        return false;
      },
      handleDrop: (view, event) => {
        const files = Array.from(event.dataTransfer?.files ?? []).filter((file) => ACCEPTED_IMAGE_TYPES.includes(file.type));
        if (files.length === 0) return false;
        if (conflictRef.current) return true;
        const at = view.posAtCoords({ left: event.clientX, top: event.clientY })?.pos ?? null;
        void insertImageFiles(files, at);
        return true;
      },
      handleClick: (view, pos) => {
        const link = linkAt(view.state.doc, pos);
        if (!link) {
          setLinkButton(null);
          return false;
        }
        const end = view.coordsAtPos(link.to);
        const start = view.coordsAtPos(link.from);
        const frame = rootRef.current?.querySelector('.markdown-body')?.getBoundingClientRect();
        if (!frame) return false;
        setLinkButton({
          href: link.href,
          label: link.text || link.href,
          left: Math.max(6, end.right - frame.left + 6),
          top: Math.max(6, start.top - frame.top),
        });
        return false;
      },
      handleDoubleClickOn: (_view, _pos, node) => {
        if (node.type.name !== 'image') return false;
        latest.current.onOpenImage?.(String(node.attrs.src ?? ''));
        return true;
      },
    },
    onUpdate: ({ editor: current, transaction }) => {
      if (!transaction.docChanged || transaction.getMeta(LOAD_META)) return;
      loader.complete();
      const p = latest.current;
      if (p.onDraftChange) {
        const text = exportEditor(current);
        controller.editedText(text, save, p.onDraftChange);
        setTocText(text);
      } else {
        controller.editedDocument(() => {
          const text = exportEditor(current);
          setTocText(text);
          return text;
        }, save);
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
    if (home === null || home === firstHome.current || modeRef.current !== 'rich') return;
    // The image view reads the address when it is created; reloading recreates the images. Only
    // "~/" addresses depend on the home folder, and reading a long text again is costly.
    if (!hasHomeRelativeImage(editor.state.doc)) return;
    const dirty = controller.dirty;
    const text = dirty ? exportRich() : controller.lastSavedText;
    imageAddressRef.current = imageAddress;
    loadRich(text);
  }, [home]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    editor.setEditable(!status.conflict);
  }, [editor, status.conflict]);

  // A new stored text arrived.
  const lastMarkdown = useRef(markdown);
  useEffect(() => {
    if (markdown === lastMarkdown.current) return;
    lastMarkdown.current = markdown;
    const outcome = controller.incoming(markdown);
    if (outcome !== 'show') return;
    setRawText(markdown);
    setTocText(markdown);
    if (modeRef.current === 'rich') loadRich(markdown);
  }, [markdown, controller, loadRich]);

  // Leaving saves what is pending.
  useEffect(
    () => () => {
      if (controller.hasPendingSave()) controller.flush();
      controller.dispose();
    },
    [controller],
  );

  // Scroll memory.
  const scrollTarget = () => (modeRef.current === 'rich' ? richScroll.current : rawRef.current);
  useLayoutEffect(() => {
    if (!scrollKey) return;
    const target = scrollTarget();
    const offset = scrollMemory.get(scrollKey);
    if (offset) loaded();
    if (target && offset !== undefined) target.scrollTop = offset;
    return () => {
      const current = scrollTarget();
      if (current) scrollMemory.set(scrollKey, current.scrollTop);
    };
  }, [scrollKey, mode]); // eslint-disable-line react-hooks/exhaustive-deps

  const headingElements = () => Array.from(richScroll.current?.querySelectorAll('.ProseMirror > h1, .ProseMirror > h2, .ProseMirror > h3') ?? []);
  const scrollFrame = useRef(0);
  const onScroll = () => {
    const target = scrollTarget();
    if (scrollKey && target) scrollMemory.set(scrollKey, target.scrollTop);
    if (modeRef.current !== 'rich' || tocHidden || scrollFrame.current) return;
    scrollFrame.current = window.requestAnimationFrame(() => {
      scrollFrame.current = 0;
      const view = richScroll.current;
      if (!view) return;
      const frame = view.getBoundingClientRect();
      const rects = headingElements().map((element) => {
        const rect = element.getBoundingClientRect();
        return { top: rect.top - frame.top, bottom: rect.bottom - frame.top };
      });
      setActiveHeading(activeHeadingIndex(rects, frame.height));
    });
  };

  const currentText = () => (modeRef.current === 'rich' ? exportRich() : rawRef.current?.value ?? rawText);

  const switchMode = (next: EditorMode) => {
    if (next === mode) return;
    if (next === 'rich') {
      loadRich(rawText);
    } else {
      const text = exportRich();
      setRawText(text);
      setTocText(text);
      if (onDraftChange) {
        controller.rememberDraft(text);
        onDraftChange(text);
      }
    }
    if (props.mode === undefined) setOwnMode(next);
    props.onModeChange?.(next);
  };

  const onRawChange = (text: string) => {
    setRawText(text);
    setTocText(text);
    controller.editedText(text, save, onDraftChange);
  };

  const overwrite = () => controller.overwrite(currentText(), save);
  const reload = () => {
    controller.reload(markdown);
    setRawText(markdown);
    setTocText(markdown);
    loadRich(markdown);
  };

  const insertAtRawCursor = (text: string) => {
    const field = rawRef.current;
    if (!field) return;
    const start = field.selectionStart ?? field.value.length;
    const end = field.selectionEnd ?? start;
    const next = field.value.slice(0, start) + text + field.value.slice(end);
    onRawChange(next);
    window.requestAnimationFrame(() => field.setSelectionRange(start + text.length, start + text.length));
  };

  const insertPlainText = (text: string) => {
    if (conflictRef.current || text === '') return;
    if (modeRef.current === 'raw') insertAtRawCursor(text);
    else loaded().chain().focus().insertContent({ type: 'text', text }).run();
  };

  const onKeyDownCapture = (event: React.KeyboardEvent) => {
    if ((event.ctrlKey || event.metaKey) && event.shiftKey && !event.altKey && event.key.toLowerCase() === 'v') {
      event.preventDefault();
      void navigator.clipboard?.readText().then(insertPlainText, () => undefined);
    }
  };

  // Files dropped on the window while this editor has focus.
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let gone = false;
    void getBridge()
      .onFileDrop((event) => {
        if (event.type !== 'drop' || event.paths.length === 0 || conflictRef.current) return;
        if (!rootRef.current?.contains(document.activeElement)) return;
        insertPlainText(event.paths.join('\n'));
      })
      .then((stop) => {
        if (gone) stop();
        else unlisten = stop;
      });
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const onRawDrop = async (event: React.DragEvent<HTMLTextAreaElement>) => {
    const files = Array.from(event.dataTransfer.files).filter((file) => ACCEPTED_IMAGE_TYPES.includes(file.type));
    if (files.length === 0) return;
    event.preventDefault();
    if (!attachmentTarget || status.conflict) return;
    const lines: string[] = [];
    for (const file of files) {
      const src = await storeImage(attachmentTarget, { name: file.name, type: file.type, blob: file });
      if (src !== null) lines.push(`![](${src})`);
    }
    if (lines.length > 0) insertAtRawCursor(lines.join('\n'));
  };

  const setLink = () => {
    const current = editor.getAttributes('link').href as string | undefined;
    const answer = window.prompt('Link URL', current ?? 'https://');
    if (answer === null) return;
    const href = answer.trim();
    const chain = loaded().chain().focus().extendMarkRange('link');
    if (href === '') chain.unsetLink().run();
    else chain.setLink({ href }).run();
  };

  const toggleToc = () => {
    const next = !tocHidden;
    if (props.tocHidden === undefined) setOwnTocHidden(next);
    props.onTocHiddenChange?.(next);
  };

  const reportTocWidth = (width: number) => {
    if (props.tocWidth === undefined) setOwnTocWidth(width);
    props.onTocWidthChange?.(width);
  };

  const onTocHandlePointerDown = (event: React.PointerEvent<HTMLDivElement>) => {
    event.preventDefault();
    const startX = event.clientX;
    const startWidth = tocWidth;
    let width = startWidth;
    const move = (e: PointerEvent) => {
      width = clampTocWidth(startWidth + e.clientX - startX);
      setDragWidth(width);
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      setDragWidth(null);
      reportTocWidth(width);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const chooseHeading = (index: number) => {
    setActiveHeading(index);
    if (modeRef.current !== 'rich') return;
    loaded();
    headingElements()[index]?.scrollIntoView({ behavior: 'smooth', block: 'start' });
  };

  const openExport = () => {
    setExportOpen(true);
    void downloadsFolder().then((folder) => setExportFolder(folder ?? 'Downloads'));
  };

  const exportPdf = () => {
    setExportOpen(false);
    const html = modeRef.current === 'rich' ? loaded().getHTML() : generateHTML(markdownToDocument(rawText), editorExtensions());
    printHtml(exportTitle(ariaLabel), html);
  };

  const focusEnd = (event: React.MouseEvent) => {
    if (event.target !== event.currentTarget || status.conflict) return;
    event.preventDefault();
    loaded().commands.focus('end');
  };

  const entries = useMemo(() => tocEntries(tocText), [tocText]);
  const style = {
    '--editor-font-family': acceptedFontFamily(props.fontFamily),
    '--editor-font-size': acceptedFontSize(props.fontSize),
    '--editor-max-image-height': acceptedMaxImageHeight(props.maxImageHeight),
    gridTemplateColumns: tocHidden ? '1fr' : `${tocWidth}px 8px 1fr`,
  } as CSSProperties;
  const rich = mode === 'rich';

  return (
    <div className="markdown-editor" ref={rootRef} data-mode={mode} data-conflict={status.conflict} onKeyDownCapture={onKeyDownCapture}>
      <div className="markdown-toolbar" role="toolbar" aria-label={`${ariaLabel} toolbar`}>
        <button type="button" className="tool-button" aria-label="Toggle table of contents" aria-pressed={!tocHidden} onClick={toggleToc}>
          TOC
        </button>
        <div className="mode-toggle" role="group" aria-label="Editor mode">
          <button type="button" className="tool-button" aria-pressed={rich} onClick={() => switchMode('rich')}>
            Rich
          </button>
          <button type="button" className="tool-button" aria-pressed={!rich} onClick={() => switchMode('raw')}>
            Raw
          </button>
        </div>
        <button type="button" className="tool-button" onClick={openExport}>
          Export
        </button>
        <span className="toolbar-divider" aria-hidden="true" />
        <button type="button" className="tool-button" aria-label="Bold" disabled={!rich} onClick={() => loaded().chain().focus().toggleBold().run()}>
          <strong>B</strong>
        </button>
        <button type="button" className="tool-button" aria-label="Heading 1" disabled={!rich} onClick={() => loaded().chain().focus().toggleHeading({ level: 1 }).run()}>
          H1
        </button>
        <button type="button" className="tool-button" aria-label="Bullet list" disabled={!rich} onClick={() => loaded().chain().focus().toggleBulletList().run()}>
          ≡
        </button>
        <button type="button" className="tool-button" aria-label="Task list" disabled={!rich} onClick={() => loaded().chain().focus().toggleTaskList().run()}>
          ☑
        </button>
        <button type="button" className="tool-button" aria-label="Code block" disabled={!rich} onClick={() => loaded().chain().focus().toggleCodeBlock().run()}>
          {'<>'}
        </button>
        <button type="button" className="tool-button" aria-label="Link" disabled={!rich} onClick={setLink}>
          Link
        </button>
        <span className="toolbar-spacer" />
        {status.conflict ? (
          <span className="conflict-actions">
            <button type="button" className="tool-button danger" onClick={overwrite}>
              Overwrite
            </button>
            <button type="button" className="tool-button" onClick={reload}>
              Reload
            </button>
          </span>
        ) : (
          <span className="save-status" role="status" data-dirty={status.dirty}>
            {status.dirty ? saveStatusLabels.dirty : saveStatusLabels.clean}
          </span>
        )}
      </div>
      {status.conflict ? (
        <div className="conflict-banner" role="alert">
          {conflictLabel}
        </div>
      ) : null}
      <div className="markdown-columns" style={style}>
        {tocHidden ? null : (
          <>
            <nav className="markdown-toc" aria-label="Table of contents">
              <div className="toc-title">Contents</div>
              {entries.length === 0 ? (
                <p className="toc-empty">No headings</p>
              ) : (
                <ol>
                  {entries.map((entry, index) => (
                    <li key={entry.id} data-level={entry.level}>
                      <button type="button" aria-current={index === activeHeading ? 'true' : undefined} onClick={() => chooseHeading(index)}>
                        {entry.text}
                      </button>
                    </li>
                  ))}
                </ol>
              )}
            </nav>
            <div
              className="toc-handle"
              role="separator"
              tabIndex={0}
              aria-orientation="vertical"
              aria-label="Resize table of contents"
              aria-valuemin={120}
              aria-valuemax={360}
              aria-valuenow={tocWidth}
              onPointerDown={onTocHandlePointerDown}
              onKeyDown={(event) => {
                const next = tocWidthAfterKey(tocWidth, event.key, event.shiftKey);
                if (next === null) return;
                event.preventDefault();
                reportTocWidth(next);
              }}
            />
          </>
        )}
        <div className="markdown-body">
          <div ref={richScroll} className="markdown-scroll" hidden={!rich} onScroll={onScroll} onMouseDown={focusEnd}>
            <EditorContent editor={editor} />
          </div>
          {rich ? null : (
            <textarea
              ref={rawRef}
              className="markdown-raw"
              aria-label={ariaLabel}
              value={rawText}
              placeholder={placeholder}
              disabled={status.conflict}
              spellCheck={false}
              onChange={(event) => onRawChange(event.target.value)}
              onScroll={onScroll}
              onDrop={(event) => void onRawDrop(event)}
            />
          )}
          {rich && linkButton ? (
            <button
              type="button"
              className="open-link-button"
              style={{ left: linkButton.left, top: linkButton.top }}
              aria-label={`Open link ${linkButton.label}`}
              title={linkButton.href}
              onClick={() => {
                void openLinkTarget(linkButton.href).catch(() => undefined);
              }}
            >
              ↗
            </button>
          ) : null}
        </div>
      </div>
      {exportOpen ? (
        <DialogFrame
          title="Export Markdown"
          onClose={() => setExportOpen(false)}
          footer={
            <>
              <button type="button" className="secondary-button" onClick={() => setExportOpen(false)}>
                Cancel
              </button>
              <button type="button" className="primary-button" onClick={exportPdf}>
                Export PDF
              </button>
            </>
          }
        >
          <p>Choose an export format.</p>
          <fieldset className="export-formats">
            <label>
              <input type="radio" name="export-format" checked readOnly /> PDF
            </label>
          </fieldset>
          <div className="field-static">
            <span>Location</span>
            <strong>{exportFolder}</strong>
          </div>
        </DialogFrame>
      ) : null}
    </div>
  );
}

function skipNodeViewRedraw() {}

interface FoundLink {
  href: string;
  text: string;
  from: number;
  to: number;
}

// The whole link around a document position, when there is one.
function hasHomeRelativeImage(doc: import('@tiptap/pm/model').Node): boolean {
  let found = false;
  doc.descendants((node) => {
    if (found) return false;
    if (node.type.name === 'image' && String(node.attrs.src ?? '').startsWith('~/')) found = true;
    return !found;
  });
  return found;
}

function linkAt(doc: import('@tiptap/pm/model').Node, pos: number): FoundLink | null {
  const $pos = doc.resolve(pos);
  const parent = $pos.parent;
  const start = $pos.start();
  let found: FoundLink | null = null;
  let run: FoundLink | null = null;
  parent.forEach((child, offset) => {
    const from = start + offset;
    const to = from + child.nodeSize;
    const mark = child.marks.find((m) => m.type.name === 'link');
    if (mark && run && run.href === mark.attrs.href && run.to === from) {
      run.to = to;
      run.text += child.text ?? '';
    } else if (mark) {
      if (run && !found && run.from <= pos && pos <= run.to) found = run;
      run = { href: String(mark.attrs.href ?? ''), text: child.text ?? '', from, to };
    } else {
      if (run && !found && run.from <= pos && pos <= run.to) found = run;
      run = null;
    }
  });
  if (run && !found && (run as FoundLink).from <= pos && pos <= (run as FoundLink).to) found = run;
  return found;
}
