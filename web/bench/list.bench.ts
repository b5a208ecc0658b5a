// Browser benchmark of the task list at a large workspace. Needs a build:
//
//   npm run bench:browser                                   # every benchmark
//   LIST_BENCH_TASKS=1000 LIST_BENCH_ROUNDS=3 npx vitest run --config vitest.bench.config.ts bench/list.bench.ts
//
// In the browser preview at a generated workspace (20,000 tasks unless told):
//   - the first painted row after navigation;
//   - a click on a row until its title shows in the detail pane and a frame is painted: the first
//     click right after the first row (the detail may still be loading then), and clicks on other
//     rows once the page has settled (the previous task's detail, editors included, is shown);
//   - a key typed into the list search until the list is painted;
//   - the theme toggle until the page is painted in the other theme: right after the search (as
//     a user switching at once), and on a settled page with a task's detail open.
// In the stand-in desktop shell at a store-like workspace (10,000 tasks unless told):
//   - a state chosen in the side rail until the task's row shows it painted, while the write's
//     answer (the whole fresh snapshot) arrives later, delayed like the store's, together with the
//     re-read its change event asks for;
//   - the main thread's work for those answers: its total and its longest block.
// Prints medians and ranges, and the machine's load. It asserts nothing; targets are read, not tested.

import { execFileSync } from 'node:child_process';
import { mkdir, mkdtemp, readdir, rm, symlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, it } from 'vitest';
import type { AppSnapshot, ProjectSummary } from '../src/client/records.ts';
import { previewSettings } from '../src/client/sampleWorkspace.ts';
import { project } from '../src/list/fixtures.ts';
import { DIST, launch, openApp, type Browser } from '../tests/browser/harness.ts';
import { serveFolder } from '../tests/browser/staticServer.ts';
import { snapshotOf, storeTasks } from './storeFixtures.ts';

const COUNT_KEY = 'kestrovan-preview-todo-count';
const taskCount = Number(process.env['LIST_BENCH_TASKS'] ?? 20_000);
const rounds = Number(process.env['LIST_BENCH_ROUNDS'] ?? 5);
const stateTaskCount = Number(process.env['STATE_BENCH_TASKS'] ?? 10_000);
const stateRounds = Number(process.env['STATE_BENCH_ROUNDS'] ?? 7);
// The store's time to answer a write at that size, before the answer reaches the page.
const answerDelayMs = Number(process.env['STATE_BENCH_ANSWER_MS'] ?? 100);
// STATE_BENCH_TOP=n: the last state round is profiled and its n costliest functions printed.
const profileTop = Number(process.env['STATE_BENCH_TOP'] ?? 0);
const SETTLED_SAMPLES = 3;

let browser: Browser;
beforeAll(async () => {
  browser = await launch();
});
afterAll(async () => {
  await browser?.close();
});

// Resolves after the frame following the current one has been painted.
const AFTER_PAINT = `() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)))`;

// A figure as the clock on the wall saw it and as the page's main thread spent it: the machine is
// shared, and a busy neighbour stretches the first but hardly the second.
interface Timing {
  wall: number;
  cpu: number;
}

interface TraceEvent {
  name: string;
  ph: string;
  ts: number;
  dur?: number;
  tdur?: number;
  pid: number;
  tid: number;
}

// Runs `action` under a trace of the page's tasks; answers its result and the trace.
async function underTrace<T>(page: Page, action: () => Promise<T>): Promise<{ result: T; events: TraceEvent[] }> {
  const cdp = await page.context().newCDPSession(page);
  const events: TraceEvent[] = [];
  cdp.on('Tracing.dataCollected', (chunk) => events.push(...(chunk.value as unknown as TraceEvent[])));
  await cdp.send('Tracing.start', { categories: 'toplevel,blink.user_timing', transferMode: 'ReportEvents' });
  const result = await action();
  const complete = new Promise<void>((done) => cdp.once('Tracing.tracingComplete', () => done()));
  await cdp.send('Tracing.end');
  await complete;
  await cdp.detach();
  return { result, events };
}

