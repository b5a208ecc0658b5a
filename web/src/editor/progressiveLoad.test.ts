// @vitest-environment happy-dom
// A text loaded in steps must end up exactly as when read in one piece, and must never lose what
// was typed meanwhile.

import { Editor } from '@tiptap/core';
import { Markdown } from '@tiptap/markdown';
import { afterEach, describe, expect, test } from 'vitest';
import { MARKDOWN_INDENT } from './converter';
import { editorExtensions } from './extensions';
import { prepareMarkdownForImport } from './markdownImport';
import { firstContent, firstView, LOAD_META, ProgressiveLoader, type LoadScheduler } from './progressiveLoad';

const paragraphs = (count: number, word = 'line') => Array.from({ length: count }, (_, i) => `${word} ${i} with *some* text`).join('\n\n');

describe('the first view', () => {
  test('a short text is read at once', () => {
    expect(firstView('short', 100)).toBeNull();
    expect(firstView(paragraphs(3), 0, 10)).toBeNull();
  });

  test.each([
    ['cuts on a blank line before a paragraph', `${paragraphs(3)}\n\nrest`, 2, 'line 0 with *some* text\n\nline 1 with *some* text\n'],
    ['not before a list item, quote or table row', 'a\n\n- b\n\n> c\n\n| d |\n\ne', 1, 'a\n\n- b\n\n> c\n\n| d |\n'],
    ['not inside a fence', 'a\n\n```\nb\n\nc\n```\n\nd', 1, 'a\n\n```\nb\n\nc\n```\n'],
    ['not inside display math', 'a\n\n$$\nb\n\nc\n$$\n\nd', 1, 'a\n\n$$\nb\n\nc\n$$\n'],
    ['carries the definitions from below', 'See [x][r]\n\nb\n\n[r]: https://example.com/r\n', 1, 'See [x][r]\n\n\n[r]: https://example.com/r\n'],
  ])('%s', (_name, text, lines, want) => {
    expect(firstView(text, 0, lines)?.source).toBe(want);
  });

  test('no cut at all reads at once', () => {
    expect(firstView('a\n\n```\nb\n\nc', 0, 1)).toBeNull();
  });
});

function queueScheduler() {
  const tasks: Array<() => void> = [];
  const push = (task: () => void) => {
    tasks.push(task);
    return () => {
      const at = tasks.indexOf(task);
      if (at >= 0) tasks.splice(at, 1);
    };
  };
  const scheduler: LoadScheduler = { later: push, soon: push };
  return {
    scheduler,
    runAll: () => {
      let runs = 0;
      while (tasks.length > 0) {
        tasks.shift()!();
        runs += 1;
      }
      return runs;
    },
  };
}

const editors: Editor[] = [];
afterEach(() => editors.splice(0).forEach((editor) => editor.destroy()));

function editorWith(content: string): Editor {
  const editor = new Editor({
    extensions: [...editorExtensions(), Markdown.configure({ indentation: MARKDOWN_INDENT })],
    content,
    contentType: 'markdown',
  });
  editors.push(editor);
  return editor;
}

// Starts a stepwise load of `text` with a first view of `lines` lines.
function stepwise(text: string, lines = 3) {
  const first = firstContent(text, 0, lines);
  expect(first.partial).toBe(true);
  const editor = editorWith(first.content);
  const queue = queueScheduler();
  const loader = new ProgressiveLoader(() => editor, queue.scheduler);
  loader.start(text);
  return { editor, loader, queue };
}

// Name, text, lines of the first view.
const LONG_TEXTS: Array<[string, string, number]> = [
  ['a reference defined at the end', `See [docs][d] first\n\n${paragraphs(400)}\n\n[d]: https://example.com/d "Docs"`, 3],
  ['headings, lists, code and math', `# Top\n\n${paragraphs(4)}\n\n- a\n- b\n\n\`\`\`ts\nconst a = 1;\n\nlater\n\`\`\`\n\n$$\nx^2\n\ny\n$$\n\n${paragraphs(300, 'tail')}`, 12],
  // The cut falls inside the HTML block, which the first view reads as a block of its own.
  ['a first view that reads differently within the whole text', `${paragraphs(4)}\n\n<pre>\n\ninside the block\n\n</pre>\n\n${paragraphs(200)}`, 9],
  ['letter lines and spaced image addresses on both sides of the cut', `a. first\n\n![s](my shot.png)\n\n${paragraphs(10)}\n\nb) later\n\n![t](their shot.png)\n\n${paragraphs(200)}`, 3],
];

// The one-step reading, as the editor does it.
const oneStep = (text: string) => editorWith(prepareMarkdownForImport(text)).getJSON();

describe('the stepwise load', () => {
  test.each(LONG_TEXTS)('%s ends as the one-step reading', (_name, text, lines) => {
    const whole = oneStep(text);
    const { editor, loader, queue } = stepwise(text, lines);
    expect(editor.state.doc.childCount).toBeLessThan(whole.content!.length);
    // Reading, then slices.
    expect(queue.runAll()).toBeGreaterThan(2);
    expect(loader.pending).toBe(false);
    expect(editor.getJSON()).toEqual(whole);
  });

  test('complete brings in the rest at once, without undo history', () => {
    const text = LONG_TEXTS[0]![1];
    const { editor, loader, queue } = stepwise(text);
    loader.complete();
    expect(loader.pending).toBe(false);
    expect(queue.runAll()).toBe(0);
    expect(editor.getJSON()).toEqual(oneStep(text));
    expect(editor.can().undo()).toBe(false);
  });

  test('an edit before the load completed is kept, and nothing of the text is lost', () => {
    const text = `${paragraphs(4)}\n\n${paragraphs(50, 'rest')}`;
    const { editor, loader } = stepwise(text);
    editor.commands.insertContentAt(1, 'typed ');
    loader.complete();
    const markdown = editor.getMarkdown();
    expect(markdown.startsWith('typed line 0')).toBe(true);
    expect(markdown).toContain('rest 49 with *some* text');
  });

  test('stop forgets the rest; loads are marked so they do not count as edits', () => {
    const { editor, loader, queue } = stepwise(LONG_TEXTS[1]![1]);
    const marked: boolean[] = [];
    editor.on('transaction', ({ transaction }) => marked.push(transaction.getMeta(LOAD_META) === true));
    const shown = editor.state.doc;
    loader.stop();
    queue.runAll();
    expect(editor.state.doc).toBe(shown);
    loader.start(LONG_TEXTS[1]![1]);
    queue.runAll();
    expect(marked.length).toBeGreaterThan(0);
    expect(marked.every(Boolean)).toBe(true);
  });
});
