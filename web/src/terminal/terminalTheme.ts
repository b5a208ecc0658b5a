// Terminal colours. Each slot reads the style property --terminal-<slot> of the terminal element (the
// style sheet sets them per theme) and falls back to the built-in table when it is empty.

import type { ITheme } from '@xterm/xterm';

export type TerminalTheme = 'dark' | 'light';

type Slot = readonly [property: string, key: keyof ITheme, dark: string, light: string];

export const TERMINAL_COLOR_SLOTS: readonly Slot[] = [
  ['background', 'background', '#221914', '#fffdf8'],
  ['foreground', 'foreground', '#f8eadc', '#2d2118'],
  ['cursor', 'cursor', '#f0c878', '#a96334'],
  ['selection', 'selectionBackground', '#4b3527', '#f1dfc4'],
  ['black', 'black', '#241813', '#2d2118'],
  ['red', 'red', '#d77b69', '#b9463a'],
  ['green', 'green', '#7fb071', '#2f8f4e'],
  ['yellow', 'yellow', '#dcae63', '#a86f25'],
  ['blue', 'blue', '#8ba7d8', '#5d76a8'],
  ['magenta', 'magenta', '#c99bdd', '#9b6fb0'],
  ['cyan', 'cyan', '#6bb9b4', '#3d918c'],
  ['white', 'white', '#f1dfcf', '#75685b'],
  ['bright-black', 'brightBlack', '#6d5a4d', '#8b7b6a'],
  ['bright-red', 'brightRed', '#ed9a89', '#d76c5f'],
  ['bright-green', 'brightGreen', '#9fcf96', '#45a867'],
  ['bright-yellow', 'brightYellow', '#f1c987', '#d69a3c'],
  ['bright-blue', 'brightBlue', '#aec5ec', '#7895c9'],
  ['bright-magenta', 'brightMagenta', '#dab5e7', '#b68bcc'],
  ['bright-cyan', 'brightCyan', '#95d6d2', '#4eaaa4'],
  ['bright-white', 'brightWhite', '#fff7ed', '#2d2118'],
];

export function terminalColors(theme: TerminalTheme, readProperty: (name: string) => string): ITheme {
  const colors: Record<string, string> = {};
  for (const [property, key, dark, light] of TERMINAL_COLOR_SLOTS) {
    const value = readProperty(`--terminal-${property}`).trim();
    colors[key] = value || (theme === 'dark' ? dark : light);
  }
  return colors as ITheme;
}

export interface FindDecorations {
  matchBackground: string;
  matchOverviewRuler: string;
  activeMatchBackground: string;
  activeMatchColorOverviewRuler: string;
}

export function findDecorations(theme: TerminalTheme): FindDecorations {
  return theme === 'light'
    ? { matchBackground: '#f1dfc4', matchOverviewRuler: '#d69a3c', activeMatchBackground: '#d69a3c', activeMatchColorOverviewRuler: '#a96334' }
    : { matchBackground: '#4b3527', matchOverviewRuler: '#dcae63', activeMatchBackground: '#f0c878', activeMatchColorOverviewRuler: '#f0c878' };
}

// The face the UI ships (terminalFont.css); the rest are what a machine may have installed.
export const SHIPPED_TERMINAL_FONT = 'JetBrains Mono';

export const TERMINAL_FONT_FALLBACK =
  '"JetBrains Mono", "JetBrainsMono Nerd Font Mono", "JetBrainsMono Nerd Font", "MesloLGS NF", "Hack Nerd Font", "FiraCode Nerd Font", SFMono-Regular, "SF Mono", Consolas, "Liberation Mono", Menlo, monospace';

// Resolves once the shipped face's regular and bold weights have loaded (or failed to); the
// emulator measures its cells with the font it has at that moment.
export function shippedFontLoaded(fonts: Pick<FontFaceSet, 'load'> | undefined): Promise<void> {
  if (!fonts) return Promise.resolve();
  const family = `"${SHIPPED_TERMINAL_FONT}"`;
  return Promise.all([fonts.load(`12px ${family}`), fonts.load(`bold 12px ${family}`)]).then(
    () => undefined,
    () => undefined,
  );
}

// The surface's own font family, else the style property, else the built-in list.
export function terminalFontFamily(surfaceFont: string, property: string): string {
  return surfaceFont.trim() || property.trim() || TERMINAL_FONT_FALLBACK;
}
