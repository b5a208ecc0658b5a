// Which items of a row fit its width, the rest going into an overflow menu; and how far a strip
// scrolls to show one of its items.

// How many of the leading items fit in `available`, given their widths and the gap between items;
// when not all fit, the overflow button (`moreWidth`) must fit after them too.
export function fitCount(widths: readonly number[], available: number, gap: number, moreWidth: number): number {
  const total = widths.reduce((sum, width, index) => sum + width + (index > 0 ? gap : 0), 0);
  if (total <= available) return widths.length;
  let used = moreWidth;
  let count = 0;
  for (const width of widths) {
    const next = used + gap + width;
    if (next > available) break;
    used = next;
    count += 1;
  }
  return count;
}

// The scroll offset that brings [start, start + size) into the view of `viewSize` at `offset`,
// moving as little as possible (an item larger than the view shows its start).
export function revealOffset(start: number, size: number, offset: number, viewSize: number): number {
  if (start < offset) return start;
  if (start + size > offset + viewSize) return Math.min(start, start + size - viewSize);
  return offset;
}
