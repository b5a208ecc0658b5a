// Stored Markdown is adjusted before the rich editor parses it, so that what the user wrote stays
// what they see: a line such as "a. first" stays text instead of becoming a lettered list, and a
// link or image address with blanks in it still parses as one address.

const FENCE = /^((?:\s{0,3}>)*)\s{0,3}(`{3,}|~{3,})/;
const LETTER_MARKER = /^((?:\s{0,3}>\s?)*\s{0,3})([A-Za-z]+)([.)])(\s)/;

interface Fence {
  char: string;
  length: number;
}

function fenceOf(line: string): Fence | null {
  const match = FENCE.exec(line);
  if (!match) return null;
  const run = match[2]!;
  return { char: run[0]!, length: run.length };
}

export function escapeLetterMarkers(markdown: string): string {
  const lines = markdown.split('\n');
  let open: Fence | null = null;
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i]!;
    const fence = fenceOf(line);
    if (open) {
      if (fence && fence.char === open.char && fence.length >= open.length) open = null;
      continue;
    }
    if (fence) {
      open = fence;
      continue;
    }
    lines[i] = line.replace(LETTER_MARKER, (_all, lead: string, letters: string, mark: string, space: string) => `${lead}${letters}\\${mark}${space}`);
  }
  return lines.join('\n');
}

// The target of "[text](target)" or "![alt](target)": the address and an optional quoted title.
const LINK_TARGET = /(\]\()([^()\n]*(?:\([^()\n]*\)[^()\n]*)*)(\))/g;
const TITLE = /^(.*?)(\s+(?:"[^"]*"|'[^']*'|\([^)]*\)))$/;

export function wrapSpacedLinkTargets(markdown: string): string {
  return markdown.replace(LINK_TARGET, (all, open: string, target: string, close: string) => {
    const trimmed = target.trim();
    if (!/\s/.test(trimmed) || trimmed.startsWith('<')) return all;
    const titled = TITLE.exec(trimmed);
    const address = (titled ? titled[1]! : trimmed).trim();
    const title = titled ? titled[2]! : '';
    if (!/\s/.test(address)) return all;
    return `${open}<${address}>${title}${close}`;
  });
}

export function prepareMarkdownForImport(markdown: string): string {
  return wrapSpacedLinkTargets(escapeLetterMarkers(markdown));
}
