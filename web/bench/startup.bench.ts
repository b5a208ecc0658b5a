// Browser benchmark of the main window's start-up inside the desktop shell: the built page with the
// shell's bridge stood in for, once on an empty store and once on a store of 10,000 tasks whose
// snapshot answer has the store's own wire form. Reports per store:
//   - navigation to the first task row (or the empty store's card) painted,
//   - the snapshot answer's response arriving to that same paint (the page reads, unpacks and
//     decodes the body in that time),
//   - from one further profiled round, the main costs of the page between the answer and the paint,
//   - on the large store, a change by another process: from the "todos:changed" event with
//     changeType "database_file_changed" to the changed row painted (the page reads the snapshot
//     again; STARTUP_BENCH_CHANGES of them a round, 3 unless told, 0 for none).
//
//   npm run build && npx vitest run --config vitest.bench.config.ts bench/startup.bench.ts
//   STARTUP_BENCH_TASKS=20000 STARTUP_BENCH_ROUNDS=9 STARTUP_BENCH_ANSWER_MS=50 STARTUP_BENCH_PACK=0 npx vitest run ...
//
// STARTUP_BENCH_ANSWER_MS delays the snapshot's answer after its request (the store's read time;
// 0 unless told). STARTUP_BENCH_DIST measures another build folder (an earlier build kept aside,
// say) in place of dist/. Chromium is faster than the desktop's web view, so compare runs with each
// other, not with the desktop's goals. It asserts nothing.

