// The one way HTML made from Markdown, diagrams or any text from outside the page reaches the DOM.
// Never assign such HTML to innerHTML (or dangerouslySetInnerHTML) without passing it through here.

import DOMPurify from 'dompurify';

// Web, mail, the shell's asset scheme and in-page blobs, plus addresses without a scheme (paths,
// "~/…", fragments). Any other scheme, javascript: and file: among them, is dropped from links and
// sources. The address is tested after DOMPurify removes white space from it.
export const ALLOWED_URI = /^(?:(?:https?|mailto|asset|blob):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;

export function sanitizeHtml(html: string): string {
  return DOMPurify.sanitize(html, { ALLOWED_URI_REGEXP: ALLOWED_URI });
}
