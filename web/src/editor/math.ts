// Math written as $…$ (inline) or $$…$$ (display, inline or on lines of its own) is kept as its
// TeX source in the document and typeset with KaTeX when shown. The source is written back as it
// was typed, so no Markdown escaping ever touches it.

import { Node, type NodeViewRendererProps } from '@tiptap/core';
import type { NodeView } from '@tiptap/pm/view';
import { whenNearView } from './nearView';

export type MathRenderer = (latex: string, display: boolean, into: HTMLElement) => void;

const INLINE_MATH = /^(\$\$?)((?:\\.|[^\\$\n])+?)\1(?!\d)/;
const BLOCK_MATH_START = /(?:^|\n) {0,3}\$\$[ \t]*\n/;
const PARAGRAPH_END = /\n *(?:\n|$)/;
const BLOCK_MATH = /^ {0,3}\$\$[ \t]*\n([\s\S]*?)\n {0,3}\$\$[ \t]*(?:\n|$)/;

function mathView(renderer: MathRenderer | undefined, display: boolean) {
  return ({ node }: NodeViewRendererProps): NodeView => {
    const dom = document.createElement(display ? 'div' : 'span');
    dom.className = display ? 'math-block' : 'math-inline';
    dom.contentEditable = 'false';
    let latex = '';
    // Typesetting waits until the formula is near the view; the source is shown until then.
    let near = false;
    const draw = (next: string) => {
      latex = next;
      dom.textContent = display ? `$$${next}$$` : `$${next}$`;
      if (near) renderer?.(next, display || node.attrs.display === true, dom);
    };
    draw(String(node.attrs.latex ?? ''));
    const cancel = renderer
      ? whenNearView(dom, () => {
          near = true;
          draw(latex);
        })
      : () => {};
    return {
      dom,
      update: (updated) => {
        if (updated.type !== node.type) return false;
        const next = String(updated.attrs.latex ?? '');
        if (next !== latex) draw(next);
        return true;
      },
      ignoreMutation: () => true,
      destroy: cancel,
    };
  };
}

export function mathExtensions(renderer?: MathRenderer) {
  const inline = Node.create({
    name: 'mathInline',
    group: 'inline',
    inline: true,
    atom: true,
    addAttributes: () => ({ latex: { default: '' }, display: { default: false } }),
    parseHTML: () => [{ tag: 'span[data-math-inline]', getAttrs: (el) => ({ latex: (el as HTMLElement).getAttribute('data-latex') ?? '' }) }],
    renderHTML: ({ node }) => ['span', { 'data-math-inline': '', 'data-latex': node.attrs.latex }, `$${node.attrs.latex}$`],
    markdownTokenName: 'mathInline',
    markdownTokenizer: {
      name: 'mathInline',
      level: 'inline',
      start: (src: string) => src.indexOf('$'),
      tokenize: (src: string) => {
        const match = INLINE_MATH.exec(src);
        if (!match) return undefined;
        return { type: 'mathInline', raw: match[0], text: match[2], display: match[1] === '$$' };
      },
    },
    parseMarkdown: (token, helpers) =>
      helpers.createNode('mathInline', { latex: String(token.text ?? ''), display: token.display === true }),
    renderMarkdown: (node) => {
      const fence = node.attrs?.display ? '$$' : '$';
      return `${fence}${String(node.attrs?.latex ?? '')}${fence}`;
    },
    addNodeView() {
      return renderer ? mathView(renderer, false) : null;
    },
  });
  const block = Node.create({
    name: 'mathBlock',
    group: 'block',
    atom: true,
    addAttributes: () => ({ latex: { default: '' } }),
    parseHTML: () => [{ tag: 'div[data-math-block]', getAttrs: (el) => ({ latex: (el as HTMLElement).getAttribute('data-latex') ?? '' }) }],
    renderHTML: ({ node }) => ['div', { 'data-math-block': '', 'data-latex': node.attrs.latex }, `$$${node.attrs.latex}$$`],
    markdownTokenName: 'mathBlock',
    markdownTokenizer: {
      name: 'mathBlock',
      level: 'block',
      // Only the paragraph being read can be cut short by a start, so the search ends with it (at
      // the first empty line); searching the whole rest at every paragraph made long texts slow.
      start: (src: string) => {
        const end = src.search(PARAGRAPH_END);
        const at = (end < 0 ? src : src.slice(0, end + 1)).search(BLOCK_MATH_START);
        return at > 0 ? at + 1 : at;
      },
      tokenize: (src: string) => {
        const match = BLOCK_MATH.exec(src);
        if (!match) return undefined;
        return { type: 'mathBlock', raw: match[0], text: match[1] };
      },
    },
    parseMarkdown: (token, helpers) => helpers.createNode('mathBlock', { latex: String(token.text ?? '') }),
    renderMarkdown: (node) => `$$\n${String(node.attrs?.latex ?? '')}\n$$`,
    addNodeView() {
      return renderer ? mathView(renderer, true) : null;
    },
  });
  return [inline, block];
}
