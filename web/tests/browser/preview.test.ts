// Opens the built pages in the system's Chromium, as the browser preview runs them.

import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { contentSecurityPolicy } from '../../tooling/csp.ts';
import { serveFolder, type StaticServer } from './staticServer.ts';

const DIST = resolve(import.meta.dirname, '../../dist');
const CHROMIUM = '/usr/bin/chromium';

let server: StaticServer;
let context: BrowserContext;
let profile: string;

beforeAll(async () => {
  if (!existsSync(join(DIST, 'index.html'))) {
    throw new Error(`no build in ${DIST}: run "npm run build" first`);
  }
  server = await serveFolder(DIST);
  profile = await mkdtemp(join(tmpdir(), 'kestrovan-web-test-'));
  context = await chromium.launchPersistentContext(profile, {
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
});

afterAll(async () => {
  await context?.close();
  await server?.close();
  if (profile) await rm(profile, { recursive: true, force: true });
});

interface PageRecord {
  page: Page;
  errors: string[];
  violations: () => Promise<string[]>;
}

async function openPreview(): Promise<PageRecord> {
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  await page.addInitScript(() => {
    const seen: string[] = [];
    (window as unknown as { __violations: string[] }).__violations = seen;
    document.addEventListener('securitypolicyviolation', (event) => seen.push(event.violatedDirective));
  });
  await page.goto(server.url);
  return {
    page,
    errors,
    violations: () => page.evaluate(() => (window as unknown as { __violations: string[] }).__violations),
  };
}

describe('browser preview', () => {
  it('shows the sample project under the page policy', async () => {
    const { page, errors, violations } = await openPreview();
    await expect.poll(() => page.getByRole('button', { name: /^Select project: quorsel, \d+ active$/u }).count()).toBe(1);
    await expect.poll(() => page.locator('.task-row', { hasText: 'Wire up MCP server' }).count()).toBe(1);

    const policy = await page.locator('meta[http-equiv="Content-Security-Policy"]').getAttribute('content');
    expect(policy).toBe(contentSecurityPolicy({ mode: 'build' }));
    expect(await violations()).toEqual([]);
    expect(errors).toEqual([]);

    // The policy is in force: an injected inline script does not run.
    const ran = await page.evaluate(async () => {
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.body.append(script);
      await new Promise((done) => setTimeout(done, 50));
      return (window as unknown as { __inlineRan?: boolean }).__inlineRan === true;
    });
    expect(ran).toBe(false);
    expect(await violations()).toContain('script-src-elem');
    await page.close();
  });

  it('answers its own changes: a starred task and a new tag stay, and no error shows', async () => {
    const { page, errors } = await openPreview();
    const star = page.getByRole('button', { name: 'Star', exact: true });
    await star.waitFor();
    await star.click();
    await expect.poll(() => page.getByRole('button', { name: 'Unstar', exact: true }).getAttribute('aria-pressed')).toBe('true');
    // A detail too narrow for the side rail folds it behind a toggle.
    const showDetails = page.getByRole('button', { name: 'Show details' });
    if ((await showDetails.count()) > 0) await showDetails.click();
    await page.getByRole('textbox', { name: 'Add tag' }).fill('Preview');
    await page.getByRole('button', { name: '+', exact: true }).click();
    await expect.poll(() => page.getByRole('button', { name: 'Remove tag Preview' }).count()).toBe(1);
    expect(await page.locator('.toast').count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('adds the generated tasks asked for in local storage', async () => {
    const { page } = await openPreview();
    await page.evaluate(() => localStorage.setItem('kestrovan-preview-todo-count', '3'));
    await page.reload();
    await expect.poll(() => page.getByText('Generated preview task 3').count()).toBe(1);
    expect(await page.locator('.task-row', { hasText: 'Generated preview task' }).count()).toBe(3);
    await page.evaluate(() => localStorage.removeItem('kestrovan-preview-todo-count'));
    await page.close();
  });
});
