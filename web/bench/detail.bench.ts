// Browser benchmark of the task detail (not a test: it prints figures and checks nothing against a
// target). Needs a build: npm run build && npm run bench:browser
//  - opening a task whose description is long: from the click on its row to the editor showing its
//    opening, and to the editor holding the whole text;
//  - typing into the editor of a 5,000-line Markdown text: from each keydown to the frame after it.

import { afterAll, beforeAll, it } from 'vitest';
import type { AppSnapshot } from '../src/client/records.ts';
import { previewSettings, previewSnapshot } from '../src/client/sampleWorkspace.ts';
import { launch, openApp, type Browser } from '../tests/browser/harness.ts';

const LINES = 5000;

function longMarkdown(lines: number): string {
  const out: string[] = [];
  for (let i = 0; out.length < lines; i += 1) {
    if (i % 50 === 0) out.push(`## Section ${i / 50 + 1}`, '');
    else if (i % 17 === 0) out.push('```ts', `const value${i} = ${i};`, '```', '');
    else if (i % 5 === 0) out.push(`- [ ] item ${i} with **bold** and \`code\``);
    else out.push(`Line ${i} of the long description, with a [link](https://example.com/${i}) and some *emphasis*.`, '');
  }
  return out.slice(0, lines).join('\n');
}

function stats(values: number[]) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  return { n: sorted.length, median: +at(0.5).toFixed(1), p95: +at(0.95).toFixed(1), max: +sorted.at(-1)!.toFixed(1) };
}

let browser: Browser;
beforeAll(async () => {
  browser = await launch();
});
afterAll(async () => {
  await browser?.close();
});

it('task detail figures', { timeout: 900_000 }, async () => {
  const snapshot: AppSnapshot = previewSnapshot(null);
  const long = longMarkdown(LINES);
  const lastLine = long.trimEnd().split('\n').at(-1)!.replace(/[*`]|\[|\]\([^)]*\)/g, '').replace(/^- \[ \] /, '');
  snapshot.todos = snapshot.todos.map((todo) => (todo.id === 133 || todo.id === 103 ? { ...todo, descriptionMarkdown: long } : todo));
  const app = await openApp(browser, '/?projectId=1&todoId=128', { windowLabel: 'main', snapshot, settings: { ...previewSettings(), taskDetailsRailHidden: false } });
  const page = app.page;
  await page.getByRole('textbox', { name: 'Description Markdown' }).waitFor();

  // Watches every frame from the click on: the first frame whose editor shows the text's opening
  // (rAF runs just before that frame is painted), and the first that holds its last line.
  const openTask = async (label: string) => {
    await page.evaluate((last) => {
      const scope = window as unknown as { __open: { start: number; shown: number; whole: number } | null };
      scope.__open = null;
      document.addEventListener(
        'click',
        () => {
          const open = { start: performance.now(), shown: 0, whole: 0 };
          scope.__open = open;
          const check = () => {
            const editor = document.querySelector('.ProseMirror[aria-label="Description Markdown"]');
            if (!open.shown && editor?.firstElementChild?.textContent?.includes('Section 1')) open.shown = performance.now() - open.start;
            if (open.shown && editor?.lastElementChild?.textContent?.includes(last)) open.whole = performance.now() - open.start;
            else requestAnimationFrame(check);
          };
          requestAnimationFrame(check);
        },
        { capture: true, once: true },
      );
    }, lastLine);
    await page.getByRole('button', { name: label }).click();
    await page.waitForFunction(() => ((window as unknown as { __open: { whole: number } | null }).__open?.whole ?? 0) > 0, undefined, { timeout: 120_000 });
    return page.evaluate(() => (window as unknown as { __open: { shown: number; whole: number } }).__open);
  };
  // The first long task loads nothing new (the editor is already loaded); the second repeats it.
  const openFirst = await openTask('T-133: Create project action');
  // A short task in between: its editor never shows the long text, so wait for its title instead.
  await page.getByRole('button', { name: 'T-128: Wire up MCP server' }).click();
  await page.waitForFunction(() => (document.querySelector('input[aria-label="Selected task title"]') as HTMLInputElement | null)?.value === 'Wire up MCP server');
  const openSecond = await openTask('T-103: Export palette tokens');

  const editor = page.getByRole('textbox', { name: 'Description Markdown' });
  await editor.click();
  await page.keyboard.press('Control+End');
  await page.evaluate(() => {
    const scope = window as unknown as { __keyTimes: number[] };
    scope.__keyTimes = [];
    document.addEventListener(
      'keydown',
      () => {
        const start = performance.now();
        requestAnimationFrame(() => setTimeout(() => scope.__keyTimes.push(performance.now() - start), 0));
      },
      { capture: true },
    );
  });
  for (let i = 0; i < 60; i += 1) await page.keyboard.type(i % 10 === 9 ? ' ' : 'k', { delay: 15 });
  await page.waitForTimeout(2500);
  const keys = await page.evaluate(() => (window as unknown as { __keyTimes: number[] }).__keyTimes);
  // The save after the pause exports all 5,000 lines once.
  const saves = (await app.invokes('update_todo_description')).length;

  console.log(
    JSON.stringify(
      {
        lines: LINES,
        openLongTaskMs: {
          first: +openFirst.shown.toFixed(1),
          again: +openSecond.shown.toFixed(1),
          wholeTextFirst: +openFirst.whole.toFixed(1),
          wholeTextAgain: +openSecond.whole.toFixed(1),
        },
        typingMsPerKey: stats(keys),
        savesAfterTyping: saves,
      },
      null,
      2,
    ),
  );
  await app.close();
});
