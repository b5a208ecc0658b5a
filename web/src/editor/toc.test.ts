import { expect, test } from 'vitest';
import { activeHeadingIndex, clampTocWidth, headingSlug, tocEntries, tocWidthAfterKey } from './toc';

test('entries come from level 1 to 3 heading lines', () => {
  expect(tocEntries('# Intro\ntext\n## Set up & run\n#### deep\n###   \n### Ünïcode!\n#no space\n  # indented')).toEqual([
    { id: 'intro-0', text: 'Intro', level: 1 },
    { id: 'set-up-run-1', text: 'Set up & run', level: 2 },
    { id: 'n-code-2', text: 'Ünïcode!', level: 3 },
  ]);
  expect(headingSlug('!!!', 4)).toBe('section-4');
});

test.each([
  [500, 360],
  [50, 120],
  [180.6, 181],
  [Number.NaN, 180],
])('width %d shows %d', (width, want) => expect(clampTocWidth(width)).toBe(want));

test.each([
  [130, 'ArrowLeft', false, 120],
  [200, 'ArrowRight', false, 216],
  [200, 'ArrowRight', true, 232],
  [200, 'Enter', false, null],
])('key at %d: %s', (width, key, shift, want) => expect(tocWidthAfterKey(width, key, shift)).toBe(want));

test.each([
  { name: 'last partly visible', headings: [{ top: -50, bottom: -20 }, { top: 10, bottom: 30 }, { top: 380, bottom: 420 }], want: 2 },
  { name: 'last above the view', headings: [{ top: -90, bottom: -60 }, { top: -40, bottom: -10 }, { top: 500, bottom: 530 }], want: 1 },
  { name: 'first when all are below', headings: [{ top: 500, bottom: 530 }, { top: 600, bottom: 630 }], want: 0 },
])('active heading: $name', ({ headings, want }) => expect(activeHeadingIndex(headings, 400)).toBe(want));
