// "Export PDF": the text as a print document in a hidden frame, handed to the system print dialog.

import { sanitizeHtml } from '../shared/sanitizeHtml';

export function exportTitle(ariaLabel: string): string {
  const title = ariaLabel.replace(/\s*Markdown\s*$/, '').trim();
  return title || 'Markdown Export';
}

const escapeHtml = (text: string) =>
  text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');

export function printDocument(title: string, bodyHtml: string): string {
  return `<!doctype html><html><head><meta charset="utf-8"><title>${escapeHtml(title)}</title><style>
@page { margin: 18mm; }
body { font: 14px system-ui, sans-serif; margin: 40px; color: #1d1d1d; }
main { max-width: 760px; }
h1 { font-size: 28px; } h2 { font-size: 22px; } h3 { font-size: 18px; }
pre { border: 1px solid #ccc; border-radius: 6px; padding: 10px; white-space: pre-wrap; }
table { width: 100%; border-collapse: collapse; } td, th { border: 1px solid #ccc; padding: 4px 6px; }
img { max-width: 100%; }
</style></head><body><main>${sanitizeHtml(bodyHtml)}</main></body></html>`;
}

export const FRAME_REMOVAL_DELAY_MS = 1000;

export function printHtml(title: string, bodyHtml: string): void {
  const frame = document.createElement('iframe');
  frame.setAttribute('aria-hidden', 'true');
  frame.style.cssText = 'position:fixed;width:0;height:0;border:0;visibility:hidden';
  document.body.append(frame);
  const doc = frame.contentDocument;
  if (!doc || !frame.contentWindow) {
    frame.remove();
    return;
  }
  doc.open();
  doc.write(printDocument(title, bodyHtml));
  doc.close();
  try {
    frame.contentWindow.focus();
    frame.contentWindow.print();
  } finally {
    window.setTimeout(() => frame.remove(), FRAME_REMOVAL_DELAY_MS);
  }
}