import { execFileSync } from 'node:child_process';
import { mkdtemp, readdir, rm, symlink, writeFile, mkdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { gzipSync } from 'node:zlib';
import { join, resolve } from 'node:path';
import type { CDPSession, Page } from 'playwright-core';
import { afterAll, beforeAll, it } from 'vitest';
import type { AppSnapshot, ProjectSummary } from '../src/client/records.ts';
import { previewSettings } from '../src/client/sampleWorkspace.ts';
import { project } from '../src/list/fixtures.ts';
import { DIST as BUILT, launch, type Browser } from '../tests/browser/harness.ts';
import { serveFolder, type StaticServer } from '../tests/browser/staticServer.ts';
import { snapshotOf, storeTasks } from './storeFixtures.ts';

const taskCount = Number(process.env['STARTUP_BENCH_TASKS'] ?? 10_000);
const rounds = Number(process.env['STARTUP_BENCH_ROUNDS'] ?? 7);
const answerDelayMs = Number(process.env['STARTUP_BENCH_ANSWER_MS'] ?? 0);
const changesPerRound = Number(process.env['STARTUP_BENCH_CHANGES'] ?? 3);
const DIST = resolve(process.env['STARTUP_BENCH_DIST'] ?? BUILT);
const PROJECTS = 8;
const SNAPSHOT_FOLDER = '__startup-bench';
// Answers larger than this go packed, as the shell sends them (STARTUP_BENCH_PACK=0: never, for a
// build that cannot unpack).
const PACK_ABOVE_BYTES = process.env['STARTUP_BENCH_PACK'] === '0' ? Infinity : 64 * 1024;

// The built page and the snapshot's body are served from one folder (the build linked into it), so
// the body arrives over the page's own origin as plain bytes.
let browser: Browser;
let folder = '';
let server: StaticServer | null = null;
beforeAll(async () => {
  browser = await launch();
  folder = await mkdtemp(join(tmpdir(), 'startup-bench-'));
  for (const entry of await readdir(DIST)) await symlink(join(DIST, entry), join(folder, entry));
  await mkdir(join(folder, SNAPSHOT_FOLDER));
  server = await serveFolder(folder);
});
afterAll(async () => {
  await server?.close();
  await browser?.close();
  if (folder) await rm(folder, { recursive: true, force: true });
});

function storeProject(id: number): ProjectSummary {
  return project(id, `Project ${id}`, {
    client: id % 2 === 0 ? 'Internal' : '',
    workingDirectory: `/home/dev/src/project-${id}`,
    displayIdPrefix: `P${id}`,
    actionsDirectory: 'actions',
    projectFolderOpenApp: 'cursor',
    notesMarkdown: id === 1 ? '# Notes\n\nRelease checklist and contacts.' : '',
  });
}

function storeSnapshot(count: number): AppSnapshot {
  const projects = count === 0 ? [] : Array.from({ length: PROJECTS }, (_, index) => storeProject(index + 1));
  return snapshotOf(projects, storeTasks(count, projects));
}

// The stand-in shell: the snapshot's and the settings' answers are fetched from the benchmark's
// server in the order asked and handed to the page as responses, the snapshot packed as gzip when
// it is large, as the shell sends it to a page that can unpack it; the page reads and unpacks the
// bodies itself. Marks the snapshot's response arriving and the first painted row or empty card.
function shellScript(settingsPath: string, snapshotPath: string, packed: boolean, delayMs: number): string {
  return `(() => {
    if (window.__profileAnswer) console.profile('page');
    window.__snapshotPath = ${JSON.stringify(snapshotPath)};
    window.__KESTROVAN_SHELL__ = { windowLabel: 'main' };
    window.webkit = { messageHandlers: { kestrovan: { postMessage: () => undefined } } };
    const pageFetch = window.fetch.bind(window);
    const answer = (text) => new Response(text, { status: 200 });
    window.fetch = async (input, init) => {
      const url = typeof input === 'string' ? input : input.url;
      if (!url.startsWith('ipc://localhost/')) return pageFetch(input, init);
      const command = decodeURIComponent(url.slice('ipc://localhost/'.length));
      if (command === 'app_snapshot') {
        window.__snapshotAsked = performance.now();
        if (${delayMs} > 0) await new Promise((done) => setTimeout(done, ${delayMs}));
        const response = await pageFetch(window.__snapshotPath);
        window.__snapshotAnswered = performance.now();
        if (window.__profileAnswer) console.profile('answer');
        const type = ${packed} ? 'application/gzip' : 'application/json';
        return new Response(response.body, { status: 200, headers: { 'Content-Type': type } });
      }
      if (command === 'app_settings') return pageFetch(${JSON.stringify(settingsPath)});
      if (command === 'plugin:window|get_all_windows') return answer('["main"]');
      if (command.endsWith('actions') || command.endsWith('owners')) return answer('[]');
      return answer('');
    };
    const seen = () => document.querySelector('.task-row, .empty-detail');
    const observer = new MutationObserver(() => {
      if (window.__shellShown === undefined && document.querySelector('.app-root')) window.__shellShown = performance.now();
      if (!seen()) return;
      observer.disconnect();
      requestAnimationFrame(() => setTimeout(() => {
        window.__firstRowPainted = performance.now();
        if (window.__profileAnswer) {
          console.profileEnd('answer');
          console.profileEnd('page');
        }
      }, 0));
    });
    document.addEventListener('DOMContentLoaded', () => observer.observe(document.body, { childList: true, subtree: true }));
    // Another process changed the task shown as the given display id: the store's answer now comes
    // from the given file, and the promise tells the time from the event to the new title painted.
    window.__change = (path, displayId, title) => new Promise((done) => {
      window.__snapshotPath = path;
      const start = performance.now();
      const shown = () => [...document.querySelectorAll('.task-row .task-row-button')].some(
        (row) => row.getAttribute('aria-label') === displayId + ': ' + title);
      const watch = new MutationObserver(() => {
        if (!shown()) return;
        watch.disconnect();
        requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
      });
      watch.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
      window.__kestrovanDeliver('todos:changed', { changeType: 'database_file_changed' });
    });
  })();`;
}

interface Figures {
  navigationToRow: number;
  answerToRow: number;
  askedAt: number;
  answeredAt: number;
  shellAt: number;
  changes: number[];
}

// The snapshot files a change switches between: the store as it was, and with one task retitled.
interface ChangedStore {
  paths: [string, string];
  displayId: string;
  titles: [string, string];
}

interface ProfileNode {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number; columnNumber: number };
  children?: number[];
}

interface Profile {
  nodes: ProfileNode[];
  samples: number[];
  timeDeltas: number[];
}

