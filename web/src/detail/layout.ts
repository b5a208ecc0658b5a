// Limits of the task detail's description/terminal split.

export const DESCRIPTION_WIDTH_MIN = 320;
export const DESCRIPTION_WIDTH_MAX = 760;
export const DESCRIPTION_KEY_STEP = 20;

export function clampDescriptionWidth(width: number): number {
  const value = Number.isFinite(width) ? Math.round(width) : DESCRIPTION_WIDTH_MIN;
  return Math.min(DESCRIPTION_WIDTH_MAX, Math.max(DESCRIPTION_WIDTH_MIN, value));
}

export function descriptionWidthAfterKey(width: number, key: string, shift: boolean): number | null {
  const step = shift ? DESCRIPTION_KEY_STEP * 2 : DESCRIPTION_KEY_STEP;
  if (key === 'ArrowLeft') return clampDescriptionWidth(width - step);
  if (key === 'ArrowRight') return clampDescriptionWidth(width + step);
  return null;
}
