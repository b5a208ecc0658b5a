import { describe, expect, it } from 'vitest';
import { createDialogStack, isPlainEscape, trappedFocusIndex } from './dialogStack';

function keyTarget() {
  const target = new EventTarget();
  let listeners = 0;
  return {
    target: {
      addEventListener: (type: 'keydown', fn: (event: KeyboardEvent) => void) => {
        listeners += 1;
        target.addEventListener(type, fn as EventListener);
      },
      removeEventListener: (type: 'keydown', fn: (event: KeyboardEvent) => void) => {
        listeners -= 1;
        target.removeEventListener(type, fn as EventListener);
      },
    },
    listeners: () => listeners,
    press(key: string, extra: Partial<Record<'shiftKey' | 'ctrlKey', boolean>> = {}, handled = false) {
      const event = new Event('keydown', { cancelable: true }) as Event & Record<string, unknown>;
      Object.assign(event, { key, altKey: false, ctrlKey: false, metaKey: false, shiftKey: false, ...extra });
      if (handled) event.preventDefault();
      target.dispatchEvent(event);
      return event.defaultPrevented;
    },
  };
}

describe('dialog stack', () => {
  it('Escape closes only the newest dialog; the listener lives while the stack is not empty', () => {
    const doc = keyTarget();
    const stack = createDialogStack(() => doc.target);
    const closed: string[] = [];
    const popFirst = stack.push({ persistent: false, cancel: () => closed.push('first') });
    const popSecond = stack.push({ persistent: false, cancel: () => closed.push('second') });
    expect(doc.listeners()).toBe(1);
    expect(doc.press('Escape')).toBe(true);
    expect(closed).toEqual(['second']);
    popSecond();
    doc.press('Escape');
    expect(closed).toEqual(['second', 'first']);
    popFirst();
    expect(doc.listeners()).toBe(0);
    expect(doc.press('Escape')).toBe(false);
  });

  it('a persistent dialog swallows Escape; modified or already handled Escapes pass', () => {
    const doc = keyTarget();
    const stack = createDialogStack(() => doc.target);
    const closed: string[] = [];
    stack.push({ persistent: false, cancel: () => closed.push('below') });
    const pop = stack.push({ persistent: true, cancel: () => closed.push('warning') });
    expect(doc.press('Escape')).toBe(true);
    expect(closed).toEqual([]);
    pop();
    expect(doc.press('Escape', { shiftKey: true })).toBe(false);
    doc.press('Escape', {}, true);
    expect(closed).toEqual([]);
  });

  it.each([
    { key: 'Escape', mods: {}, want: true },
    { key: 'Escape', mods: { ctrlKey: true }, want: false },
    { key: 'Esc', mods: {}, want: false },
  ])('isPlainEscape($key, $mods)', ({ key, mods, want }) => {
    expect(isPlainEscape({ key, altKey: false, ctrlKey: false, metaKey: false, shiftKey: false, defaultPrevented: false, ...mods })).toBe(want);
  });
});

describe('Tab trap', () => {
  it.each([
    { count: 3, index: 2, back: false, want: 0 },
    { count: 3, index: 1, back: false, want: null },
    { count: 3, index: -1, back: false, want: 0 },
    { count: 3, index: 0, back: true, want: 2 },
    { count: 3, index: -1, back: true, want: 2 },
    { count: 3, index: 2, back: true, want: null },
    { count: 0, index: -1, back: false, want: -1 },
  ])('$count elements, at $index, backwards $back → $want', ({ count, index, back, want }) => {
    expect(trappedFocusIndex(count, index, back)).toBe(want);
  });
});
