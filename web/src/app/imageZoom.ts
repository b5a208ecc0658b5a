// Zoom of the image viewer: 25 % to 800 %, kept to two decimals after every step.

export const MIN_ZOOM = 0.25;
export const MAX_ZOOM = 8;
export const ZOOM_STEP = 0.25;
export const WHEEL_ZOOM_STEP = 0.1;

export function zoomBy(zoom: number, delta: number): number {
  const next = Math.round((zoom + delta) * 100) / 100;
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, next));
}

export function zoomLabel(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}

export type ZoomKey = 'in' | 'out' | 'reset';

export function zoomKey(event: { key: string; metaKey: boolean; ctrlKey: boolean }): ZoomKey | null {
  if (!event.metaKey && !event.ctrlKey) return null;
  if (event.key === '+' || event.key === '=') return 'in';
  if (event.key === '-') return 'out';
  if (event.key === '0') return 'reset';
  return null;
}