// The CPU time of the page's main-thread tasks between two marks (or to the end of the trace): the
// thread that made the marks.
function mainThreadMs(events: readonly TraceEvent[], from: string, to?: string): number {
  const start = events.find((event) => event.name === from);
  const end = to === undefined ? null : events.find((event) => event.name === to);
  if (!start || end === undefined) return Number.NaN;
  const until = end === null ? Number.POSITIVE_INFINITY : end.ts;
  const tasks = events
    .filter((event) => event.name === 'ThreadControllerImpl::RunTask' && event.ph === 'X' && event.pid === start.pid && event.tid === start.tid)
    .filter((event) => event.ts < until && event.ts + (event.dur ?? 0) > start.ts)
    .sort((a, b) => a.ts - b.ts);
  // Outermost tasks only: a nested run loop's tasks are inside their caller's.
  let micros = 0;
  let reached = Number.NEGATIVE_INFINITY;
  for (const task of tasks) {
    if (task.ts < reached) continue;
    micros += task.tdur ?? task.dur ?? 0;
    reached = task.ts + (task.dur ?? 0);
  }
  return micros / 1000;
}

// An action that marks its start and end ("bench-start", "bench-end") and answers its wall time.
async function traced(page: Page, action: () => Promise<number>): Promise<Timing> {
  const { result, events } = await underTrace(page, action);
  return { wall: result, cpu: mainThreadMs(events, 'bench-start', 'bench-end') };
}

// A settled page: what the last action started has run (deferred mounts, idle work), seen as an
// idle period the browser offers in full, twice in a row.
async function settle(page: Page): Promise<void> {
  await page.waitForTimeout(600);
  await page.evaluate(
    () =>
      new Promise<void>((done) => {
        const started = performance.now();
        let quiet = 0;
        const look = () =>
          requestIdleCallback((deadline) => {
            quiet = deadline.timeRemaining() >= 40 ? quiet + 1 : 0;
            if (quiet >= 2 || performance.now() - started > 10_000) done();
            else look();
          });
        look();
      }),
  );
}

// Clicks the selecting button of the n-th rendered row; resolves with the time until the detail's
// title field holds that task's title and the next frame is painted.
function clickRow(page: Page, n: number): Promise<number> {
  return page.evaluate(
    async ([afterPaint, index]) => {
      const paint = eval(afterPaint) as () => Promise<void>;
      const rows = Array.from(document.querySelectorAll<HTMLElement>('.task-row'));
      const row = rows[Math.min(index, rows.length - 1)]!;
      const button = row.querySelector<HTMLButtonElement>('button[aria-label*=": "]')!;
      const label = button.getAttribute('aria-label') ?? '';
      const title = label.slice(label.indexOf(': ') + 2);
      const shown = () => document.querySelector<HTMLInputElement>('.detail-pane input[aria-label="Selected task title"]')?.value === title;
      performance.mark('bench-start');
      const start = performance.now();
      button.click();
      while (!shown()) await new Promise((done) => setTimeout(done, 0));
      await paint();
      performance.mark('bench-end');
      return performance.now() - start;
    },
    [AFTER_PAINT, n] as const,
  );
}

// The theme toggle, until the root shows the other theme and the frames after it are painted.
function toggleTheme(page: Page): Promise<number> {
  return page.evaluate(async (afterPaint) => {
    const paint = eval(afterPaint) as () => Promise<void>;
    const root = document.querySelector('.app-root')!;
    const before = root.getAttribute('data-theme');
    const button = document.querySelector<HTMLButtonElement>('button[aria-label^="Switch to"]')!;
    performance.mark('bench-start');
    const start = performance.now();
    button.click();
    while (root.getAttribute('data-theme') === before) await new Promise((done) => setTimeout(done, 0));
    await paint();
    // Style work started by the change (transitions included) finishes before the next frame.
    await paint();
    performance.mark('bench-end');
    return performance.now() - start;
  }, AFTER_PAINT);
}

interface Figures {
  firstRow: number;
  domNodes: number;
  clickToDetail: Timing;
  settledClicks: Timing[];
  searchKey: Timing | null;
  themeToggle: Timing;
  settledThemes: Timing[];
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

  // The fifth row, at once.
  const clickToDetail = await traced(page, () => clickRow(page, 4));

  // A key typed into the list search, until the next frame is painted.
  const search = page.getByRole('searchbox', { name: 'Search tasks or ID' });
  let searchKey: Timing | null = null;
  if ((await search.count()) > 0) {
    await search.focus();
    searchKey = await traced(page, () => page.evaluate(async (afterPaint) => {
      const paint = eval(afterPaint) as () => Promise<void>;
      const input = document.activeElement as HTMLInputElement;
      performance.mark('bench-start');
      const start = performance.now();
      // What a key press does to a controlled input: change the value and announce it.
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      setter.call(input, `${input.value}7`);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await paint();
      performance.mark('bench-end');
      return performance.now() - start;
    }, AFTER_PAINT));
    await search.fill('');
  }

