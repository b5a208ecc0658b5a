// The main colours of the two themes by role, as the style sheet defines them under
// [data-theme="light"] and [data-theme="dark"]. Views read colours from the style sheet; this table
// is what it must hold.

export const THEME_COLORS = {
  '--bg': ['#f4f0e8', '#17110e'],
  '--surface': ['#fffdf8', '#241c17'],
  '--surface-warm': ['#fff8ec', '#1f1814'],
  '--surface-raised': ['#fffaf2', '#2e231c'],
  '--surface-muted': ['#f1e4d1', '#332419'],
  '--menu': ['#fffdf8', '#211812'],
  '--selection': ['#f6e3c4', '#3a281b'],
  '--selection-border': ['#d8bd93', '#6a4a33'],
  '--primary': ['#a96334', '#a96334'],
  '--primary-hover': ['#8e542b', '#c37a45'],
  '--on-primary': ['#fff8ec', '#fff5e7'],
  '--text': ['#2d2118', '#d8cabb'],
  '--text-strong': ['#241a12', '#f3e8d7'],
  '--text-muted': ['#66594c', '#bdae9c'],
  '--border': ['#d7c6ae', '#6a4a33'],
  '--success': ['#27a85a', '#6f8c5a'],
  '--success-bg': ['#e6f2ec', '#233622'],
  '--success-border': ['#add4b8', '#465e3b'],
  '--warning': ['#d5923f', '#f1c784'],
  '--warning-bg': ['#fff5dd', '#3a281b'],
  '--danger': ['#b9463a', '#d9474e'],
  '--danger-bg': ['#fbedea', '#3b1f1c'],
  '--danger-border': ['#e0aaa1', '#8b3f37'],
} as const satisfies Record<string, readonly [string, string]>;

export const PRIORITY_COLORS = {
  Urgent: ['#d1453b', '#e5766b'],
  High: ['#e0922a', '#e8a852'],
  Medium: ['#4daa63', '#7fb884'],
  Low: ['#5d76a8', '#8ba7d8'],
  None: ['#a96334', '#a96334'],
} as const satisfies Record<string, readonly [string, string]>;

// The custom properties set inside one theme block of a style sheet.
export function themeBlock(css: string, theme: 'light' | 'dark'): Record<string, string> {
  const start = css.indexOf(`[data-theme="${theme}"] {`);
  if (start < 0) return {};
  const body = css.slice(start, css.indexOf('}', start));
  const values: Record<string, string> = {};
  for (const match of body.matchAll(/(--[\w-]+):\s*([^;]+);/gu)) values[match[1]!] = match[2]!.trim();
  return values;
}
