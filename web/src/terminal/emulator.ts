// The terminal emulator widget as the views use it: built with its settings, colours and add-ons,
// fitted to its surface, searched, given links over file paths, and disposed after the frame that
// replaced it has been drawn.

import { FitAddon } from '@xterm/addon-fit';
import { SearchAddon } from '@xterm/addon-search';
import { WebLinksAddon } from '@xterm/addon-web-links';
import { Terminal, type IDisposable, type ILink } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';
import { openExternalUrl, openLinkTarget } from '../client/links';
import { countMatches, findPathLinks, isMacPlatform } from './terminalText';
import { terminalColors, terminalFontFamily, type TerminalTheme } from './terminalTheme';

let webgl2Answer: boolean | null = null;

// Asked once per window: a scratch canvas either gives a WebGL 2 context or it does not.
function webgl2Available(): boolean {
  if (webgl2Answer === null) {
    try {
      webgl2Answer = document.createElement('canvas').getContext('webgl2') !== null;
    } catch {
      webgl2Answer = false;
    }
  }
  return webgl2Answer;
}

type GpuAddon = typeof import('@xterm/addon-webgl').WebglAddon;
let gpuStartsAnswer: boolean | null = null;

// A GPU renderer that fails part way through starting leaves its listeners on the terminal, and
// the next option change (the cells measured again once the shipped font loads) runs them against
// a context that cannot work, which can spin for ever. So it is first started, once per window, on
// a scratch terminal that is thrown away either way, and only a renderer that started there is
// given to a real one.
function gpuRendererStarts(Addon: GpuAddon): boolean {
  if (gpuStartsAnswer !== null) return gpuStartsAnswer;
  const host = document.createElement('div');
  host.style.cssText = 'position:fixed;left:-10000px;top:0;width:200px;height:60px;visibility:hidden';
  document.body.append(host);
  const scratch = new Terminal({ cols: 10, rows: 2, cursorBlink: false });
  try {
    scratch.open(host);
    scratch.loadAddon(new Addon());
    gpuStartsAnswer = true;
  } catch {
    gpuStartsAnswer = false;
  } finally {
    scratch.dispose();
    host.remove();
  }
  return gpuStartsAnswer;
}

// The GPU renderer is a bonus: when it cannot start, or its context is lost later, the emulator
// keeps its default renderer and nothing drawn is lost.
export async function loadGpuRenderer(term: Terminal, alive: () => boolean): Promise<IDisposable | null> {
  if (!webgl2Available()) return null;
  try {
    const { WebglAddon } = await import('@xterm/addon-webgl');
    if (!alive() || !gpuRendererStarts(WebglAddon)) return null;
    const addon = new WebglAddon();
    term.loadAddon(addon);
    addon.onContextLoss(() => addon.dispose());
    return addon;
  } catch {
    return null;
  }
}

export const isMac = () => typeof navigator !== 'undefined' && isMacPlatform(navigator.platform ?? '', navigator.userAgent ?? '');

export function withLinkModifier(event: MouseEvent): boolean {
  return isMac() ? event.metaKey : event.ctrlKey;
}

// Links over file paths: each buffer line is scanned and a path becomes a link over its columns.
function pathLinkProvider(term: Terminal): IDisposable {
  return term.registerLinkProvider({
    provideLinks(lineNumber, callback) {
      const line = term.buffer.active.getLine(lineNumber - 1);
      if (!line) return callback(undefined);
      // The line text and, for each code unit, the column of its cell (wide characters take two).
      let text = '';
      const columns: number[] = [];
      for (let x = 0; x < line.length; x += 1) {
        const cell = line.getCell(x);
        if (!cell || cell.getWidth() === 0) continue;
        const chars = cell.getChars() || ' ';
        for (let i = 0; i < chars.length; i += 1) columns.push(x);
        text += chars;
      }
      const links: ILink[] = findPathLinks(text).map((found) => ({
        text: found.text,
        range: {
          start: { x: (columns[found.start] ?? 0) + 1, y: lineNumber },
          end: { x: (columns[found.end - 1] ?? 0) + 1, y: lineNumber },
        },
        activate: (event, linkText) => {
          if (withLinkModifier(event)) void openLinkTarget(linkText).catch(() => {});
        },
      }));
      callback(links.length > 0 ? links : undefined);
    },
  });
}

// The find count over the whole buffer, wrapped lines joined.
export function bufferMatchCount(term: Terminal, query: string) {
  const buffer = term.buffer.active;
  const lines: { row: number; text: string }[] = [];
  for (let row = 0; row < buffer.length; row += 1) {
    const line = buffer.getLine(row);
    if (!line) continue;
    const text = line.translateToString(true);
    const last = lines.at(-1);
    if (line.isWrapped && last) last.text = last.text.padEnd((row - last.row) * term.cols) + text;
    else lines.push({ row, text });
  }
  const selected = term.getSelectionPosition();
  return countMatches(lines, query, term.cols, selected ? { row: selected.start.y, col: selected.start.x } : null);
}

export interface Emulator {
  term: Terminal;
  fit: FitAddon;
  search: SearchAddon;
  // Resizes the emulator to its surface and redraws every row; a hidden surface keeps the size.
  fitNow(): void;
  // Stops the emulator's listeners now; the widget itself goes after the next frames are drawn.
  dispose(onDisposed: (durationMs: number) => void): void;
}

export function createEmulator(surface: HTMLElement, theme: TerminalTheme): Emulator {
  const style = getComputedStyle(surface);
  const term = new Terminal({
    cursorBlink: true,
    fontSize: 12,
    fontFamily: terminalFontFamily(style.fontFamily, style.getPropertyValue('--terminal-font-family')),
    scrollback: 20_000,
    minimumContrastRatio: 4.5,
    allowProposedApi: false,
    theme: terminalColors(theme, (name) => style.getPropertyValue(name)),
  });
  const fit = new FitAddon();
  const search = new SearchAddon();
  term.loadAddon(fit);
  term.loadAddon(search);
  term.loadAddon(
    new WebLinksAddon((event, uri) => {
      if (withLinkModifier(event)) void openExternalUrl(uri).catch(() => {});
    }),
  );
  const links = pathLinkProvider(term);
  term.open(surface);
  let removed = false;
  let gpu: IDisposable | null = null;
  void loadGpuRenderer(term, () => !removed).then((addon) => {
    if (removed) addon?.dispose();
    else gpu = addon;
  });

  const fitNow = () => {
    try {
      fit.fit();
      term.refresh(0, term.rows - 1);
    } catch {
      // A hidden surface has no size to fit to.
    }
  };

  return {
    term,
    fit,
    search,
    fitNow,
    dispose(onDisposed) {
      removed = true;
      links.dispose();
      // A rebuilt view opens its new emulator in the same surface at once: the old one leaves the
      // layout now, so the new one is in view (and drawn) from its first frame.
      if (term.element) term.element.style.display = 'none';
      requestAnimationFrame(() =>
        requestAnimationFrame(() =>
          window.setTimeout(() => {
            const started = performance.now();
            gpu?.dispose();
            term.dispose();
            onDisposed(Math.round(performance.now() - started));
          }, 0),
        ),
      );
    },
  };
}
