// Markdown to document and back without an editor: the import rules are applied on the way in,
// the document model's own Markdown output on the way out.

import type { JSONContent } from '@tiptap/core';
import { MarkdownManager } from '@tiptap/markdown';
import { editorExtensions } from './extensions';
import { prepareMarkdownForImport } from './markdownImport';

export const MARKDOWN_INDENT = { style: 'space', size: 2 } as const;

let shared: MarkdownManager | null = null;

export function markdownManager(): MarkdownManager {
  shared ??= new MarkdownManager({ extensions: editorExtensions(), indentation: MARKDOWN_INDENT });
  return shared;
}

export function markdownToDocument(markdown: string): JSONContent {
  return markdownManager().parse(prepareMarkdownForImport(markdown));
}

// The table writer pads its block with an extra blank line on each side; one is the Markdown form.
export function tidyTableSpacing(markdown: string): string {
  return markdown.replace(/\n{3,}(?=\|)/g, '\n\n').replace(/^(\|[^\n]*\|)\n{3,}/gm, '$1\n\n').replace(/^\n+(?=\|)/, '');
}

export function documentToMarkdown(doc: JSONContent): string {
  return tidyTableSpacing(markdownManager().serialize(doc));
}
