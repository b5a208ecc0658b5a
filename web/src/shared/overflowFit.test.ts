import { describe, expect, it } from 'vitest';
import { fitCount, revealOffset } from './overflowFit';

describe('fitCount', () => {
  const cases: Array<[string, number[], number, number]> = [
    ['everything fits', [60, 60, 60], 200, 3],
    ['exactly fits, no overflow button needed', [60, 60, 60], 192, 3],
    ['one short: the button takes the place of the last two', [60, 60, 60], 191, 2],
    ['nothing fits beside the button', [120, 60], 100, 0],
    ['no items', [], 10, 0],
    ['a narrow item after a wide one that does not fit stays folded too', [60, 200, 10], 150, 1],
  ];
  for (const [name, widths, available, want] of cases) {
    it(name, () => expect(fitCount(widths, available, 6, 30)).toBe(want));
  }
});

describe('revealOffset', () => {
  const cases: Array<[string, number, number, number, number, number]> = [
    ['already in view', 100, 50, 80, 200, 80],
    ['left of the view', 20, 50, 80, 200, 20],
    ['right of the view', 300, 50, 80, 200, 150],
    ['wider than the view: its start', 300, 300, 0, 200, 300],
  ];
  for (const [name, start, size, offset, view, want] of cases) {
    it(name, () => expect(revealOffset(start, size, offset, view)).toBe(want));
  }
});