  const themeToggle = await traced(page, () => toggleTheme(page));

  // Other rows, one after another, each on a settled page showing the previous task's detail.
  const settledClicks: Timing[] = [];
  for (let i = 0; i < SETTLED_SAMPLES; i += 1) {
    await settle(page);
    settledClicks.push(await traced(page, () => clickRow(page, 5 + i)));
  }
  const settledThemes: Timing[] = [];
  for (let i = 0; i < 2; i += 1) {
    await settle(page);
    settledThemes.push(await traced(page, () => toggleTheme(page)));
  }

  return { firstRow, domNodes, clickToDetail, settledClicks, searchKey, themeToggle, settledThemes };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

function summary(values: number[]): string {
  const sorted = [...values].sort((a, b) => a - b);
  return `${median(values).toFixed(0)} ms (${sorted[0]!.toFixed(0)}-${sorted[sorted.length - 1]!.toFixed(0)}, n=${sorted.length})`;
}

// The wall times' median and range, then the main thread's CPU time (median).
function timings(values: Timing[]): string {
  return `${summary(values.map((value) => value.wall))}, main thread ${median(values.map((value) => value.cpu)).toFixed(0)} ms`;
}

const load = () => execFileSync('uptime', { encoding: 'utf8' }).trim();
const ms = (values: Timing[]) => values.map((value) => `${value.wall.toFixed(0)}/${value.cpu.toFixed(0)}`).join(' ');

it(`task list at ${taskCount} generated tasks`, async () => {
  const results: Figures[] = [];
  for (let i = 0; i < rounds; i += 1) {
    const context = await browser.chromium.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.addInitScript(`localStorage.setItem(${JSON.stringify(COUNT_KEY)}, ${JSON.stringify(String(taskCount))});`);
    const figures = await round(page, new URL('?projectId=1', browser.server.url).href);
    results.push(figures);
    console.log(
      `round ${i + 1} (wall/main thread): first row ${figures.firstRow.toFixed(0)} ms, ${figures.domNodes} nodes, click ${ms([figures.clickToDetail])} ms, ` +
        `settled clicks ${ms(figures.settledClicks)} ms, search key ${figures.searchKey === null ? 'n/a' : `${ms([figures.searchKey])} ms`}, ` +
        `theme ${ms([figures.themeToggle])} ms, settled themes ${ms(figures.settledThemes)} ms`,
    );
    await context.close();
  }
  const searches = results.flatMap((figures) => (figures.searchKey === null ? [] : [figures.searchKey]));
  console.log(
    [
      `${taskCount} tasks, ${rounds} rounds (wall: median, range, samples; main thread: median)`,
      `first row painted            ${summary(results.map((figures) => figures.firstRow))}`,
      `DOM nodes                    ${results[0]?.domNodes ?? 0}`,
      `click to detail, at once     ${timings(results.map((figures) => figures.clickToDetail))}`,
      `click to detail, settled     ${timings(results.flatMap((figures) => figures.settledClicks))}`,
      `key in list search           ${searches.length > 0 ? timings(searches) : 'no list search box'}`,
      `theme toggle, after search   ${timings(results.map((figures) => figures.themeToggle))}`,
      `theme toggle, settled        ${timings(results.flatMap((figures) => figures.settledThemes))}`,
      `load: ${load()}`,
    ].join('\n'),
  );
});

// ---- A state chosen in the side rail, in the desktop window ---------------------------------------

// One project, so the list shows all of them.
function storeSnapshot(count: number): AppSnapshot {
  const shown: ProjectSummary = project(1, 'Bench', {
    workingDirectory: '/home/dev/src/bench',
    displayIdPrefix: 'BN',
    actionsDirectory: 'actions',
    projectFolderOpenApp: 'cursor',
  });
  return snapshotOf([shown], storeTasks(count, [shown]), 1);
}

interface StateFigures {
  toRow: Timing;
  // From the first answer until 1.5 s after the second: the main thread's CPU time, and the longest
  // stretch it was held (wall).
  answersCpu: number;
  answerLongest: number;
}

// In the page: the write's answer and the re-read of its change event come after the store's delay
// as bytes over the page's own origin, as the shell hands them over; the event is delivered when the
// write answers. A probe of zero timeouts sees how long the main thread is held.
const ANSWER_FOLDER = '__state-bench';
const DESKTOP_WRITE = `(() => {
  const scope = window;
  const shellFetch = window.fetch;
  scope.__answerFile = null;
  scope.__answers_at = [];
  window.fetch = async (input, init) => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    const command = url.startsWith('ipc://localhost/') ? decodeURIComponent(url.slice('ipc://localhost/'.length)) : '';
    if ((command !== 'update_todo_state' && command !== 'app_snapshot') || scope.__answerFile === null) return shellFetch(input, init);
    scope.__invokes.push({ command, args: typeof init?.body === 'string' ? JSON.parse(init.body) : null });
    await new Promise((done) => setTimeout(done, ${answerDelayMs}));
    if (command === 'update_todo_state') scope.__kestrovanDeliver?.('todos:changed', { todoId: scope.__changedId, changeType: 'state_changed' });
    // The served response itself, so that the page reads its body as it reads the shell's.
    const response = await shellFetch('/${ANSWER_FOLDER}/' + scope.__answerFile);
    if (scope.__answers_at.length === 0) performance.mark('bench-answer');
    scope.__answers_at.push(performance.now());
    return response;
  };
})()`;

interface ProfileNode {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number };
  children?: number[];
}

