import { describe, expect, it } from 'vitest';
import { clampListWidth, listWidthAfterKey } from './listWidth';

describe('list width', () => {
  it.each([
    [100, 260],
    [900, 520],
    [Number.NaN, 260],
    [333.6, 334],
  ])('a stored %s shows as %s', (stored, shown) => expect(clampListWidth(stored)).toBe(shown));

  it.each([
    [300, 'ArrowRight', false, 316],
    [300, 'ArrowLeft', true, 268],
    [270, 'ArrowLeft', false, 260],
    [510, 'ArrowRight', true, 520],
    [300, 'Enter', false, null],
  ] as const)('%s with %s (shift %s) gives %s', (width, key, shift, want) => expect(listWidthAfterKey(width, key, shift)).toBe(want));
});
