// Task links as they travel through the clipboard.

export const TASK_LINK_PREFIX = 'kestrovan://todo/';

export function taskLinkText(displayId: string): string {
  return `${TASK_LINK_PREFIX}${encodeURIComponent(displayId)}`;
}

export function parseTaskLink(text: string): string | null {
  const trimmed = text.trim();
  if (!trimmed.startsWith(TASK_LINK_PREFIX)) return null;
  const rest = trimmed.slice(TASK_LINK_PREFIX.length);
  if (rest === '') return null;
  try {
    const decoded = decodeURIComponent(rest);
    return decoded === '' ? null : decoded;
  } catch {
    return null;
  }
}