interface Profile {
  nodes: ProfileNode[];
  samples: number[];
  timeDeltas: number[];
}

// Self and total time per function, the largest first; a build without minifying reads best.
function breakdown(profile: Profile, top: number): string[] {
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  const parent = new Map<number, number>();
  for (const node of profile.nodes) for (const child of node.children ?? []) parent.set(child, node.id);
  const name = (node: ProfileNode) => `${node.callFrame.functionName || '(anonymous)'} ${node.callFrame.url.split('/').pop()}:${node.callFrame.lineNumber + 1}`;
  const self = new Map<string, number>();
  const total = new Map<string, number>();
  profile.samples.forEach((sample, i) => {
    const micros = profile.timeDeltas[i + 1] ?? 0;
    const leaf = byId.get(sample)!;
    self.set(name(leaf), (self.get(name(leaf)) ?? 0) + micros);
    const onStack = new Set<string>();
    for (let id: number | undefined = leaf.id; id !== undefined; id = parent.get(id)) onStack.add(name(byId.get(id)!));
    for (const entry of onStack) total.set(entry, (total.get(entry) ?? 0) + micros);
  });
  const list = (entries: Map<string, number>) =>
    [...entries].sort((a, b) => b[1] - a[1]).slice(0, top).map(([entry, micros]) => `  ${(micros / 1000).toFixed(1).padStart(7)} ms  ${entry}`);
  return ['self time:', ...list(self), 'total time:', ...list(total)];
}

// The state each round chooses; both stay in the list's default filter.
const nextState = (round: number) => (round % 2 === 0 ? 'Ready to Test' : 'Doing');

async function stateRound(page: Page, todoId: number, round: number): Promise<StateFigures> {
  const next = nextState(round);
  await page.evaluate(
    ([id, file]) => {
      const scope = window as unknown as { __answerFile: string | null; __changedId: number; __answers_at: number[] };
      scope.__answerFile = file;
      scope.__changedId = id;
      scope.__answers_at = [];
    },
    [todoId, `answer-${round % 2}.json`] as const,
  );
  await settle(page);
  const { result, events } = await underTrace(page, async () => {
    const toRow = await page.evaluate(
      async ([afterPaint, id, state]) => {
        const paint = eval(afterPaint) as () => Promise<void>;
        const scope = window as unknown as { __gaps: Array<[number, number]>; __probe: boolean };
        scope.__gaps = [];
        scope.__probe = true;
        let last = performance.now();
        const probe = () => {
          const now = performance.now();
          if (now - last > 8) scope.__gaps.push([last, now]);
          last = now;
          if (scope.__probe) setTimeout(probe, 0);
        };
        setTimeout(probe, 0);
        const select = document.querySelector<HTMLSelectElement>('select[aria-label="State"]')!;
        const badge = () => document.querySelector(`.task-row[data-todo-id="${id}"] .state-badge`)?.textContent?.trim();
        performance.mark('bench-start');
        const start = performance.now();
        const setter = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value')!.set!;
        setter.call(select, state);
        select.dispatchEvent(new Event('change', { bubbles: true }));
        while (badge() !== state.toUpperCase()) {
          if (performance.now() - start > 30_000) return Number.NaN;
          await new Promise((done) => setTimeout(done, 0));
        }
        await paint();
        performance.mark('bench-end');
        return performance.now() - start;
      },
      [AFTER_PAINT, todoId, next] as const,
    );
    // Both answers (the write's and the event's re-read), then the work they cause.
    await page.waitForFunction(() => (window as unknown as { __answers_at: number[] }).__answers_at.length >= 2, null, { timeout: 60_000 });
    await page.waitForTimeout(1500);
    const longest = await page.evaluate(() => {
      const scope = window as unknown as { __gaps: Array<[number, number]>; __probe: boolean; __answers_at: number[] };
      scope.__probe = false;
      const from = scope.__answers_at[0]!;
      return scope.__gaps.filter(([, end]) => end > from).reduce((most, [begin, end]) => Math.max(most, end - Math.max(begin, from)), 0);
    });
    return { toRow, longest };
  });
  return {
    toRow: { wall: result.toRow, cpu: mainThreadMs(events, 'bench-start', 'bench-end') },
    answersCpu: mainThreadMs(events, 'bench-answer'),
    answerLongest: result.longest,
  };
}

