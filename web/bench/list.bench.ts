// Browser benchmark of the task list at a large generated workspace: time to the first painted row
// after navigation, a click on a row until its detail is painted, a key typed into the list search
// until the list is painted, and a theme toggle until the page is painted in the other theme.
// Runs the built page in the system's Chromium in browser-preview mode, after a build:
//
//   npm run bench:browser                                   # every benchmark
//   LIST_BENCH_TASKS=1000 LIST_BENCH_ROUNDS=3 npx vitest run --config vitest.bench.config.ts bench/list.bench.ts
//
// Prints the median and the range of each figure (20,000 tasks and 5 rounds unless told). It
// asserts nothing; targets are read, not tested.

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, it } from 'vitest';
import { launch, type Browser } from '../tests/browser/harness.ts';

const COUNT_KEY = 'kestrovan-preview-todo-count';
const taskCount = Number(process.env['LIST_BENCH_TASKS'] ?? 20_000);
const rounds = Number(process.env['LIST_BENCH_ROUNDS'] ?? 5);

let browser: Browser;
beforeAll(async () => {
  browser = await launch();
});
afterAll(async () => {
  await browser?.close();
});

// Resolves after the frame following the current one has been painted.
const AFTER_PAINT = `() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)))`;

interface Figures {
  firstRow: number;
  domNodes: number;
  clickToDetail: number;
  searchKey: number | null;
  themeToggle: number;
}

async function round(page: Page, url: string): Promise<Figures> {
  // First row: a row element is in the DOM and a frame has been painted after it appeared.
  await page.addInitScript(`
    (() => {
      const seen = () => document.querySelector('.task-row');
      const observer = new MutationObserver(() => {
        if (!seen()) return;
        observer.disconnect();
        requestAnimationFrame(() => setTimeout(() => { window.__firstRowPainted = performance.now(); }, 0));
      });
      document.addEventListener('DOMContentLoaded', () => observer.observe(document.body, { childList: true, subtree: true }));
    })();
  `);
  await page.goto(url);
  await page.waitForFunction(() => (window as unknown as { __firstRowPainted?: number }).__firstRowPainted !== undefined, null, {
    timeout: 120_000,
  });
  const firstRow = await page.evaluate(() => (window as unknown as { __firstRowPainted: number }).__firstRowPainted);
  const domNodes = await page.evaluate(() => document.getElementsByTagName('*').length);

  // Click to detail: the fifth row's selecting button, until the detail pane names its display id.
  const clickToDetail = await page.evaluate(async (afterPaint) => {
    const paint = eval(afterPaint) as () => Promise<void>;
    const rows = Array.from(document.querySelectorAll<HTMLElement>('.task-row'));
    const row = rows[Math.min(4, rows.length - 1)]!;
    const button = row.querySelector<HTMLButtonElement>('button[aria-label*=": "]')!;
    const displayId = (button.getAttribute('aria-label') ?? '').split(':')[0]!;
    const detail = () => document.querySelector('.detail-pane')?.textContent?.includes(displayId) ?? false;
    const start = performance.now();
    button.click();
    while (!detail()) await new Promise((done) => setTimeout(done, 0));
    await paint();
    return performance.now() - start;
  }, AFTER_PAINT);

  // A key typed into the list search, until the next frame is painted.
  const search = page.getByRole('searchbox', { name: 'Search tasks or ID' });
  let searchKey: number | null = null;
  if ((await search.count()) > 0) {
    await search.focus();
    searchKey = await page.evaluate(async (afterPaint) => {
      const paint = eval(afterPaint) as () => Promise<void>;
      const input = document.activeElement as HTMLInputElement;
      const start = performance.now();
      // What a key press does to a controlled input: change the value and announce it.
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      setter.call(input, `${input.value}7`);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await paint();
      return performance.now() - start;
    }, AFTER_PAINT);
    await search.fill('');
  }

  // Theme toggle: until the root shows the other theme and a frame has been painted.
  const themeToggle = await page.evaluate(async (afterPaint) => {
    const paint = eval(afterPaint) as () => Promise<void>;
    const root = document.querySelector('.app-root')!;
    const before = root.getAttribute('data-theme');
    const button = document.querySelector<HTMLButtonElement>('button[aria-label^="Switch to"]')!;
    const start = performance.now();
    button.click();
    while (root.getAttribute('data-theme') === before) await new Promise((done) => setTimeout(done, 0));
    await paint();
    // Style work started by the change (transitions included) finishes before the next frame.
    await paint();
    return performance.now() - start;
  }, AFTER_PAINT);

  return { firstRow, domNodes, clickToDetail, searchKey, themeToggle };
}

function summary(values: number[]): string {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)]!;
  return `${median.toFixed(0)} ms (${sorted[0]!.toFixed(0)}-${sorted[sorted.length - 1]!.toFixed(0)})`;
}

it(`task list at ${taskCount} generated tasks`, async () => {
  const results: Figures[] = [];
  for (let i = 0; i < rounds; i += 1) {
    const context = await browser.chromium.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.addInitScript(`localStorage.setItem(${JSON.stringify(COUNT_KEY)}, ${JSON.stringify(String(taskCount))});`);
    const figures = await round(page, new URL('?projectId=1', browser.server.url).href);
    results.push(figures);
    console.log(
      `round ${i + 1}: first row ${figures.firstRow.toFixed(0)} ms, ${figures.domNodes} nodes, click ${figures.clickToDetail.toFixed(0)} ms, ` +
        `search key ${figures.searchKey === null ? 'n/a' : `${figures.searchKey.toFixed(0)} ms`}, theme ${figures.themeToggle.toFixed(0)} ms`,
    );
    await context.close();
  }
  const searches = results.flatMap((figures) => (figures.searchKey === null ? [] : [figures.searchKey]));
  console.log(
    [
      `${taskCount} tasks, ${rounds} rounds (median, range)`,
      `first row painted    ${summary(results.map((figures) => figures.firstRow))}`,
      `DOM nodes            ${results[0]?.domNodes ?? 0}`,
      `click to detail      ${summary(results.map((figures) => figures.clickToDetail))}`,
      `key in list search   ${searches.length > 0 ? summary(searches) : 'no list search box'}`,
      `theme toggle         ${summary(results.map((figures) => figures.themeToggle))}`,
    ].join('\n'),
  );
});