async function round(
  snapshotPath: string,
  settingsPath: string,
  profile: boolean,
  changedFor: ((displayId: string) => Promise<ChangedStore>) | null = null,
): Promise<{ figures: Figures; profiles: Record<string, Profile> | null }> {
  const context = await browser.chromium.newContext({ viewport: { width: 1280, height: 800 } });
  const page: Page = await context.newPage();
  let session: CDPSession | null = null;
  let finished: Promise<Record<string, Profile>> | null = null;
  if (profile) {
    session = await context.newCDPSession(page);
    await session.send('Profiler.enable');
    await session.send('Profiler.setSamplingInterval', { interval: 100 });
    const cdp = session;
    const profiles: Record<string, Profile> = {};
    finished = new Promise((done) =>
      cdp.on('Profiler.consoleProfileFinished', (event) => {
        profiles[event.title ?? ''] = event.profile as Profile;
        if (profiles['page'] && profiles['answer']) done(profiles);
      }),
    );
    await page.addInitScript('window.__profileAnswer = true;');
  }
  await page.addInitScript(shellScript(settingsPath, snapshotPath, snapshotPath.endsWith('.gz'), answerDelayMs));
  await page.goto(server!.url);
  await page.waitForFunction(() => (window as unknown as { __firstRowPainted?: number }).__firstRowPainted !== undefined, null, {
    timeout: 120_000,
  });
  const marks = await page.evaluate(() => {
    const scope = window as unknown as { __firstRowPainted: number; __snapshotAnswered: number; __snapshotAsked: number; __shellShown: number };
    return { painted: scope.__firstRowPainted, answered: scope.__snapshotAnswered, asked: scope.__snapshotAsked, shell: scope.__shellShown };
  });
  const profiled = finished ? await finished : null;
  const changes: number[] = [];
  if (changedFor) {
    // The start-up's own later work (prefetches on idle) is over before the first change.
    await page.waitForTimeout(2500);
    const label = await page.locator('.task-row .task-row-button').first().getAttribute('aria-label');
    const changed = await changedFor(label!.split(': ')[0]!);
    for (let i = 0; i < changesPerRound; i += 1) {
      const which = (i + 1) % 2;
      changes.push(
        await page.evaluate(
          ([path, displayId, title]) =>
            (window as unknown as { __change(p: string, d: string, t: string): Promise<number> }).__change(path!, displayId!, title!),
          [changed.paths[which], changed.displayId, changed.titles[which]],
        ),
      );
      // Past the change events' throttle window, so each change is read at once.
      await page.waitForTimeout(700);
    }
  }
  await session?.detach();
  await context.close();
  return {
    figures: {
      navigationToRow: marks.painted,
      answerToRow: marks.painted - marks.answered,
      askedAt: marks.asked,
      answeredAt: marks.answered,
      shellAt: marks.shell,
      changes,
    },
    profiles: profiled,
  };
}

function frameName(node: ProfileNode): string {
  const frame = node.callFrame;
  const file = frame.url.split('/').pop() ?? '';
  return `${frame.functionName || '(anonymous)'}${file ? ` ${file}:${frame.lineNumber + 1}:${frame.columnNumber + 1}` : ''}`;
}

// Self time per function and total time (the function on the stack) of the page's own functions,
// the largest first; names are the build's, so a build without minifying reads best.
function breakdown(profile: Profile, top: number): string[] {
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  const parent = new Map<number, number>();
  for (const node of profile.nodes) for (const child of node.children ?? []) parent.set(child, node.id);
  const self = new Map<string, number>();
  const total = new Map<string, number>();
  let busy = 0;
  for (let i = 0; i < profile.samples.length; i += 1) {
    const micros = profile.timeDeltas[i + 1] ?? 0;
    const leaf = byId.get(profile.samples[i]!)!;
    const leafName = frameName(leaf);
    self.set(leafName, (self.get(leafName) ?? 0) + micros);
    if (leaf.callFrame.functionName !== '(idle)') busy += micros;
    const onStack = new Set<string>();
    for (let id: number | undefined = leaf.id; id !== undefined; id = parent.get(id)) {
      const node = byId.get(id)!;
      if (node.callFrame.url !== '') onStack.add(frameName(node));
    }
    for (const name of onStack) total.set(name, (total.get(name) ?? 0) + micros);
  }
  const list = (entries: Map<string, number>) =>
    [...entries.entries()]
      .sort((a, b) => b[1] - a[1])
      .slice(0, top)
      .map(([name, micros]) => `  ${(micros / 1000).toFixed(1).padStart(7)} ms  ${name}`);
  return [`  busy ${(busy / 1000).toFixed(1)} ms; self time:`, ...list(self), '  total time of page functions:', ...list(total)];
}

