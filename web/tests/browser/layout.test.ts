// The page at the sizes people use, in the built page with a stand-in desktop: how many columns a
// task's shell gets, the rail folding and the panels stacking, toolbars and tab strips that fold
// or scroll instead of wrapping, the search dialog within its panel, the top bar's order, and
// screenshots of the main views at 1440x900 and 1024x700.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { AppSettingsSummary, AppSnapshot, ExecutionTerminalSummary } from '../../src/client/records.ts';
import { previewSettings, previewSnapshot } from '../../src/client/sampleWorkspace.ts';
import { b64, launch, NO_WEBGL, openApp, type AppPage, type Browser } from './harness.ts';

let browser: Browser;
beforeAll(async () => {
  browser = await launch();
});
afterAll(async () => {
  await browser?.close();
});


function terminal(ptyId: number, label = `Shell ${ptyId}`, kind = 'terminal'): ExecutionTerminalSummary {
  return { todoId: 131, ptyId, kind, label, state: 'running', exitCode: null };
}

async function openAt(
  size: { width: number; height: number },
  options: { terminals?: ExecutionTerminalSummary[]; settings?: Partial<AppSettingsSummary>; edit?: (snapshot: AppSnapshot) => void; path?: string } = {},
): Promise<AppPage> {
  const snapshot = previewSnapshot(null);
  snapshot.executionTerminals = options.terminals ?? [];
  options.edit?.(snapshot);
  const settings = { ...previewSettings(), theme: 'light', ...options.settings };
  const answers = { pty_scrollback: { ptyId: 0, data: b64('$ '), exited: false, exitCode: null } };
  const app = await openApp(browser, options.path ?? '/?projectId=1&todoId=131', { windowLabel: 'main', snapshot, settings, answers }, { initScript: NO_WEBGL });
  await app.page.setViewportSize(size);
  await app.page.locator('.app-root').waitFor();
  return app;
}

// The columns the view last gave the session.
async function columnsSent(app: AppPage, ptyId: number): Promise<number> {
  const resizes = (await app.invokes('pty_resize')).map((call) => call.args as { id: number; cols: number });
  return resizes.filter((call) => call.id === ptyId).at(-1)?.cols ?? 0;
}

const box = (app: AppPage, selector: string) => app.page.locator(selector).first().evaluate((element) => element.getBoundingClientRect().toJSON() as DOMRect);

describe('a task shell at the window sizes people use', () => {
  const sizes = [
    { width: 1440, height: 900, columns: 80, rail: 'folded', stacked: 'false' },
    { width: 1024, height: 700, columns: 60, rail: 'folded', stacked: 'true' },
    { width: 1920, height: 1080, columns: 80, rail: 'column', stacked: 'false' },
  ];
  for (const size of sizes) {
    it(`${size.width}x${size.height}: at least ${size.columns} columns beside a 300 px list`, async () => {
      const app = await openAt(size, { terminals: [terminal(12)] });
      await app.page.locator('[data-pane="terminal-12"] .xterm-rows').waitFor();
      await expect.poll(() => columnsSent(app, 12), { timeout: 10_000 }).toBeGreaterThanOrEqual(size.columns);
      expect(await app.page.locator('.detail-main').getAttribute('data-rail')).toBe(size.rail);
      expect(await app.page.locator('.detail-workspace').getAttribute('data-stacked')).toBe(size.stacked);
      // Nothing of the detail reaches past the window's right edge.
      const panel = await box(app, '.execution-panel');
      expect(panel.right).toBeLessThanOrEqual(size.width);
      await app.close();
    });
  }

  it('follows the window: a narrower window folds the rail and the shell gets fewer columns, a wider one more', async () => {
    const app = await openAt({ width: 1920, height: 1000 }, { terminals: [terminal(12)] });
    await app.page.locator('[data-pane="terminal-12"] .xterm-rows').waitFor();
    await expect.poll(() => columnsSent(app, 12), { timeout: 10_000 }).toBeGreaterThan(100);
    const wide = await columnsSent(app, 12);
    await app.page.setViewportSize({ width: 1440, height: 900 });
    await expect.poll(() => app.page.locator('.detail-main').getAttribute('data-rail')).toBe('folded');
    await expect.poll(() => columnsSent(app, 12), { timeout: 10_000 }).toBeLessThan(wide);
    expect(await columnsSent(app, 12)).toBeGreaterThanOrEqual(80);
    await app.close();
  });

  it('a folded rail opens over the panels from its toggle and closes on Escape; its long dependency keeps the remove button in view', async () => {
    const app = await openAt(
      { width: 1440, height: 900 },
      {
        edit: (snapshot) => {
          const todo = snapshot.todos.find((entry) => entry.id === 131)!;
          todo.dependencies = [{ id: 128, displayId: 'T-128', title: 'A dependency whose title goes on and on well past the width of any side rail', state: 'Doing' }];
        },
      },
    );
    const toggle = app.page.getByRole('button', { name: 'Show details' });
    await toggle.click();
    const rail = app.page.locator('.rail-overlay');
    await rail.waitFor();
    const remove = await box(app, 'button[aria-label="Remove dependency T-128"]');
    const railBox = await box(app, '.rail-overlay');
    expect(remove.right).toBeLessThanOrEqual(railBox.right);
    expect(remove.width).toBeGreaterThan(10);
    await app.screenshot('detail-rail-open-1440x900');
    await app.page.keyboard.press('Escape');
    expect(await rail.count()).toBe(0);
    await app.close();
  });

  it('the rail column and the description are dragged wider and narrower within what leaves the terminal its room', async () => {
    const app = await openAt({ width: 1920, height: 1000 }, { terminals: [terminal(12)] });
    const handle = app.page.getByRole('separator', { name: 'Resize details sidebar' });
    await handle.focus();
    await app.page.keyboard.press('ArrowLeft');
    await expect.poll(() => handle.getAttribute('aria-valuenow')).toBe('280');
    const split = app.page.getByRole('separator', { name: 'Resize description and terminal split' });
    const max = Number(await split.getAttribute('aria-valuemax'));
    // The room beside an 80-column terminal, not the stored maximum of 760.
    expect(max).toBeLessThan(760);
    await app.close();
  });
});

