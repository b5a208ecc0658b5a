// Toasts: at most three shown, the oldest pushed out by a new one.

export interface Toast {
  id: string;
  title: string;
  body?: string;
  kind?: string;
  durationMs?: number;
  // A button that leads to what the toast is about.
  action?: { label: string; run(): void };
}

export type ToastRequest = Omit<Toast, 'id'>;

export const DEFAULT_TOAST_MS = 8000;
export const MAX_TOASTS = 3;

export function toastId(nowMs: number, random: () => number = Math.random): string {
  return `${nowMs}-${random().toString(36).slice(2, 10)}`;
}

export function withToast(toasts: readonly Toast[], toast: Toast): Toast[] {
  return [...toasts.slice(-(MAX_TOASTS - 1)), toast];
}

export function withoutToast(toasts: readonly Toast[], id: string): Toast[] {
  return toasts.filter((toast) => toast.id !== id);
}

export function toastKind(toast: Toast): string {
  return toast.kind ?? 'info';
}
