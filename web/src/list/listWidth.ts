// The task list's width: the stored setting clamped to its range, and the arrow-key steps of its
// resize handle.

export const MIN_LIST_WIDTH = 260;
export const MAX_LIST_WIDTH = 520;
const KEY_STEP = 16;

export function clampListWidth(width: number): number {
  if (typeof width !== 'number' || !Number.isFinite(width)) return MIN_LIST_WIDTH;
  return Math.min(MAX_LIST_WIDTH, Math.max(MIN_LIST_WIDTH, Math.round(width)));
}

export function listWidthAfterKey(width: number, key: string, shift: boolean): number | null {
  if (key !== 'ArrowLeft' && key !== 'ArrowRight') return null;
  const step = (shift ? KEY_STEP * 2 : KEY_STEP) * (key === 'ArrowLeft' ? -1 : 1);
  return clampListWidth(width + step);
}
