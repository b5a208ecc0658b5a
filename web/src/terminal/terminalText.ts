// Text rules of the terminal view: which output text is a file-path link, how dropped paths and
// saved images are typed into the terminal, the find count and the keys the emulator leaves alone.

export interface TextRange {
  start: number;
  end: number; // exclusive, in UTF-16 code units of the line text
  text: string;
}

// A path starts at the line start or after white space or an opening bracket or quote, and runs to
// the next white space, angle bracket or quote.
const PATH_CANDIDATE = /(^|[\s([{"'`])(~\/[^\s<>"'`]*|\/(?!\/)[^\s<>"'`]*)/g;
const TRAILING_PUNCTUATION = /[)\]},.;:!?]+$/;

export function findPathLinks(line: string): TextRange[] {
  const links: TextRange[] = [];
  for (const match of line.matchAll(PATH_CANDIDATE)) {
    const lead = match[1] ?? '';
    const raw = match[2] ?? '';
    const text = raw.replace(TRAILING_PUNCTUATION, '');
    const counts = text.startsWith('~/') || (text.startsWith('/') && text.length > 1);
    if (!counts) continue;
    const start = (match.index ?? 0) + lead.length;
    links.push({ start, end: start + text.length, text });
  }
  return links;
}

// C0 controls, DEL and C1 controls: none of them may reach the terminal from a file name, since a
// line feed would run what was typed and an escape could end the bracketed paste early.
const CONTROL_CHARACTERS = /[\u0000-\u001f\u007f-\u009f]/g;

export function stripControlCharacters(text: string): string {
  return text.replace(CONTROL_CHARACTERS, '');
}

export const PASTE_START = '\u001b[200~';
export const PASTE_END = '\u001b[201~';

export function bracketedPaste(text: string): string {
  return `${PASTE_START}${text}${PASTE_END}`;
}

const SHELL_SAFE = /[A-Za-z0-9/._~:@%+=,-]/;

// A backslash before every character a shell could read as more than a letter of the name.
export function escapeDroppedPath(path: string): string {
  let out = '';
  for (const char of stripControlCharacters(path)) out += SHELL_SAFE.test(char) ? char : `\\${char}`;
  return out;
}

// The text typed for a drop of files: escaped paths joined by blanks, as one bracketed paste.
export function droppedPathsText(paths: readonly string[]): string {
  const escaped = paths.map(escapeDroppedPath).filter((path) => path !== '');
  return escaped.length === 0 ? '' : bracketedPaste(escaped.join(' '));
}

export interface SavedImageLine {
  fileName: string;
  markdownPath: string;
}

export const IMAGE_ATTACHMENTS_HEADING = '[Image attachments saved by Plovendale]';

export function imageAttachmentText(images: readonly SavedImageLine[]): string {
  const lines = images.map(
    (image) => `- ${stripControlCharacters(image.fileName)}: ${stripControlCharacters(image.markdownPath)}`,
  );
  return bracketedPaste(`\r\n${IMAGE_ATTACHMENTS_HEADING}\r\n${lines.join('\r\n')}\r\n`);
}

export function findCountText(result: { resultIndex: number; resultCount: number } | null): string {
  if (!result) return '';
  return `${result.resultIndex >= 0 ? result.resultIndex + 1 : 0}/${result.resultCount}`;
}

export function isMacPlatform(platform: string, userAgent: string): boolean {
  return /mac/i.test(platform) || /mac/i.test(userAgent);
}

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

// Ctrl+F (Cmd+F on macOS), with neither the other modifier nor Alt or Shift.
export function isFindShortcut(event: KeyLike, mac: boolean): boolean {
  const primary = mac ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
  return primary && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 'f';
}

// Ctrl+G or Cmd+G: next match, with Shift the previous one.
export function isFindAgainShortcut(event: KeyLike): boolean {
  return (event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 'g';
}

// Ctrl/Cmd+Tab (with or without Shift) belongs to the execution panel's tab switching.
export function isTabSwitchKey(event: KeyLike): boolean {
  return (event.ctrlKey || event.metaKey) && !event.altKey && event.key === 'Tab';
}

// Output bursts: 128 KiB or more within a window that restarts once more than a second has passed.
export const OUTPUT_BURST_BYTES = 131_072;
export const OUTPUT_BURST_WINDOW_MS = 1000;

export class OutputBurstMeter {
  private start = 0;
  private bytes = 0;

  // Returns the burst to record, if this chunk completes one.
  add(count: number, now: number): { count: number; durationMs: number } | null {
    if (this.bytes === 0 || now - this.start > OUTPUT_BURST_WINDOW_MS) {
      this.start = now;
      this.bytes = 0;
    }
    this.bytes += count;
    if (this.bytes < OUTPUT_BURST_BYTES) return null;
    const burst = { count: this.bytes, durationMs: Math.round(now - this.start) };
    this.bytes = 0;
    return burst;
  }
}

export interface LogicalLine {
  row: number; // buffer row where the line starts
  text: string; // the line with its wrapped continuation rows joined
}

// Plain, case-insensitive matches over the whole buffer, and the index of the one that starts at
// the selection (the search selects its active match); -1 when none does.
export function countMatches(
  lines: readonly LogicalLine[],
  query: string,
  cols: number,
  selection: { row: number; col: number } | null,
): { resultIndex: number; resultCount: number } {
  const needle = query.toLowerCase();
  let resultCount = 0;
  let resultIndex = -1;
  if (needle === '') return { resultIndex, resultCount };
  for (const line of lines) {
    const haystack = line.text.toLowerCase();
    for (let at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1)) {
      if (selection && line.row + Math.floor(at / cols) === selection.row && at % cols === selection.col) resultIndex = resultCount;
      resultCount += 1;
    }
  }
  return { resultIndex, resultCount };
}

// What a refused or failed input command did not do; the backend's own text follows.
export const INPUT_FAILURES = {
  write: 'Input not sent',
  claim: 'Input not claimed',
  release: 'Input not released',
} as const;
export type InputCommand = keyof typeof INPUT_FAILURES;

export function inputFailureText(command: InputCommand, backendText: string): string {
  const text = backendText.trim();
  return text ? `${INPUT_FAILURES[command]}: ${text}` : INPUT_FAILURES[command];
}