it(`side rail state at ${stateTaskCount} store tasks in the desktop window`, async () => {
  const snapshot = storeSnapshot(stateTaskCount);
  const bytes = Buffer.byteLength(JSON.stringify(snapshot));
  // A root task near the top of the list, shown in the detail with its rail.
  const target = snapshot.todos.find((todo) => todo.parentId === null && todo.position === 3)!;
  // The built page and the store's answers served from one folder.
  const folder = await mkdtemp(join(tmpdir(), 'state-bench-'));
  for (const entry of await readdir(DIST)) await symlink(join(DIST, entry), join(folder, entry));
  await mkdir(join(folder, ANSWER_FOLDER));
  for (const round of [0, 1]) {
    const state = nextState(round);
    const changed = { ...snapshot, todos: snapshot.todos.map((todo) => (todo.id === target.id ? { ...todo, state, stateAgeLabel: '0m' } : todo)) };
    await writeFile(join(folder, ANSWER_FOLDER, `answer-${round}.json`), JSON.stringify(changed));
  }
  const server = await serveFolder(folder);
  const settings = { ...previewSettings(), taskDetailsRailHidden: false };
  const served: Browser = { server, chromium: browser.chromium, close: () => server.close() };
  const app = await openApp(served, `/?projectId=1&todoId=${target.id}`, { windowLabel: 'main', snapshot, settings }, { initScript: DESKTOP_WRITE });
  const page = app.page;
  await page.locator(`.task-row[data-todo-id="${target.id}"]`).waitFor({ timeout: 120_000 });
  await page.locator('input[aria-label="Selected task title"]').waitFor({ timeout: 60_000 });
  const state = page.locator('select[aria-label="State"]');
  if (!(await state.isVisible().catch(() => false))) await page.getByRole('button', { name: 'Show details' }).click();
  await state.waitFor();
  const results: StateFigures[] = [];
  const cdp = profileTop > 0 ? await page.context().newCDPSession(page) : null;
  for (let i = 0; i < stateRounds; i += 1) {
    // The last round profiled, when asked.
    const profiled = cdp !== null && i === stateRounds - 1;
    if (profiled) {
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
      await cdp.send('Profiler.start');
    }
    const figures = await stateRound(page, target.id, i);
    if (profiled) console.log(['profiled round:', ...breakdown((await cdp.send('Profiler.stop')).profile as Profile, profileTop)].join('\n'));
    results.push(figures);
    console.log(
      `round ${i + 1}: ${nextState(i)} in the row ${ms([figures.toRow])} ms (wall/main thread), answers' main thread ${figures.answersCpu.toFixed(0)} ms, longest block ${figures.answerLongest.toFixed(0)} ms`,
    );
  }
  const sent = (await app.invokes('update_todo_state')).length;
  await app.close();
  await served.close();
  await rm(folder, { recursive: true, force: true });
  console.log(
    [
      `${stateTaskCount} tasks (snapshot ${(bytes / 1e6).toFixed(1)} MB), ${stateRounds} rounds, answers after ${answerDelayMs} ms (median, range, samples)`,
      `rail state to row painted     ${timings(results.map((figures) => figures.toRow))}`,
      `answers' main-thread time     ${summary(results.map((figures) => figures.answersCpu))}`,
      `answers' longest block        ${summary(results.map((figures) => figures.answerLongest))}`,
      `writes sent                   ${sent}`,
      `load: ${load()}`,
    ].join('\n'),
  );
});
