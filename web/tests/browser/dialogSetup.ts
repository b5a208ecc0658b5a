// What the dialog page tests share: one browser for the file, a fixed clock, a workspace of several
// projects built from the sample one, and readers for the open dialogs and the sent payloads.

import { afterAll, beforeAll } from 'vitest';
import type { AppSnapshot, ProjectSummary } from '../../src/client/records.ts';
import { previewSettings, previewSnapshot } from '../../src/client/sampleWorkspace.ts';
import { launch, openApp, type AppPage, type Browser, type ShellSetup } from './harness.ts';

export const CLOCK = new Date('2026-06-20T10:00:00Z');

// Launches one browser for the calling test file and closes it after the file's tests.
export function sharedBrowser(): () => Browser {
  let browser: Browser | undefined;
  beforeAll(async () => {
    browser = await launch();
  });
  afterAll(async () => {
    await browser?.close();
  });
  return () => browser!;
}

// The sample snapshot with its projects replaced: `build` receives a maker of projects that copy the
// sample project's fields.
export function workspaceWith(
  build: (sample: ProjectSummary, project: (id: number, name: string, prefix: string, extra?: Partial<ProjectSummary>) => ProjectSummary) => ProjectSummary[],
): AppSnapshot {
  const snapshot = previewSnapshot(null);
  const sample = snapshot.projects[0]!;
  const project = (id: number, name: string, prefix: string, extra: Partial<ProjectSummary> = {}): ProjectSummary => ({
    ...sample,
    id,
    name,
    displayIdPrefix: prefix,
    workingDirectory: `~/p/${name.toLowerCase()}`,
    subprojects: [],
    ...extra,
  });
  snapshot.projects = build(sample, project);
  return snapshot;
}

export function lightShell(snapshot: AppSnapshot, extra: Partial<ShellSetup> = {}): ShellSetup {
  return { windowLabel: 'main', snapshot, settings: { ...previewSettings(), theme: 'light' }, ...extra };
}

export async function openOnClock(browser: Browser, path: string, setup: ShellSetup): Promise<AppPage> {
  const app = await openApp(browser, path, setup, { clock: CLOCK });
  await app.page.locator('.app-root').waitFor();
  return app;
}

export const dialogNames = (app: AppPage) =>
  app.page.getByRole('dialog').evaluateAll((nodes) => nodes.map((node) => node.getAttribute('aria-label')));

export const inputs = async (app: AppPage, command: string) => (await app.invokes(command)).map((entry) => (entry.args as { input: unknown }).input);
