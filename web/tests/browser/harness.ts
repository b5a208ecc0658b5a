// Shared set-up of the page tests: the system's Chromium against the built pages, and a stand-in
// for the desktop shell installed before any page script runs. The stand-in records every command
// the page sends, answers from data the test controls, and lets the test deliver events.

import { existsSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { chromium, type Browser as Chromium, type Page } from 'playwright-core';
import type { AppSettingsSummary, AppSnapshot } from '../../src/client/records.ts';
import { serveFolder, type StaticServer } from './staticServer.ts';

export const DIST = resolve(import.meta.dirname, '../../dist');
export const ARTIFACTS = resolve(import.meta.dirname, '../../test-results');
const CHROMIUM = '/usr/bin/chromium';

export interface Browser {
  server: StaticServer;
  chromium: Chromium;
  close(): Promise<void>;
}

export async function launch(): Promise<Browser> {
  if (!existsSync(join(DIST, 'index.html'))) {
    throw new Error(`no build in ${DIST}: run "npm run build" first`);
  }
  const server = await serveFolder(DIST);
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  await mkdir(ARTIFACTS, { recursive: true });
  return {
    server,
    chromium: browser,
    close: async () => {
      await browser.close();
      await server.close();
    },
  };
}

export interface Invoke {
  command: string;
  args: unknown;
}

export interface ShellSetup {
  windowLabel: string;
  snapshot: AppSnapshot;
  settings: AppSettingsSummary;
  // Fixed JSON answers for further commands (terminal tests answer pty_scrollback this way).
  answers?: Record<string, unknown>;
  // The window chrome the shell reports; the page's defaults without one.
  chrome?: { decorationLayout: string; transparent: boolean; frameless: boolean };
}

interface ShellWindow {
  __invokes: Invoke[];
  __listening: string[];
  __failures: Record<string, string>;
  __delays: Record<string, number>;
  __snapshot: AppSnapshot;
  __settings: AppSettingsSummary;
  __answers: Record<string, unknown>;
  __kestrovanDeliver?: (event: string, payload: unknown) => void;
}

// Runs in the page before its own scripts.
function installFakeShell(setup: ShellSetup): void {
  const scope = window as unknown as ShellWindow & {
    __KESTROVAN_SHELL__: { windowLabel: string; chrome?: ShellSetup['chrome'] };
    webkit: unknown;
  };
  scope.__KESTROVAN_SHELL__ = setup.chrome ? { windowLabel: setup.windowLabel, chrome: setup.chrome } : { windowLabel: setup.windowLabel };
  scope.__invokes = [];
  scope.__listening = [];
  scope.__failures = {};
  scope.__delays = {};
  scope.__snapshot = setup.snapshot;
  scope.__settings = setup.settings;
  scope.__answers = { ...(setup.answers ?? {}) };
  scope.webkit = {
    messageHandlers: {
      kestrovan: {
        postMessage: (message: { kind: string; event: string }) => {
          if (message.kind === 'listen') scope.__listening.push(message.event);
        },
      },
    },
  };
  const answers: Record<string, () => unknown> = {
    app_snapshot: () => scope.__snapshot,
    update_todo_state: () => scope.__snapshot,
    update_todos_state: () => scope.__snapshot,
    update_todo_priority: () => scope.__snapshot,
    reorder_todo: () => scope.__snapshot,
    link_todo: () => scope.__snapshot,
    delete_todos: () => scope.__snapshot,
    mark_todo_messages_read: () => scope.__snapshot,
    update_project_settings: () => scope.__snapshot,
    update_project_notes: () => scope.__snapshot,
    update_app_settings: () => scope.__settings,
    app_settings: () => scope.__settings,
    list_project_actions: () => [],
    list_project_github_owners: () => [],
    'plugin:window|get_all_windows': () => [setup.windowLabel],
    'plugin:window|title': () => 'Plovendale',
  };
  const pageFetch = window.fetch.bind(window);
  window.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    if (!url.startsWith('ipc://localhost/')) return pageFetch(input, init);
    const command = decodeURIComponent(url.slice('ipc://localhost/'.length));
    // Raw bodies (terminal input) are recorded as their text with the caller's headers.
    const args: unknown =
      typeof init?.body === 'string'
        ? JSON.parse(init.body)
        : init?.body instanceof Uint8Array
          ? { raw: new TextDecoder().decode(init.body), headers: init.headers }
          : null;
    scope.__invokes.push({ command, args });
    const delay = scope.__delays[command];
    if (delay) await new Promise((done) => setTimeout(done, delay));
    const failure = scope.__failures[command];
    if (failure !== undefined) return new Response(failure, { status: 500 });
    // A forwarded command is answered as the task server would, from the same answers; a failure
    // set for "remote_invoke" above stands for the tunnel or the server being gone.
    const forwarded = command === 'remote_invoke' ? (args as { input?: { command?: string } } | null)?.input?.command : undefined;
    const asked = forwarded ?? command;
    const answer = asked in scope.__answers ? scope.__answers[asked] : answers[asked]?.() ?? null;
    return new Response(answer === null ? '' : JSON.stringify(answer), { status: 200 });
  };
}

