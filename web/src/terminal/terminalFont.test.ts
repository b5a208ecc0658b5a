import { describe, expect, it } from 'vitest';
import { SHIPPED_TERMINAL_FONT, shippedFontLoaded, terminalFontFamily } from './terminalTheme';

describe('the terminal font', () => {
  it.each([
    ['the surface font wins', '"Fira Code", monospace', 'x', '"Fira Code", monospace'],
    ['then the style property', '  ', '"Hack", monospace', '"Hack", monospace'],
  ])('%s', (_name, surface, property, expected) => {
    expect(terminalFontFamily(surface, property)).toBe(expected);
  });

  it('falls back to the list that starts with the face the UI ships', () => {
    expect(terminalFontFamily('', '').startsWith(`"${SHIPPED_TERMINAL_FONT}", `)).toBe(true);
  });

  it('waits for the regular and the bold face, and a face that fails to load does not stop it', async () => {
    const asked: string[] = [];
    const fonts = {
      load: (font: string) => {
        asked.push(font);
        return font.startsWith('bold') ? Promise.reject(new Error('no such face')) : Promise.resolve([]);
      },
    };
    await expect(shippedFontLoaded(fonts)).resolves.toBeUndefined();
    expect(asked).toEqual(['12px "JetBrains Mono"', 'bold 12px "JetBrains Mono"']);
    await expect(shippedFontLoaded(undefined)).resolves.toBeUndefined();
  });
});
