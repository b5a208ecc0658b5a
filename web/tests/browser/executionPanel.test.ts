// The execution panel of a task in the built page with a stand-in desktop: tabs and their selection,
// keep-alive, starting, renaming and closing terminals, the tab menu and the resume buttons.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { AppSnapshot, ExecutionTerminalSummary } from '../../src/client/records.ts';
import { previewSettings, previewSnapshot } from '../../src/client/sampleWorkspace.ts';
import { b64, launch, NO_WEBGL, openApp, type AppPage, type Browser } from './harness.ts';

let browser: Browser;
beforeAll(async () => {
  browser = await launch();
});
afterAll(async () => {
  await browser?.close();
});


function terminal(ptyId: number, kind = 'terminal', label = `Shell ${ptyId}`, state = 'running'): ExecutionTerminalSummary {
  return { todoId: 131, ptyId, kind, label, state, exitCode: null };
}

async function openPanel(
  terminals: ExecutionTerminalSummary[],
  options: { answers?: Record<string, unknown>; tmux?: boolean; edit?: (snapshot: AppSnapshot) => void } = {},
): Promise<AppPage> {
  const snapshot = previewSnapshot(null);
  snapshot.executionTerminals = terminals;
  options.edit?.(snapshot);
  const settings = { ...previewSettings(), theme: 'dark', terminalTmuxEnabled: options.tmux ?? false };
  const answers = { pty_scrollback: { ptyId: 0, data: b64('ready\r\n'), exited: false, exitCode: null }, ...options.answers };
  const app = await openApp(browser, '/?projectId=1&todoId=131', { windowLabel: 'main', snapshot, settings, answers }, { initScript: NO_WEBGL });
  app.page.on('dialog', (dialog) => void dialog.accept());
  await app.page.getByRole('region', { name: 'Execution' }).waitFor();
  return app;
}

const tab = (app: AppPage, name: string) => app.page.getByRole('tab', { name, exact: true });
const selectedTab = (app: AppPage) => app.page.locator('.execution-tabs [role="tab"][aria-selected="true"]').textContent();
const livePanes = (app: AppPage) =>
  app.page.locator('.execution-pane:has(.terminal-view)').evaluateAll((panes) => panes.map((pane) => pane.getAttribute('data-pane')));

