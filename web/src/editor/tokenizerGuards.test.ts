// @vitest-environment happy-dom
// The guarded tokenizers must read every text exactly as the stock ones do.

import { TaskList } from '@tiptap/extension-list';
import { Table } from '@tiptap/extension-table';
import { MarkdownManager } from '@tiptap/markdown';
import { describe, expect, test } from 'vitest';
import { MARKDOWN_INDENT, markdownManager } from './converter';
import { editorExtensions } from './extensions';
import { taskListSpan } from './tokenizerGuards';

const stock = new MarkdownManager({
  extensions: [
    ...editorExtensions().filter((extension) => extension.name !== 'taskList' && extension.name !== 'table'),
    TaskList,
    Table.configure({ resizable: false }),
  ],
  indentation: MARKDOWN_INDENT,
});

const TEXTS: Array<[string, string]> = [
  ['task list then paragraph', '- [ ] one\n- [x] two\nafter'],
  ['task list after blank lines', '\n\n- [ ] one\n\n- [ ] two\n\ntext'],
  ['nested task items across a blank line', '- [ ] one\n\n  - [ ] nested\n    more\n- [x] two\n\n\npara'],
  ['task list broken by a bullet', '- [ ] task\n- plain bullet\n- [ ] task again'],
  ['task marker without a blank after the box', '- [ ]\n- [x]done\n- [ ] ok'],
  ['indented continuation of an item', '- [ ] item\n  continued line\nnot continued'],
  ['table with bars', 'Before\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\nAfter'],
  ['table without outer bars', 'a | b\n--|--\n1 | 2'],
  ['escaped bar in a cell', '| a | b |\n| - | - |\n| x \\| y | 2 |'],
  ['not a table: no separator', '| a | b |\n| 1 | 2 |'],
  ['table right after a paragraph', 'text\n| a | b |\n| - | - |\n| 1 | 2 |'],
  ['display math after paragraphs', 'one\n\ntwo\n$$\nx^2\n$$\n\nthree'],
  ['math start far below', 'para\nstill para\n\n'.repeat(5) + '$$\ny\n$$'],
  ['mixed long text', Array.from({ length: 60 }, (_, i) => (i % 7 === 0 ? '- [ ] task ' + i : i % 11 === 0 ? '| h |\n| - |\n| c |' : 'line ' + i)).join('\n')],
];

describe('guarded tokenizers', () => {
  test.each(TEXTS)('%s reads as with the stock tokenizers', (_name, text) => {
    expect(markdownManager().parse(text)).toEqual(stock.parse(text));
  });

  test('a task list span stops before the first unindented line that is not an item', () => {
    expect(taskListSpan('- [ ] a\n  more\n\n- [x] b\nnext\n- [ ] c')).toBe('- [ ] a\n  more\n\n- [x] b\n');
    expect(taskListSpan('- [ ] only')).toBe('- [ ] only');
  });
});
