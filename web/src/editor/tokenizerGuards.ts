// The Markdown reader offers every block tokenizer the whole rest of the text at every block. The
// task-list and table tokenizers split that rest into lines before looking at its first line, so a
// long text took quadratic time to read (seconds for 5,000 lines). These wrappers answer "no token
// here" from the first lines alone, exactly where the wrapped tokenizer would, and hand a task list
// only the lines it can span. What is read stays the same; the tests compare both readers.

import type { MarkdownTokenizer } from '@tiptap/core';

// As the task-list tokenizer reads an item line: marker, blank, box, blank.
const TASK_ITEM = /^(\s*)([-+*])\s+\[([ xX])\]\s+(.*)$/;
// The first line that is not blank must be a task item.
const TASK_LIST_AHEAD = /^(?:[^\S\n]*\n)*[^\S\n]*[-+*][^\S\n]+\[[ xX]\][^\S\n]+/;
// The table tokenizer's test of its second line.
const TABLE_SEPARATOR = /^[ \t|:]*-[ \t|:-]*$/;

function lineAt(src: string, from: number): { text: string; next: number } {
  const end = src.indexOf('\n', from);
  return end < 0 ? { text: src.slice(from), next: -1 } : { text: src.slice(from, end), next: end + 1 };
}

// A task list ends at the first line without indentation that is neither blank nor an item; the
// lines from there on are never part of it.
export function taskListSpan(src: string): string {
  let seenItem = false;
  for (let at = 0; at >= 0 && at < src.length; ) {
    const { text, next } = lineAt(src, at);
    if (text.trim() !== '') {
      if (TASK_ITEM.test(text)) seenItem = true;
      else if (seenItem && !/^\s/.test(text)) return src.slice(0, at);
    }
    at = next;
  }
  return src;
}

export function guardTaskListTokenizer(tokenizer: MarkdownTokenizer): MarkdownTokenizer {
  return {
    ...tokenizer,
    tokenize(src, tokens, lexer) {
      if (!TASK_LIST_AHEAD.test(src)) return undefined;
      return tokenizer.tokenize.call(this, taskListSpan(src), tokens, lexer);
    },
  };
}

// A table starts only where its second line is the separator row (the start search also wants a
// bar in the first line).
function tableAhead(src: string, barInFirst: boolean): boolean {
  const first = lineAt(src, 0);
  if (first.next < 0) return false;
  const second = lineAt(src, first.next).text;
  return TABLE_SEPARATOR.test(second) && second.includes('|') && (!barInFirst || first.text.includes('|'));
}

export function guardTableTokenizer(tokenizer: MarkdownTokenizer): MarkdownTokenizer {
  return {
    ...tokenizer,
    start: (src: string) => (tableAhead(src, true) ? 0 : -1),
    tokenize(src, tokens, lexer) {
      if (!tableAhead(src, false)) return undefined;
      return tokenizer.tokenize.call(this, src, tokens, lexer);
    },
  };
}
