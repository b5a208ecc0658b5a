// The one editor of every long text: rich or raw Markdown, its own saving two seconds after the
// last change, the conflict banner when the stored text changed elsewhere, the table of contents,
// images stored through the desktop, diagrams, math and the PDF export. The rich document is
// useRichEditor's, images useEditorImages', the contents useTableOfContents'; this component holds
// the raw text, the mode, the scroll memory and the view.

import { generateHTML } from '@tiptap/core';
import { EditorContent } from '@tiptap/react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { getBridge } from '../bridge';
import { openLinkTarget } from '../client/links';
import { useSlowdownSurface } from '../profiler/useSlowdownProfiler';
import { markdownToDocument } from './converter';
import { EditorToolbar } from './EditorToolbar';
import {
  acceptedFontFamily,
  acceptedFontSize,
  acceptedMaxImageHeight,
  downloadsFolder,
  scrollMemory,
  type AttachmentTarget,
} from './editorEnvironment';
import { ExportDialog } from './ExportDialog';
import { editorExtensions } from './extensions';
import { exportTitle, printHtml } from './printExport';
import { useUnsavedEdit, type UnsavedEdit } from '../shared/unsavedEdit';
import { SaveController, type SaveStatus } from './saveController';
import { TocColumn } from './TocColumn';
import { useEditorImages } from './useEditorImages';
import { useRichEditor } from './useRichEditor';
import { useTableOfContents } from './useTableOfContents';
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
  // May answer the save's outcome ({ok:false, error} or a rejection keeps the text marked unsaved).
  onSave: (text: string) => unknown;
  placeholder?: string;
  saveStatusLabels?: { clean: string; dirty: string };
  scrollKey?: string;
  tocHidden?: boolean;
  tocWidth?: number;
}

