import { describe, expect, test } from 'vitest';
import { documentToMarkdown, markdownToDocument } from './converter';
import { escapeLetterMarkers, wrapSpacedLinkTargets } from './markdownImport';

const roundTrip = (markdown: string) => documentToMarkdown(markdownToDocument(markdown));

// Stored text → rich document → Markdown. `want` is the stored form after one save.
const ROUND_TRIPS: Array<{ name: string; input: string; want?: string }> = [
  { name: 'headings', input: '# One\n\n## Two\n\n### Three' },
  { name: 'marks', input: 'Some **bold**, *italic*, ~~struck~~ and `code`.' },
  { name: 'nested bullets indent by two', input: '- a\n  - nested\n- b' },
  { name: 'ordered list', input: '1. one\n2. two' },
  { name: 'task list with nested item', input: '- [ ] open\n- [x] done\n  - [ ] nested' },
  { name: 'table', input: 'Before\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\nAfter', want: 'Before\n\n| a   | b   |\n| --- | --- |\n| 1   | 2   |\n\nAfter' },
  { name: 'code with language', input: '```ts\nconst a = 1;\n```' },
  { name: 'mermaid', input: '```mermaid\ngraph TD\n  A-->B\n```' },
  { name: 'inline math keeps underscores', input: 'Energy $E_k = mc^2$ and $$x_1$$ inline' },
  { name: 'display math', input: '$$\n\\frac{a_1}{b}\n$$' },
  { name: 'money is not math', input: 'Costs $5 or $6' },
  { name: 'image with title', input: '![chart](/tmp/chart.png "Sales")' },
  { name: 'image path with a blank', input: '![shot](~/shots/my shot.png)', want: '![shot](<~/shots/my shot.png>)' },
  { name: 'link', input: 'See [docs](https://example.com/a "Docs") now' },
  { name: 'letter line stays text', input: 'a. first\nb) second' },
  { name: 'quote and rule', input: '> quoted\n\n---\n\nafter' },
];

describe('Markdown round trips', () => {
  test.each(ROUND_TRIPS)('$name', ({ input, want }) => {
    const once = roundTrip(input);
    expect(once).toBe(want ?? input);
    expect(roundTrip(once)).toBe(once);
  });

  test('a letter line becomes a paragraph, not a list', () => {
    const doc = markdownToDocument('a. first');
    expect(doc.content?.map((node) => node.type)).toEqual(['paragraph']);
  });

  test('a spaced image address is one image', () => {
    const doc = markdownToDocument('![shot](~/shots/my shot.png "Title")');
    const image = doc.content?.find((node) => node.type === 'image') ?? doc.content?.[0]?.content?.[0];
    expect(image?.attrs).toMatchObject({ src: '~/shots/my shot.png', title: 'Title' });
  });
});

describe('import rules', () => {
  test.each([
    ['a. first', 'a\\. first'],
    ['  B) second', '  B\\) second'],
    ['> c. quoted', '> c\\. quoted'],
    ['1. numbered', '1. numbered'],
    ['abc.def', 'abc.def'],
    ['```\na. inside\n```\nb. after', '```\na. inside\n```\nb\\. after'],
    ['~~~~\n~~~\na. still code\n~~~~\nz. out', '~~~~\n~~~\na. still code\n~~~~\nz\\. out'],
  ])('letter markers: %j', (input, want) => {
    expect(escapeLetterMarkers(input)).toBe(want);
  });

  test.each([
    ['![a](my file.png)', '![a](<my file.png>)'],
    ['[a](my file.md "T i")', '[a](<my file.md> "T i")'],
    ["[a](x y 'T')", "[a](<x y> 'T')"],
    ['[a](x y (T))', '[a](<x y> (T))'],
    ['[a](plain "Title here")', '[a](plain "Title here")'],
    ['[a](<already spaced>)', '[a](<already spaced>)'],
    ['[a](nospace)', '[a](nospace)'],
  ])('spaced targets: %j', (input, want) => {
    expect(wrapSpacedLinkTargets(input)).toBe(want);
  });
});
