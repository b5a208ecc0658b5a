// How an image is written back to Markdown, and which address the page shows for it.

export interface ImageAttributes {
  src: string;
  alt?: string | null;
  title?: string | null;
}

export function imageMarkdown({ src, alt, title }: ImageAttributes): string {
  const address = /\s/.test(src) ? `<${src}>` : src;
  const titlePart = title ? ` "${title.replace(/"/g, '\\"')}"` : '';
  return `![${alt ?? ''}](${address}${titlePart})`;
}

const UNCHANGED_SCHEMES = /^(?:https?:|data:|blob:|asset:|ipc:|kestrovan:)/i;
const WINDOWS_ABSOLUTE = /^[A-Za-z]:[\\/]/;

// home: the user's home folder without a trailing "/", or null until it is known.
// toAsset: the shell's conversion of an absolute path into an asset address (may throw).
export function shownImageAddress(address: string, home: string | null, toAsset: (path: string) => string): string {
  if (address === '' || UNCHANGED_SCHEMES.test(address)) return address;
  let path = address;
  if (path.startsWith('~/')) {
    if (home === null) return address;
    path = `${home}/${path.slice(2)}`;
  }
  if (!path.startsWith('/') && !WINDOWS_ABSOLUTE.test(path)) return address;
  try {
    return toAsset(path);
  } catch {
    return address;
  }
}