const DEFAULT_STATUS = { clean: 'Saved', dirty: 'Saving...' };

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
  const { ariaLabel, conflictLabel, markdown, onDraftChange, placeholder = 'Type description here', saveStatusLabels = DEFAULT_STATUS, scrollKey } = props;
  useSlowdownSurface('markdown-editor', scrollKey ?? ariaLabel);
  const [ownMode, setOwnMode] = useState<EditorMode>('rich');
  const mode = props.mode ?? ownMode;
  const rich = mode === 'rich';
  const [status, setStatus] = useState<SaveStatus>({ dirty: false, conflict: false, unsaved: false });
  const [rawText, setRawText] = useState(markdown);
  // The text the table of contents reads: the raw text, or the rich document as last exported.
  const [tocText, setTocText] = useState(markdown);
  const [exportFolder, setExportFolder] = useState<string | null>(null);
  const [linkButton, setLinkButton] = useState<LinkButton | null>(null);

  const latest = useRef(props);
  latest.current = props;
  const modeRef = useRef(mode);
  modeRef.current = mode;
  const rawRef = useRef<HTMLTextAreaElement>(null);
  const richScroll = useRef<HTMLDivElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const unsavedRef = useRef<UnsavedEdit<string> | null>(null);
  const save = useCallback((text: string) => void unsavedRef.current?.save(text), []);
  const controller = useMemo(() => new SaveController(markdown, browserTimers, setStatus), []); // eslint-disable-line react-hooks/exhaustive-deps
  const unsaved = useUnsavedEdit<string>(
    (text) => latest.current.onSave(text),
    (text, outcome, newest) => {
      if (!newest) return;
      if (outcome.ok) controller.saveSucceeded(text);
      else controller.saveFailed();
    },
  );
  unsavedRef.current = unsaved;
  const conflictRef = useRef(false);
  conflictRef.current = status.conflict;

  const insertAtRawCursor = (text: string) => {
    const field = rawRef.current;
    if (!field) return;
    const start = field.selectionStart ?? field.value.length;
    const end = field.selectionEnd ?? start;
    const next = field.value.slice(0, start) + text + field.value.slice(end);
    onRawChange(next);
    window.requestAnimationFrame(() => field.setSelectionRange(start + text.length, start + text.length));
  };

  const imagesRef = useRef<ReturnType<typeof useEditorImages> | null>(null);
  const { editor, loader, loaded, loadRich, exportRich } = useRichEditor({
    markdown,
    ariaLabel,
    placeholder,
    controller,
    save,
    onDraftChange: () => latest.current.onDraftChange,
    conflict: conflictRef,
    rich: () => modeRef.current === 'rich',
    onTocText: setTocText,
    onPasteImages: (files) => void imagesRef.current?.insertFiles(files, null),
    onPasteHtmlWithImages: (html) => void imagesRef.current?.pasteHtml(html),
    onDropImages: (files, at) => void imagesRef.current?.insertFiles(files, at),
    onOpenImage: (address) => latest.current.onOpenImage?.(address),
    onLinkClick: (link, start, end) => {
      const frame = rootRef.current?.querySelector('.markdown-body')?.getBoundingClientRect();
      if (!link || !frame) {
        setLinkButton(null);
        return;
      }
      setLinkButton({
        href: link.href,
        label: link.text || link.href,
        left: Math.max(6, end.right - frame.left + 6),
        top: Math.max(6, start.top - frame.top),
      });
    },
  });
  const images = useEditorImages({
    editor,
    loader,
    attachment: () => latest.current.attachmentTarget,
    conflict: () => conflictRef.current,
    insertAtRawCursor,
  });
  imagesRef.current = images;
  const toc = useTableOfContents(props, tocText, richScroll, () => modeRef.current === 'rich');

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
  const onScroll = () => {
    const target = scrollTarget();
    if (scrollKey && target) scrollMemory.set(scrollKey, target.scrollTop);
    toc.followScroll();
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

  function onRawChange(text: string) {
    setRawText(text);
    setTocText(text);
    controller.editedText(text, save, onDraftChange);
  }

  const insertPlainText = (text: string) => {
    if (conflictRef.current || text === '') return;
    if (modeRef.current === 'raw') insertAtRawCursor(text);
    else loaded().chain().focus().insertContent({ type: 'text', text }).run();
  };

  // Ctrl+Shift+V pastes the clipboard as plain text.
  const onKeyDownCapture = (event: React.KeyboardEvent) => {
    if ((event.ctrlKey || event.metaKey) && event.shiftKey && !event.altKey && event.key.toLowerCase() === 'v') {
      event.preventDefault();
      void navigator.clipboard?.readText().then(insertPlainText, () => undefined);
    }
  };

  // Paths of files dropped on the window while this editor has focus.
  const insertPathsRef = useRef(insertPlainText);
  insertPathsRef.current = insertPlainText;
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let gone = false;
    void getBridge()
      .onFileDrop((event) => {
        if (event.type !== 'drop' || event.paths.length === 0 || conflictRef.current) return;
        if (!rootRef.current?.contains(document.activeElement)) return;
        insertPathsRef.current(event.paths.join('\n'));
      })
      .then((stop) => {
        if (gone) stop();
        else unlisten = stop;
      });
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  const format = (command: 'bold' | 'heading' | 'bullets' | 'tasks' | 'code') => {
    const chain = loaded().chain().focus();
    if (command === 'bold') chain.toggleBold().run();
    else if (command === 'heading') chain.toggleHeading({ level: 1 }).run();
    else if (command === 'bullets') chain.toggleBulletList().run();
    else if (command === 'tasks') chain.toggleTaskList().run();
    else chain.toggleCodeBlock().run();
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

  const reload = () => {
    controller.reload(markdown);
    setRawText(markdown);
    setTocText(markdown);
    loadRich(markdown);
  };

  const openExport = () => {
    setExportFolder('Downloads');
    void downloadsFolder().then((folder) => setExportFolder((open) => (open === null ? null : folder ?? 'Downloads')));
  };

  const exportPdf = () => {
    setExportFolder(null);
    const html = modeRef.current === 'rich' ? loaded().getHTML() : generateHTML(markdownToDocument(rawText), editorExtensions());
    printHtml(exportTitle(ariaLabel), html);
  };

  const focusEnd = (event: React.MouseEvent) => {
    if (event.target !== event.currentTarget || status.conflict) return;
    event.preventDefault();
    loaded().commands.focus('end');
  };

  const style = {
    '--editor-font-family': acceptedFontFamily(props.fontFamily),
    '--editor-font-size': acceptedFontSize(props.fontSize),
    '--editor-max-image-height': acceptedMaxImageHeight(props.maxImageHeight),
    gridTemplateColumns: toc.hidden ? '1fr' : `${toc.width}px 8px 1fr`,
  } as CSSProperties;

  return (
    <div className="markdown-editor" ref={rootRef} data-mode={mode} data-conflict={status.conflict} onKeyDownCapture={onKeyDownCapture}>
      <EditorToolbar
        ariaLabel={ariaLabel}
        tocHidden={toc.hidden}
        rich={rich}
        status={status}
        statusLabels={saveStatusLabels}
        unsavedError={unsaved.failed?.error ?? null}
        onRetry={() => controller.saveNow(currentText(), save)}
        onToggleToc={toc.toggle}
        onMode={switchMode}
        onExport={openExport}
        onFormat={format}
        onLink={setLink}
        onOverwrite={() => controller.overwrite(currentText(), save)}
        onReload={reload}
      />
      {status.conflict ? (
        <div className="conflict-banner" role="alert">
          {conflictLabel}
        </div>
      ) : null}
      <div className="markdown-columns" style={style}>
        {toc.hidden ? null : <TocColumn toc={toc} onChoose={(index) => toc.chooseHeading(index, loaded)} />}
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
              onDrop={(event) => void images.dropOnRaw(event)}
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
      {exportFolder !== null ? <ExportDialog folder={exportFolder} onCancel={() => setExportFolder(null)} onExport={exportPdf} /> : null}
    </div>
  );
}
