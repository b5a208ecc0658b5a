// The table of contents: entries read from the Markdown text, its width limits, and which heading
// counts as the current one while the view scrolls.

export interface TocEntry {
  id: string;
  text: string;
  level: number;
}

export const TOC_WIDTH_MIN = 120;
export const TOC_WIDTH_MAX = 360;
export const TOC_WIDTH_DEFAULT = 180;
export const TOC_KEY_STEP = 16;

const HEADING_LINE = /^(#{1,3})\s+(.*)$/;

export function headingSlug(text: string, index: number): string {
  const base = text.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '');
  return `${base || 'section'}-${index}`;
}

export function tocEntries(markdown: string): TocEntry[] {
  const entries: TocEntry[] = [];
  for (const line of markdown.split('\n')) {
    const match = HEADING_LINE.exec(line);
    if (!match) continue;
    const text = match[2]!.replace(/\s+#+\s*$/, '').trim();
    if (!text) continue;
    entries.push({ id: headingSlug(text, entries.length), text, level: match[1]!.length });
  }
  return entries;
}

export function clampTocWidth(width: number): number {
  const value = Number.isFinite(width) ? Math.round(width) : TOC_WIDTH_DEFAULT;
  return Math.min(TOC_WIDTH_MAX, Math.max(TOC_WIDTH_MIN, value));
}

export function tocWidthAfterKey(width: number, key: string, shift: boolean): number | null {
  const step = shift ? TOC_KEY_STEP * 2 : TOC_KEY_STEP;
  if (key === 'ArrowLeft') return clampTocWidth(width - step);
  if (key === 'ArrowRight') return clampTocWidth(width + step);
  return null;
}

// headings: each heading's top and bottom relative to the view; viewHeight: the view's height.
export function activeHeadingIndex(headings: ReadonlyArray<{ top: number; bottom: number }>, viewHeight: number): number {
  let visible = -1;
  let above = -1;
  headings.forEach((heading, index) => {
    if (heading.bottom > 0 && heading.top < viewHeight) visible = index;
    else if (heading.bottom <= 0) above = index;
  });
  if (visible >= 0) return visible;
  if (above >= 0) return above;
  return 0;
}
