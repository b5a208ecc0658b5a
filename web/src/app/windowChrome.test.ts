import { describe, expect, it } from 'vitest';
import { applyChromeClass, titleBarLayout, type TitleBarLayout } from './windowChrome';

describe('titleBarLayout', () => {
  const cases: Array<[layout: string, expected: TitleBarLayout]> = [
    // GTK's default and GNOME's.
    ['menu:minimize,maximize,close', { start: ['menu'], end: ['minimize', 'maximize', 'close'] }],
    ['appmenu:close', { start: ['menu'], end: ['close'] }],
    ['menu:close', { start: ['menu'], end: ['close'] }],
    // Controls on the left, the menu on the right.
    ['close,minimize,maximize:menu', { start: ['close', 'minimize', 'maximize'], end: ['menu'] }],
    // No colon: everything is at the start.
    ['close,maximize', { start: ['close', 'maximize'], end: ['menu'] }],
    // What the page does not draw, blanks and repeats.
    ['icon, menu :spacer, close ,close,bogus', { start: ['menu'], end: ['close'] }],
    // No menu named: it goes at the end, before the controls.
    [':minimize,close', { start: [], end: ['menu', 'minimize', 'close'] }],
    ['', { start: [], end: ['menu'] }],
  ];
  it.each(cases)('%j', (layout, expected) => {
    expect(titleBarLayout(layout)).toEqual(expected);
  });
});

describe('applyChromeClass', () => {
  // The root element's class list, as far as the function uses it.
  function root() {
    const classes = new Set<string>();
    const element = { classList: { toggle: (name: string, on: boolean) => (on ? classes.add(name) : classes.delete(name)) } };
    return { element: element as unknown as Element, classes };
  }

  it.each([
    [{ decorationLayout: '', transparent: true, frameless: true }, 'window-transparent'],
    [{ decorationLayout: '', transparent: false, frameless: true }, 'window-opaque'],
    [null, 'window-opaque'],
  ])('%j gives %s', (chrome, className) => {
    const { element, classes } = root();
    applyChromeClass(element, { decorationLayout: '', transparent: true, frameless: true });
    applyChromeClass(element, chrome);
    expect([...classes]).toEqual([className]);
  });
});
