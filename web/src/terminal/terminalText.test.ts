import { describe, expect, it } from 'vitest';
import {
  countMatches,
  droppedPathsText,
  escapeDroppedPath,
  findCountText,
  findPathLinks,
  imageAttachmentText,
  isFindShortcut,
  isMacPlatform,
  OutputBurstMeter,
} from './terminalText';

describe('findPathLinks', () => {
  const cases: Array<[string, string[]]> = [
    ['see /tmp/out.log). done', ['/tmp/out.log']],
    ['//server/share and a lone / here', []],
    ['PATH=/usr/bin', []],
    ['~/notes.md and ~ alone', ['~/notes.md']],
    ['("/a/b.txt", \'/c\', `/d`)', ['/a/b.txt', '/c', '/d']],
    ['[/x/y]: {/z}?!', ['/x/y', '/z']],
    ['/start <html>/not', ['/start']],
    ['a/b/c and x~/y', []],
    ['  /tmp/one /tmp/two', ['/tmp/one', '/tmp/two']],
  ];
  for (const [line, want] of cases) it(line, () => expect(findPathLinks(line).map((link) => link.text)).toEqual(want));

  it('gives the columns of the link', () => {
    expect(findPathLinks('open (/tmp/a).')).toEqual([{ start: 6, end: 12, text: '/tmp/a' }]);
  });
});

describe('dropped paths', () => {
  const cases: Array<[string, string]> = [
    ['/tmp/a b.txt', '/tmp/a\\ b.txt'],
    ['/tmp/c.txt', '/tmp/c.txt'],
    ['~/x_y-z@1%2+3=4,5:6', '~/x_y-z@1%2+3=4,5:6'],
    ["/tmp/it's (1)&$x;", "/tmp/it\\'s\\ \\(1\\)\\&\\$x\\;"],
    ['/tmp/é', '/tmp/\\é'],
    ['/tmp/evil\nrm -rf ~\r', '/tmp/evilrm\\ -rf\\ ~'],
    ['/tmp/\u001b[201~x', '/tmp/\\[201~x'],
  ];
  for (const [path, want] of cases) it(JSON.stringify(path), () => expect(escapeDroppedPath(path)).toBe(want));

  it('joins the paths with blanks inside one bracketed paste', () => {
    expect(droppedPathsText(['/tmp/a b.txt', '/tmp/c.txt'])).toBe('\u001b[200~/tmp/a\\ b.txt /tmp/c.txt\u001b[201~');
    expect(droppedPathsText([])).toBe('');
  });
});

describe('imageAttachmentText', () => {
  it('lists each saved image as one bracketed paste with no control characters from names', () => {
    expect(
      imageAttachmentText([
        { fileName: 'shot.png', markdownPath: '/data/att/shot.png' },
        { fileName: 'bad\r\nname\u001b.png', markdownPath: '/data/att/b.png' },
      ]),
    ).toBe(
      '\u001b[200~\r\n[Image attachments saved by Plovendale]\r\n- shot.png: /data/att/shot.png\r\n- badname.png: /data/att/b.png\r\n\u001b[201~',
    );
  });
});

describe('small rules', () => {
  it('find count', () => {
    expect(findCountText(null)).toBe('');
    expect(findCountText({ resultIndex: -1, resultCount: 3 })).toBe('0/3');
    expect(findCountText({ resultIndex: 1, resultCount: 3 })).toBe('2/3');
  });

  it('find shortcut per platform', () => {
    const key = (mods: Partial<{ ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean }>) => ({
      key: 'f',
      ctrlKey: false,
      metaKey: false,
      altKey: false,
      shiftKey: false,
      ...mods,
    });
    expect(isFindShortcut(key({ ctrlKey: true }), false)).toBe(true);
    expect(isFindShortcut(key({ ctrlKey: true, shiftKey: true }), false)).toBe(false);
    expect(isFindShortcut(key({ ctrlKey: true, metaKey: true }), false)).toBe(false);
    expect(isFindShortcut(key({ metaKey: true }), true)).toBe(true);
    expect(isFindShortcut(key({ ctrlKey: true }), true)).toBe(false);
    expect(isMacPlatform('Linux x86_64', 'Mozilla/5.0 (X11; Linux)')).toBe(false);
    expect(isMacPlatform('', 'Mozilla/5.0 (Macintosh)')).toBe(true);
  });

  it('output bursts of 128 KiB within a second', () => {
    const meter = new OutputBurstMeter();
    expect(meter.add(100_000, 0)).toBeNull();
    expect(meter.add(40_000, 400)).toEqual({ count: 140_000, durationMs: 400 });
    expect(meter.add(100_000, 500)).toBeNull();
    expect(meter.add(100_000, 1600)).toBeNull();
    expect(meter.add(31_072, 1700)).toEqual({ count: 131_072, durationMs: 100 });
  });
});

describe('countMatches', () => {
  const lines = [
    { row: 0, text: 'match one' },
    { row: 1, text: 'xx match two and MATCH' },
    { row: 3, text: 'none' },
  ];
  const cases: Array<[{ row: number; col: number } | null, number]> = [
    [null, -1],
    [{ row: 0, col: 0 }, 0],
    [{ row: 1, col: 3 }, 1],
    // The third match sits on the wrapped continuation row of a 10-column terminal.
    [{ row: 2, col: 7 }, 2],
    [{ row: 3, col: 0 }, -1],
  ];
  for (const [selection, index] of cases) {
    it(JSON.stringify(selection), () => expect(countMatches(lines, 'Match', 10, selection)).toEqual({ resultIndex: index, resultCount: 3 }));
  }
});
