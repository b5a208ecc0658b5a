import { describe, expect, it } from 'vitest';
import {
  clampRailWidth,
  descriptionWidthAfterKey,
  detailLayout,
  EXECUTION_WIDTH_MIN,
  railWidthAfterKey,
  SPLIT_HANDLE_WIDTH,
  WORKSPACE_PADDING,
  type DetailLayout,
  type DetailLayoutInput,
} from './layout';

const both: DetailLayoutInput = {
  available: null,
  descriptionShown: true,
  executionShown: true,
  railShown: true,
  descriptionWidth: 420,
  railWidth: 260,
};

// What the execution panel is left with in a side-by-side layout.
const executionWidth = (available: number, layout: DetailLayout, railWidth = 260) =>
  available - (layout.rail === 'column' ? railWidth : layout.rail === 'folded' ? 34 : 0) - WORKSPACE_PADDING - SPLIT_HANDLE_WIDTH - layout.descriptionWidth;

describe('detailLayout', () => {
  // Widths of the detail beside a 300 px list in a window with the 4 px frame.
  const cases: Array<{ name: string; input: Partial<DetailLayoutInput>; want: DetailLayout }> = [
    { name: 'not measured yet: everything at its stored width', input: {}, want: { rail: 'column', stacked: false, descriptionWidth: 420, descriptionMax: 760 } },
    { name: 'a wide window keeps the rail', input: { available: 1600 }, want: { rail: 'column', stacked: false, descriptionWidth: 420, descriptionMax: 720 } },
    { name: 'the description gives way first', input: { available: 1250 }, want: { rail: 'column', stacked: false, descriptionWidth: 370, descriptionMax: 370 } },
    { name: '1440 px: the rail folds', input: { available: 1132 }, want: { rail: 'folded', stacked: false, descriptionWidth: 420, descriptionMax: 478 } },
    { name: '1024 px: the panels stack', input: { available: 716 }, want: { rail: 'folded', stacked: true, descriptionWidth: 420, descriptionMax: 760 } },
    { name: 'a hidden rail never folds', input: { available: 716, railShown: false }, want: { rail: 'hidden', stacked: true, descriptionWidth: 420, descriptionMax: 760 } },
    { name: 'a stored width above the maximum', input: { available: 3000, descriptionWidth: 900 }, want: { rail: 'column', stacked: false, descriptionWidth: 760, descriptionMax: 760 } },
    { name: 'the terminal alone keeps the rail while it fits', input: { available: 900, descriptionShown: false }, want: { rail: 'column', stacked: false, descriptionWidth: 420, descriptionMax: 760 } },
    { name: 'the terminal alone folds it when not', input: { available: 800, descriptionShown: false }, want: { rail: 'folded', stacked: false, descriptionWidth: 420, descriptionMax: 760 } },
    { name: 'the description alone needs less', input: { available: 620, executionShown: false }, want: { rail: 'column', stacked: false, descriptionWidth: 420, descriptionMax: 760 } },
    { name: 'a wider rail folds sooner', input: { available: 1250, railWidth: 400 }, want: { rail: 'folded', stacked: false, descriptionWidth: 420, descriptionMax: 596 } },
  ];
  for (const c of cases) {
    it(c.name, () => expect(detailLayout({ ...both, ...c.input })).toEqual(c.want));
  }

  it('leaves the execution panel its minimum whenever the panels sit side by side', () => {
    for (let available = 600; available <= 2400; available += 7) {
      const layout = detailLayout({ ...both, available });
      if (layout.stacked) continue;
      expect(executionWidth(available, layout), `at ${available}`).toBeGreaterThanOrEqual(EXECUTION_WIDTH_MIN);
      expect(layout.descriptionWidth).toBeGreaterThanOrEqual(320);
    }
  });
});

describe('description width keys', () => {
  it('step by 20 (40 with Shift) within the room beside the terminal', () => {
    const cases: Array<[number, string, boolean, number, number | null]> = [
      [420, 'ArrowRight', false, 760, 440],
      [750, 'ArrowRight', false, 760, 760],
      [420, 'ArrowLeft', true, 760, 380],
      [330, 'ArrowLeft', false, 760, 320],
      [470, 'ArrowRight', false, 478, 478],
      // A stored width wider than the room steps down from what is shown.
      [700, 'ArrowLeft', false, 478, 458],
      [420, 'Home', false, 760, null],
    ];
    for (const [width, key, shift, max, want] of cases) expect(descriptionWidthAfterKey(width, key, shift, max), `${width} ${key}`).toBe(want);
  });
});

describe('rail width', () => {
  it('is clamped and stepped from its left edge', () => {
    expect([clampRailWidth(100), clampRailWidth(999), clampRailWidth(Number.NaN), clampRailWidth(300.4)]).toEqual([220, 420, 260, 300]);
    expect(railWidthAfterKey(260, 'ArrowLeft', false)).toBe(280);
    expect(railWidthAfterKey(260, 'ArrowRight', true)).toBe(220);
    expect(railWidthAfterKey(410, 'ArrowLeft', false)).toBe(420);
    expect(railWidthAfterKey(260, 'Enter', false)).toBeNull();
  });
});