describe('execution panel', () => {
  it('selects the first terminal, connects it, and cycles tabs with Ctrl+Tab', async () => {
    const app = await openPanel([terminal(12, 'codex', 'Codex'), terminal(13)]);
    await expect.poll(() => selectedTab(app)).toBe('Codex');
    await expect.poll(async () => (await app.invokes('pty_scrollback')).some((call) => (call.args as { id: number }).id === 12)).toBe(true);
    await expect.poll(() => app.page.locator('[data-pane="codex-12"] .xterm-rows').innerText()).toContain('ready');
    await app.page.locator('[data-pane="codex-12"] .terminal-surface').click();
    await app.page.keyboard.press('Control+Tab');
    await expect.poll(() => selectedTab(app)).toBe('Shell 13');
    await app.page.keyboard.press('Control+Tab');
    await expect.poll(() => selectedTab(app)).toBe('Artifacts');
    await app.page.keyboard.press('Control+Shift+Tab');
    await expect.poll(() => selectedTab(app)).toBe('Shell 13');
    // Ctrl+Tab never reached the terminal as input.
    expect((await app.invokes('pty_write')).length).toBe(0);
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it('a theme switch rebuilds the view, reconnects and redraws the output once', async () => {
    const light = { ...previewSettings(), theme: 'light', terminalTmuxEnabled: false };
    const app = await openPanel([terminal(12)], { answers: { update_app_settings: light } });
    const rows = app.page.locator('[data-pane="terminal-12"] .xterm-rows');
    await expect.poll(() => rows.innerText()).toContain('ready');
    const reads = (await app.invokes('pty_scrollback')).length;
    await app.page.getByRole('button', { name: 'Switch to Wood Light theme' }).click();
    await expect.poll(() => app.page.locator('[data-pane="terminal-12"] .terminal-view').getAttribute('data-terminal-theme')).toBe('light');
    await expect.poll(async () => (await app.invokes('pty_scrollback')).length).toBeGreaterThan(reads);
    await expect.poll(() => rows.innerText()).toContain('ready');
    expect((await rows.innerText()).split('ready').length).toBe(2);
    await app.close();
  });

  it('keeps the last three selected terminals alive', async () => {
    const app = await openPanel([terminal(1), terminal(2), terminal(3), terminal(4)]);
    for (const name of ['Shell 2', 'Shell 3', 'Shell 4']) {
      await tab(app, name).click();
      await expect.poll(() => livePanes(app)).toContain(`terminal-${name.slice(-1)}`);
    }
    await expect.poll(async () => (await livePanes(app)).sort()).toEqual(['terminal-2', 'terminal-3', 'terminal-4']);
    await tab(app, 'Artifacts').click();
    expect((await livePanes(app)).sort()).toEqual(['terminal-2', 'terminal-3', 'terminal-4']);
    await tab(app, 'Shell 1').click();
    await expect.poll(async () => (await livePanes(app)).sort()).toEqual(['terminal-1', 'terminal-3', 'terminal-4']);
    await app.close();
  });

  it('starts terminals, with the agent prompt only for agents', async () => {
    const app = await openPanel([], { answers: { start_execution_terminal: terminal(20, 'codex', 'Codex') } });
    await expect.poll(() => selectedTab(app)).toBe('Artifacts');
    await app.page.getByRole('toolbar', { name: 'Execution launch actions' }).getByRole('button', { name: 'Codex', exact: true }).click();
    await expect.poll(() => selectedTab(app)).toBe('Codex');
    const [start] = await app.invokes('start_execution_terminal');
    const input = (start!.args as { input: { kind: string; prompt: string; todoId: number } }).input;
    expect(input.kind).toBe('codex');
    expect(input.todoId).toBe(131);
    expect(input.prompt.split('\n')[0]).toBe('Task: T-131: Resolve auth token scope');
    expect(input.prompt).toContain('"kestrovan" get --todo T-131 --port');

    await app.answer('start_execution_terminal', terminal(21, 'terminal', 'Terminal'));
    await app.page.getByRole('button', { name: 'New Terminal' }).click();
    await expect.poll(() => selectedTab(app)).toBe('Terminal');
    const second = (await app.invokes('start_execution_terminal'))[1]!;
    expect(second.args).toEqual({ input: { kind: 'terminal', todoId: 131 } });
    await app.close();
  });

  it('shows a failed start as the panel error', async () => {
    const app = await openPanel([]);
    await app.fail('start_execution_terminal', 'codex is not installed', 300);
    await app.page.getByRole('button', { name: 'Codex', exact: true }).click();
    await expect.poll(() => app.page.getByRole('button', { name: 'Claude', exact: true }).isDisabled()).toBe(true);
    await expect.poll(() => app.page.locator('.execution-error').textContent()).toBe('codex is not installed');
    expect(await selectedTab(app)).toBe('Artifacts');
    expect(await app.page.getByRole('button', { name: 'Claude', exact: true }).isDisabled()).toBe(false);
    // A refreshed terminal list (the desktop announces changes after a failed start too) keeps it.
    const reads = (await app.invokes('app_snapshot')).length;
    await app.emit('todos:changed', { todoId: 131, changeType: 'updated' });
    await expect.poll(async () => (await app.invokes('app_snapshot')).length).toBeGreaterThan(reads);
    await app.page.waitForTimeout(200);
    expect(await app.page.locator('.execution-error').textContent()).toBe('codex is not installed');
    await app.close();
  });

  it('keeps every button label on one line in a narrow window', async () => {
    const app = await openPanel([terminal(12)]);
    for (const width of [1280, 900, 700]) {
      await app.page.setViewportSize({ width, height: 800 });
      const wrapped = await app.page
        .locator('.execution-toolbar button, .execution-tabs button')
        .evaluateAll((buttons) =>
          buttons.filter((button) => button.scrollHeight > button.clientHeight + 1).map((button) => button.textContent?.trim()),
        );
      expect(wrapped, `at ${width} px`).toEqual([]);
    }
    await app.close();
  });

  it('renames a tab with Enter and cancels with Escape', async () => {
    const renamed = previewSnapshot(null);
    renamed.executionTerminals = [terminal(12, 'terminal', 'Build')];
    const app = await openPanel([terminal(12)], { answers: { rename_execution_terminal: renamed } });
    await tab(app, 'Shell 12').dblclick();
    const field = app.page.getByRole('textbox', { name: 'Rename Shell 12 terminal' });
    await field.fill('  Build  ');
    await field.press('Enter');
    await expect.poll(() => app.invokes('rename_execution_terminal')).toEqual([
      { command: 'rename_execution_terminal', args: { input: { label: 'Build', ptyId: 12 } } },
    ]);
    await tab(app, 'Build').dblclick();
    const again = app.page.getByRole('textbox', { name: 'Rename Build terminal' });
    await again.fill('Other');
    await again.press('Escape');
    expect(await app.page.locator('.execution-tabs input').count()).toBe(0);
    expect(await tab(app, 'Build').count()).toBe(1);
    expect((await app.invokes('rename_execution_terminal')).length).toBe(1);
    await app.close();
  });

  it('closing the selected tab selects the last remaining terminal', async () => {
    const app = await openPanel([terminal(1), terminal(2), terminal(3)]);
    await tab(app, 'Shell 2').click();
    await app.page.getByRole('button', { name: 'Close Shell 2 terminal' }).click();
    await expect.poll(() => selectedTab(app)).toBe('Shell 3');
    expect(await app.invokes('close_execution_terminal')).toEqual([{ command: 'close_execution_terminal', args: { input: { ptyId: 2 } } }]);
    expect(await tab(app, 'Shell 2').count()).toBe(0);
    await app.close();
  });

  it('offers the tab menu only with tmux on: the desktop\'s own menu, the page\'s where that cannot show', async () => {
    const off = await openPanel([terminal(12)]);
    await tab(off, 'Shell 12').click({ button: 'right' });
    expect(await off.invokes('plugin:menu|popup')).toEqual([]);
    expect(await off.page.getByRole('menu', { name: 'Terminal tab actions' }).count()).toBe(0);
    await off.close();

    // The shell answers the chosen item's id.
    const app = await openPanel([terminal(12)], { tmux: true, answers: { 'plugin:menu|popup': '0:terminal-open-external' } });
    await tab(app, 'Shell 12').click({ button: 'right' });
    await expect.poll(() => app.invokes('open_external_terminal')).toEqual([{ command: 'open_external_terminal', args: { input: { ptyId: 12 } } }]);
    const [popup] = await app.invokes('plugin:menu|popup');
    expect((popup?.args as { items: unknown }).items).toEqual([
      { kind: 'item', id: '0:terminal-open-external', text: 'Open in external terminal', enabled: true },
    ]);
    expect(await app.page.getByRole('menu').count()).toBe(0);

    await app.fail('plugin:menu|popup', 'the menu could not be shown');
    await tab(app, 'Shell 12').click({ button: 'right' });
    await app.page.getByRole('menuitem', { name: 'Open in external terminal' }).click();
    await expect.poll(async () => (await app.invokes('open_external_terminal')).length).toBe(2);
    expect(await app.page.getByRole('menu').count()).toBe(0);
    await tab(app, 'Shell 12').click({ button: 'right' });
    await app.page.getByRole('menu', { name: 'Terminal tab actions' }).waitFor();
    await app.page.keyboard.press('Escape');
    await expect.poll(() => app.page.getByRole('menu').count()).toBe(0);
    await app.close();
  });

  it('offers Resume Codex while no Codex terminal runs', async () => {
    const withSession = (running: boolean) =>
      openPanel(running ? [terminal(12, 'codex', 'Codex')] : [terminal(12, 'codex', 'Codex', 'exited')], {
        edit: (snapshot) => {
          snapshot.todos.find((todo) => todo.id === 131)!.codexSessionId = 'sess-1';
        },
        answers: { start_execution_terminal: terminal(30, 'codex', 'Codex') },
      });
    const running = await withSession(true);
    expect(await running.page.getByRole('button', { name: 'Resume Codex' }).count()).toBe(0);
    await running.close();
    const app = await withSession(false);
    await app.page.getByRole('button', { name: 'Resume Codex' }).click();
    await expect.poll(async () => (await app.invokes('start_execution_terminal')).map((call) => call.args)).toEqual([
      { input: { kind: 'codex', resumeSessionId: 'sess-1', todoId: 131 } },
    ]);
    await app.close();
  });

  it('Open Diff and Commit & Merge select the tab of the terminal they start', async () => {
    const diff = terminal(40, 'terminal', 'Diff · wt-131');
    const app = await openPanel([terminal(12)], {
      edit: (snapshot) => (snapshot.todos.find((todo) => todo.id === 131)!.worktreeName = 'wt-131'),
      answers: { open_todo_worktree_diff: diff, commit_and_merge_todo_worktree: terminal(41, 'worktree_merge', 'Merge · wt-131') },
    });
    await expect.poll(() => selectedTab(app)).toBe('Shell 12');
    await app.page.getByRole('button', { name: 'Open Diff' }).click();
    await expect.poll(() => selectedTab(app)).toBe('Diff · wt-131');
    await app.page.getByRole('button', { name: 'Commit & Merge' }).click();
    await expect.poll(() => selectedTab(app)).toBe('Merge · wt-131');
    await app.close();
  });

  it('Ctrl+F in a terminal opens only its find bar; Escape closes a menu while the terminal has the focus', async () => {
    const app = await openPanel([terminal(12)]);
    const surface = app.page.locator('[data-pane="terminal-12"] .terminal-surface');
    await expect.poll(() => app.page.locator('[data-pane="terminal-12"] .xterm-rows').innerText()).toContain('ready');
    await surface.click();
    await app.page.keyboard.press('Control+f');
    await app.page.getByRole('search', { name: 'Find in terminal' }).waitFor();
    expect(await app.page.getByRole('search', { name: 'Find in page' }).count()).toBe(0);
    // Again, from the bar's own field: still only the terminal's, its text selected.
    await app.page.keyboard.type('rea');
    await app.page.keyboard.press('Control+f');
    expect(await app.page.getByRole('search', { name: 'Find in page' }).count()).toBe(0);
    expect(await app.page.getByRole('textbox', { name: 'Find in terminal input' }).evaluate((field: HTMLInputElement) => field.selectionEnd! - field.selectionStart!)).toBe(3);
    await app.page.keyboard.press('Escape');
    expect(await app.page.getByRole('search', { name: 'Find in terminal' }).count()).toBe(0);

    // The Artifacts menu, opened from its tab, closes on Escape typed into the terminal.
    await tab(app, 'Artifacts').click({ button: 'right' });
    const menu = app.page.getByRole('menu', { name: 'Artifact file actions' });
    await menu.waitFor();
    await surface.click();
    expect(await menu.count()).toBe(0);
    await tab(app, 'Artifacts').click({ button: 'right' });
    await menu.waitFor();
    await app.page.locator('[data-pane="terminal-12"] .terminal-surface textarea').focus();
    await app.page.keyboard.press('Escape');
    expect(await menu.count()).toBe(0);
    // Escape that closed the menu did not reach the terminal.
    expect((await app.invokes('pty_write')).map((call) => (call.args as { raw: string }).raw)).not.toContain('\u001b');

    // Outside a terminal the page's find bar opens.
    await tab(app, 'Artifacts').click();
    await app.page.getByRole('tab', { name: 'Artifacts' }).focus();
    await app.page.keyboard.press('Control+f');
    await app.page.getByRole('search', { name: 'Find in page' }).waitFor();
    expect(await app.page.getByRole('search', { name: 'Find in terminal' }).count()).toBe(0);
    await app.close();
  });
});
