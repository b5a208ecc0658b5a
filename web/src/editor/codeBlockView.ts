// Code blocks in the rich view: plain code, or for Mermaid the drawn diagram followed by its
// editable source folded away under "Mermaid source".

import type { NodeViewRendererProps } from '@tiptap/core';
import type { Node as ProseNode } from '@tiptap/pm/model';
import type { NodeView } from '@tiptap/pm/view';
import { MERMAID_EMPTY, MERMAID_FAILED, MERMAID_RENDERING, renderMermaid } from './diagrams';
import { isMermaidLanguage } from './extensions';
import { whenNearView } from './nearView';

const RENDER_DELAY_MS = 300;

export function codeBlockView({ node }: NodeViewRendererProps): NodeView {
  const mermaid = isMermaidLanguage(node.attrs.language);
  const dom = document.createElement('div');
  dom.className = mermaid ? 'code-block mermaid-block' : 'code-block';
  const pre = document.createElement('pre');
  const code = document.createElement('code');
  const language = typeof node.attrs.language === 'string' ? node.attrs.language : '';
  if (language) code.className = `language-${language}`;
  pre.append(code);
  if (!mermaid) {
    dom.append(pre);
    return { dom, contentDOM: code, update: (next: ProseNode) => next.type === node.type && next.attrs.language === node.attrs.language };
  }

  const diagram = document.createElement('div');
  diagram.className = 'mermaid-diagram';
  diagram.contentEditable = 'false';
  const details = document.createElement('details');
  const summary = document.createElement('summary');
  summary.contentEditable = 'false';
  summary.textContent = 'Mermaid source';
  details.append(summary, pre);
  dom.append(diagram, details);

  let source: string | null = null;
  let first = true;
  let timer = 0;
  let generation = 0;
  const show = (state: string, text: string, alert = false) => {
    diagram.replaceChildren();
    const line = document.createElement('div');
    line.className = 'mermaid-status';
    line.dataset.state = state;
    if (alert) line.setAttribute('role', 'alert');
    line.textContent = text;
    diagram.append(line);
  };
  const draw = (text: string) => {
    if (text === source) return;
    source = text;
    const mine = ++generation;
    window.clearTimeout(timer);
    if (diagram.childElementCount === 0) show('rendering', MERMAID_RENDERING);
    timer = window.setTimeout(() => {
      void renderMermaid(text).then((result) => {
        if (mine !== generation) return;
        if (result.kind === 'empty') show('empty', MERMAID_EMPTY);
        else if (result.kind === 'error') {
          show('error', MERMAID_FAILED, true);
          const detail = document.createElement('div');
          detail.className = 'mermaid-error';
          detail.textContent = result.message;
          diagram.firstElementChild?.append(detail);
        } else {
          diagram.innerHTML = result.html;
        }
      });
    }, first ? 0 : RENDER_DELAY_MS);
    first = false;
  };
  // The first drawing waits until the block is near the view; later edits redraw it directly.
  let pending: string | null = node.textContent;
  show('rendering', MERMAID_RENDERING);
  const cancelFirst = whenNearView(dom, () => {
    const text = pending;
    pending = null;
    if (text !== null) draw(text);
  });
  const drawOrWait = (text: string) => {
    if (pending !== null) pending = text;
    else draw(text);
  };
  return {
    dom,
    contentDOM: code,
    update: (next: ProseNode) => {
      if (next.type !== node.type || !isMermaidLanguage(next.attrs.language)) return false;
      drawOrWait(next.textContent);
      return true;
    },
    ignoreMutation: (mutation) => mutation.type !== 'selection' && !code.contains(mutation.target),
    destroy: () => {
      cancelFirst();
      generation += 1;
      window.clearTimeout(timer);
    },
  };
}
