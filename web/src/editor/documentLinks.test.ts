import { getSchema } from '@tiptap/core';
import { Node } from '@tiptap/pm/model';
import { describe, expect, it } from 'vitest';
import { markdownToDocument } from './converter';
import { hasHomeRelativeImage, linkAt } from './documentLinks';
import { editorExtensions } from './extensions';

const schema = getSchema(editorExtensions());
const doc = (markdown: string) => Node.fromJSON(schema, markdownToDocument(markdown));

describe('linkAt', () => {
  // "See " is positions 1-4 inside the first paragraph; the link text starts at 5.
  const text = doc('See [the **docs**](https://example.com/a) and [b](https://b.example) end');
  it.each([
    ['before the link', 2, null],
    ['on its first run', 6, { href: 'https://example.com/a', text: 'the docs', from: 5, to: 13 }],
    ['on its bold run: the same link', 11, { href: 'https://example.com/a', text: 'the docs', from: 5, to: 13 }],
    ['at its end', 13, { href: 'https://example.com/a', text: 'the docs', from: 5, to: 13 }],
    ['on the second link', 19, { href: 'https://b.example', text: 'b', from: 18, to: 19 }],
    ['after both', 24, null],
  ])('%s', (_name, pos, want) => expect(linkAt(text, pos)).toEqual(want));
});

describe('hasHomeRelativeImage', () => {
  it.each([
    ['![a](~/shots/a.png)', true],
    ['![a](/tmp/a.png) and ![b](~/b.png)', true],
    ['![a](/tmp/a.png)', false],
    ['no images, only ~/text', false],
  ])('%s', (markdown, want) => expect(hasHomeRelativeImage(doc(markdown))).toBe(want));
});
