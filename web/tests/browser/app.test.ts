// The built page inside a stand-in desktop shell: routes and views, shortcuts, toasts, the change
// events and a failed change restoring what was shown. Screenshots of the main views in both themes
// are written to web/test-results/ for a look.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { previewSettings, previewSnapshot } from '../../src/client/sampleWorkspace.ts';
import type { Page } from 'playwright-core';
import { launch, openApp, type AppPage, type Browser, type ShellSetup } from './harness.ts';

const CLOCK = new Date('2026-06-20T10:00:00Z');

let browser: Browser;
beforeAll(async () => {
  browser = await launch();
});
afterAll(async () => {
  await browser?.close();
});

function shell(theme = 'light', windowLabel = 'main'): ShellSetup {
  return { windowLabel, snapshot: previewSnapshot(null), settings: { ...previewSettings(), theme } };
}

async function open(path: string, setup: ShellSetup | null = shell()): Promise<AppPage> {
  const app = await openApp(browser, path, setup, { clock: CLOCK });
  await app.page.locator('.app-root, .page-window').first().waitFor();
  return app;
}

describe('routes and views', () => {
  it.each([
    { path: '/?projectId=1&todoId=131', list: true, heading: 'Resolve auth token scope' },
    { path: '/?projectId=1&todoId=131&taskWindow=1', list: false, heading: 'Resolve auth token scope' },
    { path: '/?projectId=1&todoId=abc', list: true, heading: 'Wire up MCP server' },
    { path: '/?imageWindow=1', list: true, heading: 'Wire up MCP server' },
  ])('$path', async ({ path, list, heading }) => {
    const app = await open(path);
    await expect.poll(() => app.page.getByLabel('Selected task title').inputValue()).toBe(heading);
    expect(await app.page.getByRole('complementary', { name: 'Task list' }).count()).toBe(list ? 1 : 0);
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it('ptyId alone opens the detached terminal window titled by its id', async () => {
    const app = await open('/?ptyId=5');
    expect(await app.page.locator('.window-title').textContent()).toBe('Terminal 5');
    expect(await app.page.getByRole('group', { name: 'Window controls' }).count()).toBe(1);
    await app.close();
  });

  it('the image viewer zooms within its bounds', async () => {
    const pixel = `data:image/svg+xml;base64,${Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30"><rect width="40" height="30" fill="#a96334"/></svg>').toString('base64')}`;
    const app = await open(`/?imageWindow=1&imageSrc=${encodeURIComponent(pixel)}`);
    const viewer = app.page.getByRole('main', { name: 'Image viewer' });
    await expect.poll(() => viewer.evaluate((el) => el === document.activeElement)).toBe(true);
    const zoom = app.page.getByRole('button', { name: 'Reset zoom' });
    expect(await zoom.textContent()).toBe('100%');
    await app.page.getByRole('button', { name: 'Zoom in' }).click();
    expect(await zoom.textContent()).toBe('125%');
    for (let i = 0; i < 6; i += 1) await app.page.getByRole('button', { name: 'Zoom out' }).click();
    expect(await zoom.textContent()).toBe('25%');
    await app.page.keyboard.press('Control+0');
    expect(await zoom.textContent()).toBe('100%');
    expect(await app.page.getByAltText('Opened image').getAttribute('src')).toBe(pixel);
    await app.close();
  });

  it('selecting a task pushes history, and back returns to the previous one', async () => {
    const app = await open('/?projectId=1&todoId=128');
    const back = app.page.getByRole('button', { name: 'Go back', exact: true });
    expect(await back.isDisabled()).toBe(true);
    await app.page.getByRole('button', { name: 'T-131: Resolve auth token scope' }).click();
    expect(new URL(app.page.url()).search).toBe('?projectId=1&todoId=131');
    await expect.poll(() => app.page.getByLabel('Selected task title').inputValue()).toBe('Resolve auth token scope');
    await back.click();
    await expect.poll(() => new URL(app.page.url()).search).toBe('?projectId=1&todoId=128');
    await expect.poll(() => app.page.getByRole('button', { name: 'Go forward' }).isDisabled()).toBe(false);
    expect(await app.invokes('record_project_use')).toEqual([{ command: 'record_project_use', args: { input: { projectId: 1 } } }]);
    await app.close();
  });
});

describe('start-up', () => {
  it('the desktop window shows nothing of the preview sample until the store answers', async () => {
    const setup = shell();
    setup.snapshot.projects[0]!.name = 'Boatyard';
    setup.snapshot.todos = setup.snapshot.todos.slice(0, 3).map((todo) => ({ ...todo, title: `Caulk ${todo.id}` }));
    const slow = 'window.__delays.app_snapshot = 1500;';
    const app = await openApp(browser, '/', setup, { clock: CLOCK, initScript: slow });
    await app.page.locator('.app-root').waitFor();
    const body = () => app.page.locator('body').innerText();
    // Nor an empty workspace's invitations: the store simply has not answered yet.
    for (const text of ['quorsel', 'Wire up MCP server', 'Create Project', 'No tasks match']) {
      expect(await body()).not.toContain(text);
    }
    await expect.poll(body, { timeout: 10000 }).toContain('Boatyard');
    expect(await body()).toContain(`Caulk ${setup.snapshot.todos[0]!.id}`);
    // The read started before the first render was taken over, not sent a second time.
    expect((await app.invokes('app_snapshot')).length).toBe(1);
    expect(app.errors).toEqual([]);
    await app.close();
  });

  // The desktop window paints on the CPU, where every frame of an animation repaints the whole page:
  // a loading indicator that moves at once slows the start it waits on. Each waits half a second.
  it.each([
    { name: 'the first snapshot', path: '/', slow: 'window.__delays.app_snapshot = 3000;', held: null, shown: (page: Page) => page.getByText('Loading', { exact: true }) },
    { name: 'the editor', path: '/?projectId=1&todoId=128', slow: '', held: /MarkdownEditor-.*\.js$/, shown: (page: Page) => page.getByRole('status', { name: 'Loading editor' }).first() },
  ])('nothing moves in the first half second of waiting for $name', async ({ path, slow, held, shown }) => {
    const setup = shell();
    // Without a picked task, the editor never follows the first snapshot.
    if (!held) setup.snapshot.selectedTodoId = 0;
    let release = () => {};
    const holding = new Promise<void>((resolve) => (release = resolve));
    const app = await openApp(browser, path, setup, {
      initScript: slow,
      beforeLoad: async (page) => {
        if (held) await page.route(held, async (route) => {
          await holding;
          await route.continue();
        });
      },
    });
    const animations = () =>
      app.page.evaluate(() =>
        document.getAnimations().map((animation) => ({
          name: (animation as CSSAnimation).animationName,
          delay: Number(animation.effect?.getTiming().delay ?? 0),
        })),
      );
    try {
      await shown(app.page).waitFor();
      await expect.poll(async () => (await animations()).length).toBeGreaterThan(0);
      for (const animation of await animations()) expect(animation.delay, animation.name).toBeGreaterThanOrEqual(500);
    } finally {
      release();
    }
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it('a pane waiting for its code is left empty for the first half second, then says what it waits for', async () => {
    let release = () => {};
    const holding = new Promise<void>((resolve) => (release = resolve));
    const app = await openApp(browser, '/?projectId=1&todoId=128', shell(), {
      clock: CLOCK,
      beforeLoad: async (page) => {
        await page.route(/DetailPanes-.*\.js$/, async (route) => {
          await holding;
          await route.continue();
        });
      },
    });
    try {
      await app.page.locator('.task-row').first().waitFor();
      const notice = app.page.locator('.detail-pane').getByText('Loading task detail');
      await app.page.clock.runFor(300);
      expect(await notice.count()).toBe(0);
      await app.page.clock.runFor(300);
      await notice.waitFor();
    } finally {
      release();
    }
    await expect.poll(() => app.page.getByLabel('Selected task title').count()).toBe(1);
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it('a store that answers at once is rendered with its data from the first render, and read once', async () => {
    const setup = shell('dark');
    // No task is picked, so no later view mounts and reads again.
    setup.snapshot.selectedTodoId = 0;
    const watch = `document.addEventListener('DOMContentLoaded', () => {
      window.__shown = [];
      new MutationObserver(() => {
        const root = document.querySelector('.app-root');
        if (root) window.__shown.push(root.getAttribute('data-placeholder') + ' ' + root.getAttribute('data-theme-preference'));
      }).observe(document.body, { childList: true, subtree: true, attributes: true });
    });`;
    const app = await openApp(browser, '/', setup, { clock: CLOCK, initScript: watch });
    await app.page.locator('.task-row').first().waitFor();
    const shown = await app.page.evaluate(() => [...new Set((window as unknown as { __shown: string[] }).__shown)]);
    expect(shown).toEqual(['false dark']);
    // The views mounting with the first answers do not send the same reads again.
    await app.page.clock.runFor(5000);
    expect((await app.invokes('app_snapshot')).length).toBe(1);
    expect((await app.invokes('app_settings')).length).toBe(1);
    expect(app.errors).toEqual([]);
    await app.close();
  });
});

describe('shortcuts', () => {
  it('open dialogs, never twice, and none on top of another', async () => {
    const app = await open('/?projectId=1&todoId=128');
    const dialogs = () => app.page.getByRole('dialog').evaluateAll((nodes) => nodes.map((n) => n.getAttribute('aria-label')));
    await app.page.keyboard.press('Control+n');
    await app.page.keyboard.press('Control+n');
    await expect.poll(dialogs).toEqual(['New task']);
    await app.page.keyboard.press('Escape');
    expect(await dialogs()).toEqual([]);
    await app.page.keyboard.press('Control+,');
    await expect.poll(dialogs).toEqual(['App Settings']);
    await app.page.keyboard.press('Control+p');
    expect(await dialogs()).toEqual(['App Settings']);
    await app.page.keyboard.press('Escape');
    await app.page.keyboard.press('Control+p');
    await expect.poll(dialogs).toEqual(['Search app']);
    await app.page.keyboard.press('Escape');
    await app.page.keyboard.press('Control+3');
    await expect.poll(dialogs).toEqual(['New task']);
    await app.close();
  });

  it('Command+Shift+N opens the selected task in a window of its own; the controls act on this window', async () => {
    const app = await open('/?projectId=1&todoId=128');
    await app.page.keyboard.press('Control+Shift+N');
    await expect.poll(async () => (await app.invokes('plugin:webview|create_webview_window')).length).toBe(1);
    const [created] = await app.invokes('plugin:webview|create_webview_window');
    const options = (created?.args as { options: Record<string, unknown> }).options;
    expect(options['label']).toMatch(/^task-128-[a-z0-9]+$/u);
    expect(options).toMatchObject({ url: '/?projectId=1&todoId=128&taskWindow=1', title: 'T-128 - Wire up MCP server', decorations: false, transparent: true });
    expect(new URL(app.page.url()).search).toBe('?projectId=1&todoId=128');
    await app.page.getByRole('button', { name: 'Minimize window' }).click();
    await app.page.getByRole('button', { name: 'Toggle maximize window' }).click();
    await expect
      .poll(async () =>
        (await app.invokes())
          .filter((entry) => entry.command.startsWith('plugin:window|') && entry.command !== 'plugin:window|is_maximized')
          .map((entry) => [entry.command, entry.args]),
      )
      .toEqual([
        ['plugin:window|minimize', { label: 'main' }],
        ['plugin:window|toggle_maximize', { label: 'main' }],
      ]);
    await app.close();
  });

  it('Backspace does nothing outside editable fields and types inside them', async () => {
    const app = await open('/?projectId=1&todoId=128');
    // The detail and its rail arrive after the list.
    await app.page.locator('select[aria-label="State"]').waitFor();
    const prevented = (selector: string) =>
      app.page.evaluate((sel) => {
        const target = sel ? document.querySelector(sel)! : document.body;
        if (target instanceof HTMLElement) target.focus();
        const event = new KeyboardEvent('keydown', { key: 'Backspace', bubbles: true, cancelable: true });
        target.dispatchEvent(event);
        return event.defaultPrevented;
      }, selector);
    expect(await prevented('')).toBe(true);
    expect(await prevented('select[aria-label="State"]')).toBe(true);
    await app.page.keyboard.press('Control+n');
    await app.page.locator('.dialog-form input').first().waitFor();
    expect(await prevented('.dialog-form input')).toBe(false);
    await app.close();
  });
});

describe('window chrome', () => {
  const sides = (app: AppPage, root: string) =>
    app.page.evaluate((selector) => {
      const labels = (side: string) =>
        Array.from(document.querySelectorAll(`${selector} .title-bar-side.${side} button`), (button) => button.getAttribute("aria-label"));
      return { start: labels('start'), end: labels('end') };
    }, root);

  it.each([
    ['menu:minimize,maximize,close', { start: ['Application menu'], end: ['Minimize window', 'Toggle maximize window', 'Close window'] }],
    ['menu:close', { start: ['Application menu'], end: ['Close window'] }],
    ['close,minimize,maximize:', { start: ['Close window', 'Minimize window', 'Toggle maximize window'], end: ['Application menu'] }],
  ])('the layout %s puts the controls where the desktop does, in every kind of window', async (decorationLayout, expected) => {
    for (const [path, root] of [
      ['/?projectId=1', '.top-bar'],
      ['/?ptyId=5', '.terminal-window'],
    ] as const) {
      const app = await open(path, { ...shell(), chrome: { decorationLayout, transparent: false, frameless: true } });
      await expect.poll(() => sides(app, root), { message: path }).toEqual(expected);
      expect(await app.page.getByRole('group', { name: 'Window controls' }).count()).toBe(1);
      await app.close();
    }
  });

  it('a window with a system title bar draws no controls of its own', async () => {
    const app = await open('/?projectId=1', { ...shell(), chrome: { decorationLayout: 'menu:close', transparent: false, frameless: false } });
    await app.page.getByRole('button', { name: 'Go home' }).waitFor();
    expect(await sides(app, '.top-bar')).toEqual({ start: [], end: [] });
    await app.close();
  });

  it('the menu button and F10 pop the application menu up; a changed layout moves the controls', async () => {
    const app = await open('/?projectId=1', { ...shell(), chrome: { decorationLayout: 'menu:close', transparent: true, frameless: true } });
    await app.page.getByRole('button', { name: 'Application menu' }).click();
    await app.page.keyboard.press('F10');
    const popups = (await app.invokes('plugin:menu|popup')).map((entry) => entry.args as Record<string, unknown>);
    expect(popups.map(({ menu, keyboard, label }) => ({ menu, keyboard, label }))).toEqual([
      { menu: 'app', keyboard: false, label: 'main' },
      { menu: 'app', keyboard: true, label: 'main' },
    ]);
    const button = await app.page.getByRole('button', { name: 'Application menu' }).boundingBox();
    expect(popups[0]).toMatchObject({ x: Math.round(button!.x), y: Math.round(button!.y + button!.height) });

    await app.emit('window:chrome', { decorationLayout: 'close:menu', transparent: false, frameless: true });
    await expect.poll(() => sides(app, '.top-bar')).toEqual({ start: ['Close window'], end: ['Application menu'] });
    await app.close();
  });

  it('the root is see-through and rounded only while the shell reports a compositor', async () => {
    const app = await open('/?projectId=1', { ...shell(), chrome: { decorationLayout: 'menu:close', transparent: true, frameless: true } });
    const look = () =>
      app.page.evaluate(() => ({
        root: document.documentElement.className,
        radius: getComputedStyle(document.querySelector('.app-root')!).borderTopLeftRadius,
      }));
    expect(await look()).toEqual({ root: 'window-transparent', radius: '10px' });
    await app.emit('window:chrome', { transparent: false });
    await expect.poll(look).toEqual({ root: 'window-opaque', radius: '0px' });
    await app.close();
  });
});

describe('toasts', () => {
  it('a notification event shows a toast; a fourth pushes out the oldest; dismiss removes one', async () => {
    const app = await open('/?projectId=1');
    await expect.poll(async () => (await app.page.evaluate(() => (window as unknown as { __listening: string[] }).__listening)).length).toBeGreaterThanOrEqual(5);
    await app.emit('notifications:show', { kind: 'warning', title: 'MCP port changed', body: 'The MCP server moved to port 8788.' });
    const toast = app.page.locator('.toast');
    await expect.poll(() => toast.count()).toBe(1);
    expect(await toast.getAttribute('data-kind')).toBe('warning');
    expect(await toast.innerText()).toContain('The MCP server moved to port 8788.');
    await app.screenshot('toast-light');
    for (const title of ['Second', 'Third', 'Fourth']) await app.emit('notifications:show', { kind: 'info', title });
    await expect.poll(() => app.page.locator('.toast strong').allTextContents()).toEqual(['Second', 'Third', 'Fourth']);
    await app.page.getByRole('button', { name: 'Dismiss Third' }).click();
    expect(await app.page.locator('.toast strong').allTextContents()).toEqual(['Second', 'Fourth']);
    await app.page.clock.runFor(8000);
    await expect.poll(() => toast.count()).toBe(0);
    await app.close();
  });
});

describe('a project action run', () => {
  it('shows in the main window as a toast with the action and a way to its terminal window', async () => {
    const deploy = { fileName: 'deploy.sh', path: '/p/actions/deploy.sh', title: 'Deploy', description: 'Ship it', icon: null, iconConfigured: false, runtime: 'shell', arguments: [], validationError: null };
    const run = { id: 3, projectId: 1, todoId: null, actionFileName: 'deploy.sh', actionTitle: 'Deploy', runtime: 'shell', ptyId: 9, command: 'sh deploy.sh', workingDirectory: '/p', state: 'running', exitCode: null, startedAt: '2026-06-20T10:00:00Z', endedAt: null };
    const app = await open('/?projectId=1', { ...shell(), answers: { list_project_actions: [deploy], run_project_action: run } });
    await app.page.getByRole('button', { name: 'Project actions' }).click();
    await app.page.getByRole('button', { name: 'Run Deploy' }).click();
    const toast = app.page.locator('.toast', { hasText: 'Deploy' });
    await toast.waitFor();
    expect(await toast.innerText()).toContain('Running in a terminal window.');
    const created = () => app.invokes('plugin:webview|create_webview_window');
    await expect.poll(async () => (await created()).length).toBe(1);
    // The window was closed meanwhile (the shell lists only this one): it opens again.
    await toast.getByRole('button', { name: 'Show terminal' }).click();
    await expect.poll(async () => (await created()).length).toBe(2);
    const label = ((await created())[1]!.args as { options: { label: string } }).options.label;
    expect(label.startsWith('terminal-9-')).toBe(true);
    expect(await toast.count()).toBe(0);
    await app.close();
  });
});

describe('the open-folder button', () => {
  it('runs the open-folder action as the project lists it', async () => {
    // Listed with an argument to ask for, unlike the built-in one it stands for.
    const openFolder = {
      fileName: 'kestrovan:open-folder', path: null, title: 'Open Folder Here', description: 'Open this project folder.', icon: 'Folder',
      iconConfigured: false, runtime: 'native', arguments: [{ name: 'where', kind: 'text', required: true, label: 'Where', choices: [] }], validationError: null,
    };
    const app = await open('/?projectId=1', { ...shell(), answers: { list_project_actions: [openFolder] } });
    await app.page.getByRole('button', { name: 'Project actions' }).click();
    await app.page.getByRole('button', { name: 'Run Open Folder Here' }).waitFor();
    await app.page.keyboard.press('Escape');
    await app.page.getByRole('button', { name: 'Open project folder' }).click();
    const dialog = app.page.getByRole('dialog');
    await dialog.getByText('Open Folder Here · kestrovan:open-folder').waitFor();
    expect(await app.invokes('run_project_action')).toEqual([]);
    await app.close();
  });
});

describe('the slowdown profiler', () => {
  it('records the mounts of the detail, its execution panel and its editors when a task is opened from the list', async () => {
    const app = await open('/?projectId=1');
    await app.page.locator('.task-row').first().waitFor();
    await app.page.getByRole('button', { name: 'T-131: Resolve auth token scope' }).click();
    await app.page.getByRole('textbox', { name: 'Description Markdown' }).waitFor();
    await app.page.clock.runFor(2500);
    const records = async () =>
      (await app.invokes('append_slowdown_profile_records')).flatMap((call) => (call.args as { input: { records: Array<{ kind: string; surface: string; detail?: string; route: string }> } }).input.records);
    const mounted = async () => (await records()).filter((record) => record.kind === 'component-mounted').map((record) => `${record.surface} ${record.detail ?? ''}`);
    await expect.poll(mounted).toEqual(expect.arrayContaining(['task-detail T-131', 'execution-panel todo:131', 'markdown-editor todo:131:description']));
    const detail = (await records()).find((record) => record.kind === 'component-mounted' && record.surface === 'task-detail' && record.detail === 'T-131');
    expect(detail?.route).toBe('workspace/project:1/todo:131');
    await app.close();
  });
});

describe('names for assistive technology', () => {
  it('every field and button of the main views and dialogs has an accessible name', async () => {
    const app = await open('/?projectId=1&todoId=131');
    await app.page.getByRole('textbox', { name: 'Description Markdown' }).waitFor();
    const cdp = await app.page.context().newCDPSession(app.page);
    await cdp.send('Accessibility.enable');
    const ROLES = new Set(['button', 'textbox', 'searchbox', 'combobox', 'checkbox', 'radio', 'menuitem', 'menuitemradio', 'tab', 'spinbutton', 'slider', 'switch', 'listbox', 'link']);
    const unnamed = async (view: string) => {
      const { nodes } = (await cdp.send('Accessibility.getFullAXTree')) as { nodes: Array<{ ignored: boolean; role?: { value: string }; name?: { value: string } }> };
      return nodes
        .filter((node) => !node.ignored && ROLES.has(node.role?.value ?? '') && (node.name?.value ?? '').trim() === '')
        .map((node) => `${view}: ${node.role?.value}`);
    };
    const missing = await unnamed('detail');
    const dialogs: Array<[string, () => Promise<unknown>]> = [
      ['new project', () => app.page.getByRole('button', { name: 'New project' }).click()],
      ['app settings', () => app.page.getByRole('button', { name: 'Open app settings' }).click()],
      ['project settings', () => app.page.getByRole('button', { name: 'Open project settings' }).click()],
      ['new task', () => app.page.getByRole('button', { name: 'New task' }).first().click()],
      ['remote connection', () => app.emit('remote:connect-requested')],
    ];
    for (const [name, openIt] of dialogs) {
      await openIt();
      await app.page.getByRole('dialog').first().waitFor();
      await app.page.clock.runFor(300);
      missing.push(...(await unnamed(name)));
      await app.page.keyboard.press('Escape');
      await expect.poll(() => app.page.getByRole('dialog').count()).toBe(0);
    }
    expect(missing).toEqual([]);
    await app.close();
  });
});

describe('change events', () => {
  it('a burst reads the snapshot at once and once more after 500 ms; title generation reads nothing', async () => {
    const app = await open('/?projectId=1&todoId=128');
    const reads = async () => (await app.invokes('app_snapshot')).length;
    // The first read and the one after recording the project's use, both before counting.
    await expect.poll(reads).toBe(2);
    await app.page.clock.pauseAt(new Date(CLOCK.getTime() + 60_000));
    const before = await reads();
    await app.emit('todos:changed', { todoId: 128, changeType: 'title_generation_started' });
    await app.page.clock.runFor(1000);
    expect(await reads()).toBe(before);
    for (let i = 0; i < 10; i += 1) {
      await app.emit('todos:changed', { todoId: 128, changeType: 'state_changed' });
      await app.page.clock.runFor(10);
    }
    await expect.poll(reads).toBe(before + 1);
    await app.page.clock.runFor(600);
    await expect.poll(reads).toBe(before + 2);
    await app.page.clock.runFor(2000);
    expect(await reads()).toBe(before + 2);
    await app.close();
  });

  it('reads the snapshot every 300 s while visible', async () => {
    const app = await open('/?projectId=1');
    const reads = async () => (await app.invokes('app_snapshot')).length;
    // The first read, and the one after recording the project's use.
    await expect.poll(reads).toBe(2);
    // The clock runs on while the page loads its lazily loaded views; leave a few seconds for that.
    await app.page.clock.runFor(290_000);
    expect(await reads()).toBe(2);
    await app.page.clock.runFor(11_000);
    await expect.poll(reads).toBe(3);
    await app.close();
  });
});

describe('page visibility', () => {
  it('a hidden page skips the interval read, and showing it reads again', async () => {
    const app = await open('/?projectId=1');
    const reads = async () => (await app.invokes('app_snapshot')).length;
    await expect.poll(reads).toBe(2);
    const setVisibility = (state: 'hidden' | 'visible') =>
      app.page.evaluate((value) => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => value });
        document.dispatchEvent(new Event('visibilitychange', { bubbles: true }));
      }, state);
    await setVisibility('hidden');
    await app.page.clock.runFor(301_000);
    expect(await reads()).toBe(2);
    await setVisibility('visible');
    await expect.poll(reads).toBe(3);
    await app.close();
  });
});

describe('events that open dialogs', () => {
  it('a connect request opens only the remote connection dialog', async () => {
    const app = await open('/?projectId=1&todoId=128');
    await expect.poll(async () => (await app.page.evaluate(() => (window as unknown as { __listening: string[] }).__listening)).includes('remote:connect-requested')).toBe(true);
    await app.page.keyboard.press('Control+,');
    await app.emit('remote:connect-requested');
    await expect
      .poll(() => app.page.getByRole('dialog').evaluateAll((nodes) => nodes.map((n) => n.getAttribute('aria-label'))))
      .toEqual(['Connect to Plovendale server']);
    await app.close();
  });
});

describe('a failed change', () => {
  it('the theme switches at once and switches back, saying why, when the settings cannot be saved', async () => {
    const app = await open('/?projectId=1&todoId=128', shell('light'));
    const root = app.page.locator('.app-root');
    await expect.poll(() => root.getAttribute('data-theme-preference')).toBe('light');
    // The views' code all in first: a render that waits for a chunk would wait on the paused clock.
    await app.page.waitForLoadState('networkidle');
    // The task's detail has mounted too (it resolves its folder): a view mounting after the click
    // reads the settings again, and the stand-in answers that read with the stored theme at once,
    // while the write still waits.
    await expect.poll(async () => (await app.invokes('plugin:path|resolve_directory')).length, { timeout: 10_000 }).toBeGreaterThan(0);
    await app.page.clock.pauseAt(new Date(CLOCK.getTime() + 60_000));
    await app.fail('update_app_settings', 'settings are read-only', 300);
    await app.page.getByRole('button', { name: 'Switch to Wood Dark theme' }).click();
    // The click has been handled once the write is out (on a busy machine that can come after
    // the click's own answer); its change then waits for the paused clock.
    await expect.poll(async () => (await app.invokes('update_app_settings')).length).toBe(1);
    // Well before the answer: the cache hands its change to the views on the next tick.
    await app.page.clock.runFor(50);
    expect(await root.getAttribute('data-theme')).toBe('dark');
    const [sent] = await app.invokes('update_app_settings');
    expect((sent?.args as { input: { theme: string } }).input.theme).toBe('dark');
    await expect
      .poll(async () => {
        await app.page.clock.runFor(100);
        return root.getAttribute('data-theme');
      })
      .toBe('light');
    const toast = app.page.locator('.toast[data-kind="error"]');
    await expect.poll(() => toast.count()).toBe(1);
    expect(await toast.locator('strong').textContent()).toBe('Theme not saved');
    expect(await toast.locator('p').textContent()).toBe('settings are read-only');
    await app.close();
  });

  it('shows the new state at once, then restores the old one with a toast and reads again', async () => {
    const app = await open('/?projectId=1&todoId=131');
    const state = app.page.getByRole('combobox', { name: 'State', exact: true });
    await expect.poll(() => state.inputValue()).toBe('Needs Feedback');
    // The first read and the one after recording the project's use, both before counting.
    await expect.poll(async () => (await app.invokes('app_snapshot')).length).toBe(2);
    await app.page.clock.pauseAt(new Date(CLOCK.getTime() + 60_000));
    await app.fail('update_todo_state', 'database is locked', 300);
    const readsBefore = (await app.invokes('app_snapshot')).length;
    await state.selectOption('Blocked');
    await app.page.clock.runFor(50);
    expect(await state.inputValue()).toBe('Blocked');
    // Blocked tasks are outside the list's Tasks set, so the row leaves the list until the rollback.
    const row = app.page.getByRole('button', { name: 'T-131: Resolve auth token scope' });
    expect(await row.count()).toBe(0);
    expect((await app.invokes('update_todo_state')).map((entry) => entry.args)).toEqual([
      { input: { todoId: 131, state: 'Blocked', actorName: 'You' } },
    ]);
    await app.page.clock.runFor(350);
    await expect.poll(() => state.inputValue()).toBe('Needs Feedback');
    expect(await row.innerText()).toContain('NEEDS FEEDBACK');
    const toast = app.page.locator('.toast[data-kind="error"]');
    expect(await toast.locator('strong').textContent()).toBe('Could not update task state');
    expect(await toast.locator('p').textContent()).toBe('database is locked');
    await expect.poll(async () => (await app.invokes('app_snapshot')).length).toBe(readsBefore + 1);
    await app.close();
  });
});

describe('the Done check', () => {
  it('a task with terminal tabs asks first; Cancel puts the old state back without sending', async () => {
    const snapshot = previewSnapshot(null);
    snapshot.executionTerminals = [
      { todoId: 131, ptyId: 7, label: 'Codex · review', kind: 'codex', state: 'running', exitCode: null },
      { todoId: 131, ptyId: 8, label: 'Terminal', kind: 'terminal', state: 'exited', exitCode: 0 },
    ];
    const app = await open('/?projectId=1&todoId=131', { ...shell('light'), snapshot });
    const state = app.page.getByRole('combobox', { name: 'State', exact: true });
    await expect.poll(() => state.inputValue()).toBe('Needs Feedback');
    await state.selectOption('Done');
    const dialog = app.page.getByRole('dialog', { name: 'Close terminal tabs' });
    await dialog.waitFor();
    expect(await dialog.innerText()).toContain('Setting this task to Done will close 2 terminal tabs.');
    expect(await dialog.locator('li').allTextContents()).toEqual(['Codex · review', 'Terminal']);
    await expect.poll(() => state.inputValue()).toBe('Done');
    await app.screenshot('done-warning-light');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => state.inputValue()).toBe('Needs Feedback');
    expect(await app.invokes('update_todo_state')).toEqual([]);
    expect(await app.invokes('close_execution_terminal')).toEqual([]);
    await app.close();
  });
});

describe('screenshots', () => {
  it.each(['light', 'dark'])('main views in the %s theme', async (theme) => {
    const views: Array<[string, string]> = [
      ['task-detail', '/?projectId=1&todoId=128'],
      ['review-task', '/?projectId=1&todoId=131'],
      ['task-window', '/?projectId=1&todoId=133&taskWindow=1'],
      ['all-projects', '/?projectId=0'],
    ];
    for (const [name, path] of views) {
      const app = await open(path, shell(theme));
      await app.page.locator('.detail-title-field, .empty-card').first().waitFor();
      await expect.poll(() => app.page.locator('.app-root').getAttribute('data-theme')).toBe(theme);
      await app.screenshot(`${name}-${theme}`);
      expect(app.errors).toEqual([]);
      await app.close();
    }
    const empty = await open('/?projectId=1', { ...shell(theme), snapshot: { ...previewSnapshot(null), selectedTodoId: 0 } });
    await empty.page.locator('.empty-card').waitFor();
    await expect.poll(() => empty.page.locator('.app-root').getAttribute('data-theme')).toBe(theme);
    expect(await empty.page.locator('.empty-card').innerText()).toContain('Pick a task from the list or create a new one.');
    await empty.screenshot(`empty-detail-${theme}`);
    await empty.close();
    const image = await open(`/?imageWindow=1&imageSrc=${encodeURIComponent('/favicon.png')}`, shell(theme));
    await image.page.getByAltText('Opened image').waitFor();
    await expect.poll(() => image.page.locator('.page-window').getAttribute('data-theme')).toBe(theme);
    await image.screenshot(`image-viewer-${theme}`);
    await image.close();
  });

  it('the system preference follows the colour scheme', async () => {
    const app = await openApp(browser, '/?projectId=1&todoId=128', shell('system'), { clock: CLOCK, colorScheme: 'dark' });
    await expect.poll(() => app.page.locator('.app-root').getAttribute('data-theme')).toBe('dark');
    await app.page.emulateMedia({ colorScheme: 'light' });
    await expect.poll(() => app.page.locator('.app-root').getAttribute('data-theme')).toBe('light');
    expect(await app.page.getByRole('button', { name: 'Switch to Wood Dark theme' }).getAttribute('title')).toBe(
      'Switch to Wood Dark theme (currently following system)',
    );
    await app.close();
  });
});