export interface AppPage {
  page: Page;
  close(): Promise<void>;
  errors: string[];
  invokes(command?: string): Promise<Invoke[]>;
  emit(event: string, payload?: unknown): Promise<void>;
  fail(command: string, text: string, delayMs?: number): Promise<void>;
  // The command answers again (a failure set with fail() is taken back).
  recover(command: string): Promise<void>;
  answer(command: string, value: unknown): Promise<void>;
  screenshot(name: string): Promise<string>;
}

export async function openApp(
  browser: Browser,
  path: string,
  setup: ShellSetup | null,
  // `beforeLoad` runs on the page before it is navigated (routes that must catch its first requests).
  options: { clock?: Date; colorScheme?: 'light' | 'dark'; initScript?: string; beforeLoad?: (page: Page) => Promise<void> } = {},
): Promise<AppPage> {
  // A context per page: the fake clock belongs to the context, so pages must not share one.
  const context = await browser.chromium.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  if (options.colorScheme) await page.emulateMedia({ colorScheme: options.colorScheme });
  if (options.clock) await page.clock.install({ time: options.clock });
  // The snapshot type is too deep for the script-argument inference; the value is plain JSON.
  if (setup) await page.addInitScript(installFakeShell as (arg: unknown) => void, setup as unknown);
  if (options.initScript) await page.addInitScript({ content: options.initScript });
  if (options.beforeLoad) await options.beforeLoad(page);
  await page.goto(new URL(path, browser.server.url).href);
  return {
    page,
    close: () => context.close(),
    errors,
    invokes: (command) =>
      page.evaluate(
        (name) => (window as unknown as ShellWindow).__invokes.filter((entry) => !name || entry.command === name),
        command ?? null,
      ),
    emit: (event, payload) =>
      page.evaluate(([name, body]) => (window as unknown as ShellWindow).__kestrovanDeliver?.(name as string, body), [event, payload ?? null]),
    fail: (command, text, delayMs = 0) =>
      page.evaluate(
        ([name, message, delay]) => {
          const scope = window as unknown as ShellWindow;
          scope.__failures[name as string] = message as string;
          scope.__delays[name as string] = delay as number;
        },
        [command, text, delayMs] as const,
      ),
    recover: (command) =>
      page.evaluate((name) => {
        delete (window as unknown as ShellWindow).__failures[name];
      }, command),
    answer: (command, value) =>
      page.evaluate(([name, body]) => {
        (window as unknown as ShellWindow).__answers[name as string] = body;
      }, [command, value] as const),
    screenshot: async (name) => {
      const file = join(ARTIFACTS, `${name}.png`);
      await page.screenshot({ path: file });
      return file;
    },
  };
}

// Resolves once the page has fetched a file matching `pattern` and run a task after it, with or
// without a fake clock (message ports are not faked). Set it up before the page loads the file.
export async function fetchedAndRun(page: Page, pattern: RegExp): Promise<void> {
  const response = await page.waitForResponse(pattern, { timeout: 30_000 });
  await response.finished();
  await page.evaluate(
    () =>
      new Promise((done) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => done(null);
        channel.port2.postMessage(null);
      }),
  );
}

// Without WebGL 2 (as in many WebKitGTK set-ups) the terminal emulator draws into the DOM, where
// the tests read it.
export const NO_WEBGL = `{
  const original = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
    return kind === 'webgl2' ? null : original.call(this, kind, ...rest);
  };
}`;

export const b64 = (text: string) => Buffer.from(text, 'utf8').toString('base64');
