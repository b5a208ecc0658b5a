/// <reference types="node" />
// The style sheet is read as a file: the test runner hands CSS imports over empty.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { priorityColor } from '../shared/taskTables';
import { PRIORITY_COLORS, THEME_COLORS, themeBlock } from './themeColors';

const css = readFileSync(new URL('../index.css', import.meta.url), 'utf8');

describe('theme colours', () => {
  it.each(['light', 'dark'] as const)('the %s block of the style sheet holds every role', (theme) => {
    const block = themeBlock(css, theme);
    const index = theme === 'light' ? 0 : 1;
    const wanted = Object.fromEntries(Object.entries(THEME_COLORS).map(([role, pair]) => [role, pair[index]]));
    expect(Object.fromEntries(Object.keys(wanted).map((role) => [role, block[role]?.toLowerCase()]))).toEqual(wanted);
  });

  // A colour given as a custom property must be one the theme defines.
  const resolved = (color: string, theme: 'light' | 'dark') => {
    const name = /^var\((--[\w-]+)\)$/u.exec(color)?.[1];
    return (name ? themeBlock(css, theme)[name] ?? color : color).toLowerCase();
  };

  it.each(Object.entries(PRIORITY_COLORS))('priority %s', (priority, [light, dark]) => {
    expect([resolved(priorityColor(priority, 'light'), 'light'), resolved(priorityColor(priority, 'dark'), 'dark')]).toEqual([light, dark]);
  });
});
