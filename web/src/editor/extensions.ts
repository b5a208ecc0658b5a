// The document model of the rich editor: which nodes and marks exist and how each reads and writes
// Markdown. The same list serves the editor and the converters used without one (tests, export of
// raw text), so both always agree on the Markdown form.

import type { AnyExtension, NodeViewRendererProps } from '@tiptap/core';
import type { NodeView } from '@tiptap/pm/view';
import { TaskItem, TaskList } from '@tiptap/extension-list';
import Image from '@tiptap/extension-image';
import { Table, TableKit } from '@tiptap/extension-table';
import { Placeholder } from '@tiptap/extensions';
import StarterKit from '@tiptap/starter-kit';
import CodeBlock from '@tiptap/extension-code-block';
import { imageMarkdown } from './imageMarkdown';
import { mathExtensions, type MathRenderer } from './math';
import { guardTableTokenizer, guardTaskListTokenizer } from './tokenizerGuards';

export const IMAGE_MIN_SIZE = 80;

export interface ExtensionOptions {
  placeholder?: string;
  // The address the page loads for a stored image address.
  imageAddress?: (address: string) => string;
  // The view of code blocks (diagrams); plain code when absent.
  codeBlockView?: (props: NodeViewRendererProps) => NodeView;
  // Typesets math; the TeX source is shown when absent.
  renderMath?: MathRenderer;
}

export function isMermaidLanguage(language: unknown): boolean {
  return typeof language === 'string' && language.trim().toLowerCase() === 'mermaid';
}

export function editorExtensions(options: ExtensionOptions = {}): AnyExtension[] {
  const shown = options.imageAddress ?? ((address: string) => address);
  const codeBlockView = options.codeBlockView;
  const image = Image.extend({
    addAttributes() {
      const parent = this.parent?.() ?? {};
      return {
        ...parent,
        src: {
          default: null,
          // The stored address stays in the document; only the loaded address changes.
          parseHTML: (element: HTMLElement) => element.getAttribute('data-stored-src') ?? element.getAttribute('src'),
          renderHTML: (attributes: { src?: string | null }) =>
            attributes.src ? { src: shown(attributes.src), 'data-stored-src': attributes.src } : {},
        },
      };
    },
    renderMarkdown: (node) => {
      const attrs = (node.attrs ?? {}) as { src?: string | null; alt?: string | null; title?: string | null };
      return imageMarkdown({ src: attrs.src ?? '', alt: attrs.alt ?? null, title: attrs.title ?? null });
    },
  }).configure({
    inline: false,
    allowBase64: true,
    resize: {
      enabled: true,
      directions: ['top', 'bottom', 'left', 'right', 'top-left', 'top-right', 'bottom-left', 'bottom-right'],
      minWidth: IMAGE_MIN_SIZE,
      minHeight: IMAGE_MIN_SIZE,
      alwaysPreserveAspectRatio: true,
    },
  });
  const codeBlock = (codeBlockView ? CodeBlock.extend({ addNodeView: () => codeBlockView }) : CodeBlock).configure({
    languageClassPrefix: 'language-',
  });
  return [
    StarterKit.configure({
      codeBlock: false,
      link: {
        openOnClick: false,
        autolink: true,
        linkOnPaste: true,
        defaultProtocol: 'https',
        HTMLAttributes: { rel: 'noopener noreferrer', target: '_blank' },
      },
      trailingNode: false,
    }),
    codeBlock,
    TaskList.extend({ markdownTokenizer: guardTaskListTokenizer(TaskList.config.markdownTokenizer!) }),
    TaskItem.configure({ nested: true }),
    TableKit.configure({ table: false }),
    Table.extend({ markdownTokenizer: guardTableTokenizer(Table.config.markdownTokenizer!) }).configure({ resizable: false }),
    image,
    ...mathExtensions(options.renderMath),
    Placeholder.configure({ placeholder: options.placeholder ?? 'Type description here' }),
  ];
}