// The task of the first row shown gets a new title in a second snapshot file.
async function changedStore(store: AppSnapshot, snapshotPath: string, packed: boolean, displayId: string): Promise<ChangedStore> {
  const todo = store.todos.find((candidate) => candidate.displayId === displayId)!;
  const retitled = 'Changed by another process';
  const changed = { ...store, todos: store.todos.map((candidate) => (candidate.id === todo.id ? { ...candidate, title: retitled } : candidate)) };
  const changedPath = snapshotPath.replace('.json', '-changed.json');
  const body = Buffer.from(JSON.stringify(changed));
  await writeFile(join(folder, changedPath), packed ? gzipSync(body) : body);
  return { paths: [snapshotPath, changedPath], displayId: todo.displayId, titles: [todo.title, retitled] };
}

function median(values: number[]): string {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted[Math.floor(sorted.length / 2)]!;
  return `${middle.toFixed(0)} ms (${sorted[0]!.toFixed(0)}-${sorted[sorted.length - 1]!.toFixed(0)})`;
}

for (const count of [0, taskCount]) {
  it(`main window start-up with ${count} tasks in the store`, async () => {
    const store = storeSnapshot(count);
    const body = Buffer.from(JSON.stringify(store));
    const packed = body.length > PACK_ABOVE_BYTES;
    const snapshotPath = `/${SNAPSHOT_FOLDER}/snapshot-${count}.json${packed ? '.gz' : ''}`;
    await writeFile(join(folder, snapshotPath), packed ? gzipSync(body) : body);
    const settingsPath = `/${SNAPSHOT_FOLDER}/settings.json`;
    await writeFile(join(folder, settingsPath), JSON.stringify(previewSettings()));
    const stores = new Map<string, Promise<ChangedStore>>();
    const changedFor =
      count > 0 && changesPerRound > 0
        ? (displayId: string) => {
            if (!stores.has(displayId)) stores.set(displayId, changedStore(store, snapshotPath, packed, displayId));
            return stores.get(displayId)!;
          }
        : null;
    const results: Figures[] = [];
    for (let i = 0; i < rounds; i += 1) results.push((await round(snapshotPath, settingsPath, false, changedFor)).figures);
    const profiled = await round(snapshotPath, settingsPath, true);
    const load = execFileSync('uptime', { encoding: 'utf8' }).trim();
    console.log(
      [
        `${count} tasks (snapshot ${(body.length / 1e6).toFixed(2)} MB, ${count ? (body.length / count).toFixed(0) : '-'} bytes a task), ${rounds} rounds, median (range)`,
        `navigation to first row painted   ${median(results.map((r) => r.navigationToRow))}`,
        `answer received to row painted    ${median(results.map((r) => r.answerToRow))}`,
        `snapshot asked at                 ${median(results.map((r) => r.askedAt))}`,
        `snapshot answer received at       ${median(results.map((r) => r.answeredAt))}`,
        `window's shell first in the DOM   ${median(results.map((r) => r.shellAt))}`,
        ...(changedFor ? [`change by another process to row  ${median(results.flatMap((r) => r.changes))} over ${results.flatMap((r) => r.changes).length} changes`] : []),
        `load: ${load}`,
        `profiled round: answer received to row ${profiled.figures.answerToRow.toFixed(0)} ms`,
        'from navigation to first row painted:',
        ...(profiled.profiles ? breakdown(profiled.profiles['page']!, Number(process.env['STARTUP_BENCH_TOP'] ?? 15)) : []),
        'from answer received to first row painted:',
        ...(profiled.profiles ? breakdown(profiled.profiles['answer']!, Number(process.env['STARTUP_BENCH_TOP'] ?? 25)) : []),
      ].join('\n'),
    );
  });
}