describe('toolbars and tabs that do not fit', () => {
  it('the launch toolbar folds into a menu instead of wrapping, and the strip keeps New Terminal and the selected tab in view', async () => {
    const terminals = [1, 2, 3, 4, 5, 6].map((id) => terminal(id, `Long terminal name ${id}`));
    const app = await openAt({ width: 1024, height: 700 }, { terminals, edit: (snapshot) => (snapshot.todos.find((t) => t.id === 131)!.worktreeName = 'wt-131') });
    const toolbar = app.page.getByRole('toolbar', { name: 'Execution launch actions' });
    await toolbar.waitFor();
    const bar = await box(app, '.execution-toolbar');
    // One line, and every button in the bar inside it.
    const buttons = await toolbar.locator('.toolbar-item button').evaluateAll((nodes) => nodes.map((node) => node.getBoundingClientRect().toJSON() as DOMRect));
    for (const button of buttons) {
      expect(button.right).toBeLessThanOrEqual(bar.right + 0.5);
      expect(button.top).toBeGreaterThanOrEqual(bar.top);
      expect(button.bottom).toBeLessThanOrEqual(bar.bottom);
    }
    const more = app.page.getByRole('button', { name: 'More execution actions' });
    await more.click();
    const menu = app.page.getByRole('menu', { name: 'More execution actions' });
    expect(await menu.getByRole('checkbox', { name: 'Include project notes' }).count()).toBe(1);
    await app.page.keyboard.press('Escape');
    expect(await menu.count()).toBe(0);

    const strip = await box(app, '.execution-tabs');
    const newTerminal = await box(app, '.new-terminal');
    expect(newTerminal.right).toBeLessThanOrEqual(strip.right);
    await app.page.getByRole('button', { name: 'All execution tabs' }).click();
    await app.page.getByRole('menu', { name: 'All execution tabs' }).getByRole('menuitemradio', { name: 'Long terminal name 6' }).click();
    await expect.poll(() => app.page.locator('.execution-tab-strip [role="tab"][aria-selected="true"]').textContent()).toBe('Long terminal name 6');
    const tab = await box(app, '.execution-tab[data-selected="true"]');
    const scroller = await box(app, '.execution-tab-strip');
    expect(tab.left).toBeGreaterThanOrEqual(scroller.left - 0.5);
    expect(tab.right).toBeLessThanOrEqual(scroller.right + 0.5);
    await app.close();
  });
});

describe('search and the top bar', () => {
  it('the search field fits its dialog', async () => {
    const app = await openAt({ width: 1024, height: 700 });
    await app.page.keyboard.press('Control+p');
    const dialog = app.page.getByRole('dialog', { name: 'Search app' });
    await dialog.waitFor();
    const field = await box(app, 'input[aria-label="Search the whole app"]');
    const panel = await box(app, '.dialog-panel');
    expect(field.left).toBeGreaterThanOrEqual(panel.left);
    expect(field.right).toBeLessThanOrEqual(panel.right);
    await app.close();
  });

  it('lists its controls in the order of the top bar', async () => {
    const app = await openAt({ width: 1440, height: 900 }, { edit: (snapshot) => (snapshot.runningTimer = { todoId: 131, projectId: 1, displayId: 'T-131', title: 't', elapsedSeconds: 5 }) });
    const names = await app.page
      .locator('.top-bar-content button')
      .evaluateAll((nodes) => nodes.map((node) => node.getAttribute('aria-label') ?? '').filter((name) => name !== ''));
    const order = ['Go home', 'Go back', 'Go forward', 'Switch windows', 'New task', 'New Worktree Task', 'Select project', 'New project', 'Open project folder', 'Open project notes', 'Open project settings', 'Open app settings', 'Search app', 'Project actions', 'Open T-131', 'Switch to Wood'];
    const positions = order.map((name) => names.findIndex((entry) => entry.startsWith(name)));
    expect(positions.every((position) => position >= 0), names.join(' | ')).toBe(true);
    expect([...positions].sort((a, b) => a - b)).toEqual(positions);
    await app.close();
  });
});

describe('screenshots at the sizes people use', () => {
  for (const size of [
    { width: 1440, height: 900 },
    { width: 1024, height: 700 },
  ]) {
    it(`${size.width}x${size.height}: the list, the detail with two terminals, a dialog`, async () => {
      const app = await openAt(size, { terminals: [terminal(12, 'Shell'), terminal(13, 'Codex', 'codex')], settings: { theme: 'dark' } });
      await app.page.locator('[data-pane="terminal-12"] .xterm-rows').waitFor();
      await app.page.getByRole('textbox', { name: 'Artifacts Markdown' }).or(app.page.locator('.xterm-rows')).first().waitFor();
      await app.screenshot(`detail-two-terminals-${size.width}x${size.height}`);
      await app.page.getByRole('button', { name: 'New project' }).click();
      await app.page.getByRole('dialog').waitFor();
      await app.screenshot(`dialog-new-project-${size.width}x${size.height}`);
      await app.close();
    });
  }
});
