// A long text is shown in two steps: first its opening blocks, read on their own so the editor
// appears at once, then the whole text read in one piece (so references defined anywhere resolve
// exactly as before) and added to the editor in slices while the page stays responsive. Anything
// the user does with the editor completes the load first, so edits, saves and exports always see
// the whole text.

import type { Editor } from '@tiptap/core';
import type { Fragment, Node as ProseNode } from '@tiptap/pm/model';
import { prepareMarkdownForImport } from './markdownImport';

// Texts up to this size are read in one step.
export const PROGRESSIVE_MIN_CHARS = 20_000;
// Roughly a few screens of text come first.
export const FIRST_VIEW_LINES = 80;
// Blocks added per slice.
export const SLICE_BLOCKS = 150;

export const LOAD_META = 'kestrovan-load';

const FENCE = /^((?:\s{0,3}>)*)\s{0,3}(`{3,}|~{3,})/;
const DEFINITION = /^ {0,3}\[(?:[^\]\\\n]|\\.)+\]:[ \t]*\S/;
// A line that cannot continue a list, quote, table, HTML block or math block above it.
const FRESH_START = /^[A-Za-z#_\u0080-\uffff]/;

export interface FirstView {
  // The opening blocks, followed by the text's reference definitions.
  source: string;
  // Characters of the text the opening blocks cover.
  covers: number;
}

// The opening part of `text` for the first view, or null when the text is short enough to read
// at once. The cut falls on a blank line outside code fences and math, before a line that starts a
// new paragraph or heading, so the opening blocks usually read the same as within the whole text;
// where they do not, the whole text's reading replaces them.
export function firstView(text: string, minChars = PROGRESSIVE_MIN_CHARS, lines = FIRST_VIEW_LINES): FirstView | null {
  if (text.length < minChars) return null;
  const all = text.split('\n');
  let fence: { char: string; length: number } | null = null;
  let math = false;
  let offset = 0;
  let cut = -1;
  const definitions: string[] = [];
  for (let i = 0; i < all.length; i += 1) {
    const line = all[i]!;
    const lineStart = offset;
    offset += line.length + 1;
    const match = FENCE.exec(line);
    if (fence) {
      if (match && match[2]![0] === fence.char && match[2]!.length >= fence.length) fence = null;
      continue;
    }
    if (match) {
      fence = { char: match[2]![0]!, length: match[2]!.length };
      continue;
    }
    if (/^\s{0,3}\$\$/.test(line)) math = !math;
    if (math) continue;
    if (cut < 0) {
      if (i >= lines && line.trim() === '' && FRESH_START.test(all[i + 1] ?? '') && !DEFINITION.test(all[i + 1] ?? '')) cut = lineStart;
    } else if (DEFINITION.test(line) && (all[i - 1] ?? '').trim() === '') {
      definitions.push(line);
    }
  }
  if (cut < 0 || cut >= text.length - 1) return null;
  const head = text.slice(0, cut);
  return { source: definitions.length > 0 ? `${head}\n\n${definitions.join('\n')}\n` : head, covers: cut };
}

// What the editor reads first: the first view of a long text, or the whole text, prepared for
// import (the import rules work line by line, so preparing the opening alone gives the same lines).
export function firstContent(text: string, minChars?: number, lines?: number): { content: string; partial: boolean } {
  const view = firstView(text, minChars, lines);
  return { content: prepareMarkdownForImport(view ? view.source : text), partial: view !== null };
}

// The whole readings of recent texts, so reopening a text does not read it again.
const READ_LIMIT = 4;
const readings = new Map<string, unknown>();

function readWhole(editor: Editor, source: string): ProseNode {
  let json = readings.get(source);
  if (json === undefined) {
    json = editor.markdown!.parse(prepareMarkdownForImport(source));
    readings.set(source, json);
    if (readings.size > READ_LIMIT) readings.delete(readings.keys().next().value!);
  } else {
    readings.delete(source);
    readings.set(source, json);
  }
  return editor.schema.nodeFromJSON(json);
}

export interface LoadScheduler {
  // Runs `task` when the page is idle; returns a cancel function.
  later(task: () => void): () => void;
  // Runs `task` soon, after pending input; returns a cancel function.
  soon(task: () => void): () => void;
}

// Idle work waits for the first frame with the first view, so an idle deadline cannot come first.
export const browserScheduler: LoadScheduler = {
  later(task) {
    let cancel = () => window.cancelAnimationFrame(frame);
    const frame = window.requestAnimationFrame(() => {
      const timer = window.setTimeout(() => {
        const idle = (window as { requestIdleCallback?: (cb: () => void, options?: { timeout: number }) => number }).requestIdleCallback;
        if (idle) {
          const handle = idle(task, { timeout: 300 });
          cancel = () => window.cancelIdleCallback(handle);
        } else {
          const handle = window.setTimeout(task, 50);
          cancel = () => window.clearTimeout(handle);
        }
      }, 0);
      cancel = () => window.clearTimeout(timer);
    });
    return () => cancel();
  },
  soon(task) {
    const handle = window.setTimeout(task, 0);
    return () => window.clearTimeout(handle);
  },
};

// Completes the editor's document in the background. `start` is called after the editor shows the
// first view of `source`; `complete` finishes at once.
export class ProgressiveLoader {
  private source: string | null = null;
  private whole: ProseNode | null = null;
  // Blocks of the whole reading already in the editor, once slices are being added.
  private added = -1;
  private cancel: (() => void) | null = null;
  private firstDoc: ProseNode | null = null;

  constructor(
    private readonly editor: () => Editor | null,
    private readonly scheduler: LoadScheduler = browserScheduler,
  ) {}

  get pending(): boolean {
    return this.source !== null;
  }

  // The editor now shows the first view of the stored text `source`.
  start(source: string): void {
    this.stop();
    const editor = this.editor();
    if (!editor) return;
    this.source = source;
    this.firstDoc = editor.state.doc;
    this.cancel = this.scheduler.later(() => this.step());
  }

  // Forgets the pending rest (a new text was loaded).
  stop(): void {
    this.cancel?.();
    this.cancel = null;
    this.source = null;
    this.whole = null;
    this.added = -1;
    this.firstDoc = null;
  }

  // Brings in everything still missing, now.
  complete(): void {
    if (!this.pending) return;
    this.cancel?.();
    this.cancel = null;
    this.advance(Infinity);
  }

  private step(): void {
    this.cancel = null;
    if (!this.pending) return;
    // Reading the whole text is one task; each slice is another.
    if (this.whole === null) this.read();
    else this.advance(SLICE_BLOCKS);
    if (this.pending) this.cancel = this.scheduler.soon(() => this.step());
  }

  private read(): ProseNode | null {
    const editor = this.editor();
    if (!editor || this.source === null) return null;
    this.whole ??= readWhole(editor, this.source);
    return this.whole;
  }

  private advance(blocks: number): void {
    const editor = this.editor();
    const whole = this.read();
    if (!editor || !whole || editor.isDestroyed) {
      this.stop();
      return;
    }
    const doc = editor.state.doc;
    const tr = editor.state.tr;
    if (this.added < 0) {
      // The first view's blocks that read the same in the whole text stay; the rest is replaced.
      const first = this.firstDoc!;
      let same = 0;
      let from = 0;
      while (same < first.childCount && same < whole.childCount && first.child(same).eq(whole.child(same))) {
        from += first.child(same).nodeSize;
        same += 1;
      }
      const end = Math.min(same + blocks, whole.childCount);
      // Only if something edited the first view before the load completed: keep all that is shown
      // and add the rest after it, rather than drop what was typed.
      if (doc !== first) from = doc.content.size;
      tr.replaceWith(from, doc.content.size, sliceOf(whole, same, end));
      this.added = end;
    } else {
      const end = Math.min(this.added + blocks, whole.childCount);
      tr.insert(doc.content.size, sliceOf(whole, this.added, end));
      this.added = end;
    }
    tr.setMeta(LOAD_META, true).setMeta('addToHistory', false).setMeta('preventAutolink', true);
    editor.view.dispatch(tr);
    if (this.added >= whole.childCount) this.stop();
  }
}

function sliceOf(doc: ProseNode, from: number, to: number): Fragment {
  let start = 0;
  for (let i = 0; i < from; i += 1) start += doc.child(i).nodeSize;
  let end = start;
  for (let i = from; i < to; i += 1) end += doc.child(i).nodeSize;
  return doc.content.cut(start, end);
}
