// Browser benchmark: a detached terminal window receives 50 MB of output as the desktop sends it
// (128 KiB batches, each event its own task). Prints the longest frame while streaming, the time
// until the last line is drawn, and checks that the output was drawn completely and in order: the
// screen ends with the last lines sent and the scrollback holds the 20,000 lines before them.
// Run after a build: npm run bench:browser

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { previewSettings, previewSnapshot } from '../src/client/sampleWorkspace.ts';
import { launch, openApp, type Browser } from '../tests/browser/harness.ts';

const TOTAL_BYTES = 50 * 1024 * 1024;
const BATCH_BYTES = 128 * 1024;

const NO_WEBGL = `{
  const original = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
    return kind === 'webgl2' ? null : original.call(this, kind, ...rest);
  };
}`;

let browser: Browser;
beforeAll(async () => {
  browser = await launch();
});
afterAll(async () => {
  await browser?.close();
});

interface Figures {
  lines: number;
  batches: number;
  streamMs: number;
  // The page's own handling of one event (decode, cache, hand-over to the emulator).
  longestDeliveryMs: number;
  drawnMs: number;
  longestFrameMs: number;
  framesOver50: number;
  framesOver100: number;
  lastRows: string[];
  rows: number;
  // Find-bar totals: every numbered line kept, the oldest one expected, and the one before it.
  keptLines: number;
  oldestKept: number;
  beforeOldest: number;
}

const SCROLLBACK = 20_000;
const lineName = (n: number) => `line ${String(n).padStart(8, '0')}`;

async function findTotal(page: Page, query: string): Promise<number> {
  const field = page.getByRole('textbox', { name: 'Find in terminal input' });
  await field.fill(query);
  const count = page.locator('.terminal-find-count');
  let text = '';
  for (let tries = 0; tries < 100 && !/\/\d+$/.test(text); tries += 1) {
    text = (await count.textContent()) ?? '';
    if (!/\/\d+$/.test(text)) await page.waitForTimeout(50);
  }
  return Number(text.slice(text.indexOf('/') + 1));
}

async function run(renderer: 'dom' | 'gpu'): Promise<Figures> {
  const setup = { windowLabel: 'terminal-5-bench', snapshot: previewSnapshot(null), settings: { ...previewSettings(), slowdownProfilerEnabled: false }, answers: { pty_scrollback: { ptyId: 5, data: '', exited: false, exitCode: null } } };
  const app = await openApp(browser, '/?ptyId=5&terminalTitle=Bench', setup, renderer === 'dom' ? { initScript: NO_WEBGL } : {});
  await app.page.locator('.terminal-surface .xterm').waitFor();
  await app.page.waitForFunction(() => document.querySelector('.terminal-view')?.getAttribute('data-connecting') === 'false');
  const figures = await app.page.evaluate(
    async ([total, batch, dom]) => {
      const deliver = (window as unknown as { __kestrovanDeliver: (event: string, payload: unknown) => void }).__kestrovanDeliver;
      // Numbered lines of 100 bytes, cut into batches as the desktop would, Base64 ahead of time.
      const lineCount = Math.floor((total as number) / 100);
      const encoder = new TextEncoder();
      const batches: string[] = [];
      let pending = '';
      const flush = () => {
        const bytes = encoder.encode(pending);
        let binary = '';
        for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        batches.push(btoa(binary));
        pending = '';
      };
      for (let n = 0; n < lineCount; n += 1) {
        pending += `line ${String(n).padStart(8, '0')} ${'x'.repeat(84)}\r\n`;
        if (pending.length >= (batch as number)) flush();
      }
      if (pending) flush();

      const gaps: number[] = [];
      let last = performance.now();
      let watching = true;
      const tick = (now: number) => {
        gaps.push(now - last);
        last = now;
        if (watching) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      const started = performance.now();
      let longestDeliveryMs = 0;
      for (const data of batches) {
        await new Promise((done) => setTimeout(done, 0));
        const before = performance.now();
        deliver('pty:data:5', { ptyId: 5, data });
        longestDeliveryMs = Math.max(longestDeliveryMs, performance.now() - before);
      }
      const streamMs = performance.now() - started;
      const lastLine = `line ${String(lineCount - 1).padStart(8, '0')}`;
      const rowsText = () => {
        const rows = document.querySelector('.terminal-surface .xterm-rows');
        return rows ? (rows as HTMLElement).innerText : '';
      };
      // Until the emulator has parsed and drawn everything (the DOM renderer shows it as text; the
      // GPU renderer is given the same time budget and its frames are what is measured).
      for (;;) {
        await new Promise((done) => setTimeout(done, 50));
        if (dom ? rowsText().includes(lastLine) : performance.now() - started > streamMs + 1) {
          if (dom) break;
          // For the GPU renderer wait until a quiet frame shows that the write queue drained.
          const recent = gaps.slice(-5);
          if (recent.length === 5 && recent.every((gap) => gap < 40) && performance.now() - started > streamMs + 2000) break;
        }
        if (performance.now() - started > 300_000) break;
      }
      const drawnMs = performance.now() - started;
      watching = false;
      const rows = rowsText().split('\n').filter((row) => row.startsWith('line '));
      return {
        lines: lineCount,
        batches: batches.length,
        streamMs: Math.round(streamMs),
        longestDeliveryMs: Math.round(longestDeliveryMs),
        drawnMs: Math.round(drawnMs),
        longestFrameMs: Math.round(Math.max(...gaps.slice(1))),
        framesOver50: gaps.filter((gap) => gap > 50).length,
        framesOver100: gaps.filter((gap) => gap > 100).length,
        lastRows: rows.slice(-3).map((row) => row.slice(0, 13)),
      };
    },
    [TOTAL_BYTES, BATCH_BYTES, renderer === 'dom'] as const,
  );
  // The scrollback, through the find bar: its count covers the whole buffer.
  const rows = await app.page.locator('.terminal-surface .xterm-rows > div').count();
  await app.page.locator('.terminal-surface').click();
  await app.page.keyboard.press('Control+f');
  const oldest = figures.lines - (SCROLLBACK + rows - 1);
  const keptLines = await findTotal(app.page, 'line 0');
  const oldestKept = await findTotal(app.page, lineName(oldest));
  const beforeOldest = await findTotal(app.page, lineName(oldest - 1));
  await app.close();
  return { ...figures, rows, keptLines, oldestKept, beforeOldest };
}

it('50 MB into one terminal, default renderer', async () => {
  const figures = await run('dom');
  console.log('default renderer', JSON.stringify(figures));
  // Everything was drawn, in order: the last rows on screen are the last lines sent, and the
  // scrollback holds exactly the lines before them (the cursor's empty row ends the buffer).
  const lastNumber = figures.lines - 1;
  expect(figures.lastRows).toEqual([lastNumber - 2, lastNumber - 1, lastNumber].map(lineName));
  expect(figures.keptLines).toBe(SCROLLBACK + figures.rows - 1);
  expect([figures.oldestKept, figures.beforeOldest]).toEqual([1, 0]);
}, 600_000);

// Headless Chromium's WebGL is a software rasteriser, so this one is opt-in: BENCH_GPU=1.
it.runIf(process.env['BENCH_GPU'] === '1')('50 MB into one terminal, GPU renderer where the browser offers one', async () => {
  const figures = await run('gpu');
  console.log('gpu renderer', JSON.stringify(figures));
}, 600_000);
