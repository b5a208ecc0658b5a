// Terminal views in the built page with a stand-in desktop: the detached terminal window streaming a
// session, input ownership and raw keystrokes, the find bar, dropped paths and file-path links.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { previewSettings, previewSnapshot } from '../../src/client/sampleWorkspace.ts';
import type { Page } from 'playwright-core';
import { b64, fetchedAndRun, launch, NO_WEBGL, openApp, type AppPage, type Browser, type Invoke, type ShellSetup } from './harness.ts';

let browser: Browser;
beforeAll(async () => {
  browser = await launch();
});
afterAll(async () => {
  await browser?.close();
});

function shell(answers: Record<string, unknown> = {}): ShellSetup {
  return { windowLabel: 'terminal-5-a', snapshot: previewSnapshot(null), settings: previewSettings(), answers };
}

// BROKEN_WEBGL offers a WebGL 2 context that cannot work, so the GPU renderer fails to load.
const BROKEN_WEBGL = `{
  const original = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
    return kind === 'webgl2' ? {} : original.call(this, kind, ...rest);
  };
}`;

async function openTerminal(
  scrollback: string,
  query = 'ptyId=5&terminalTitle=Build',
  initScript = NO_WEBGL,
  beforeLoad?: (page: Page) => Promise<void>,
): Promise<AppPage> {
  const answers = { pty_scrollback: { ptyId: 5, data: b64(scrollback), exited: false, exitCode: null } };
  const app = await openApp(browser, `/?${query}`, shell(answers), { initScript, beforeLoad });
  await app.page.locator('.terminal-surface .xterm').waitFor();
  return app;
}

const screenText = (app: AppPage) => app.page.locator('.terminal-surface .xterm-rows').innerText();

interface RawWrite {
  raw: string;
  headers: Record<string, string>;
}

async function writes(app: AppPage): Promise<RawWrite[]> {
  return ((await app.invokes('pty_write')) as Invoke[]).map((entry) => entry.args as RawWrite);
}

describe('detached terminal window', () => {
  it('draws the scrollback, then live output, then the exit once', async () => {
    const app = await openTerminal('hello from scrollback\r\n');
    await expect.poll(() => screenText(app)).toContain('hello from scrollback');
    expect(await app.page.locator('.window-title').textContent()).toBe('Build');
    await expect.poll(async () => (await app.invokes('pty_resize')).length).toBeGreaterThan(0);
    await app.emit('pty:data:5', { ptyId: 5, data: b64('live line\r\n') });
    await app.emit('pty:exit:5', { ptyId: 5, exitCode: 0 });
    await app.emit('pty:exit:5', { ptyId: 5, exitCode: 0 });
    await expect.poll(() => screenText(app)).toContain('[Build exited with code 0]');
    const text = await screenText(app);
    expect(text.indexOf('live line')).toBeLessThan(text.indexOf('[Build exited'));
    expect(text.split('[Build exited').length).toBe(2);
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it('keeps the default renderer when the GPU renderer cannot start', async () => {
    // The shipped font is held until the GPU renderer has been tried, so the cells are measured
    // again (an option change) after the failed start, whatever the machine's pace.
    let releaseFont = () => {};
    const fontHeld = new Promise<void>((resolve) => (releaseFont = resolve));
    const app = await openTerminal('still drawn\r\n', 'ptyId=5', BROKEN_WEBGL, async (page) => {
      await page.route('**/jetbrains-mono-*', async (route) => {
        await fontHeld;
        await route.continue();
      });
      void fetchedAndRun(page, /addon-webgl/).then(releaseFont, releaseFont);
    });
    await expect.poll(() => screenText(app)).toContain('still drawn');
    await app.page.evaluate(() => document.fonts.ready);
    await app.emit('pty:data:5', { ptyId: 5, data: b64('and more') });
    await expect.poll(() => screenText(app)).toContain('and more');
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it('claims input on focus and sends keystrokes as raw bytes with its owner', async () => {
    const app = await openTerminal('$ ');
    await expect.poll(() => screenText(app)).toContain('$');
    await app.page.locator('.terminal-surface').click();
    await expect.poll(async () => (await app.invokes('pty_claim_input')).length).toBe(1);
    const claim = (await app.invokes('pty_claim_input'))[0]!.args as { id: number; owner: string };
    expect(claim.id).toBe(5);
    await app.page.keyboard.type('ls');
    await app.page.keyboard.press('Enter');
    await expect.poll(async () => (await writes(app)).map((w) => w.raw).join('')).toBe('ls\r');
    const first = (await writes(app))[0]!;
    expect(first.headers['x-pty-id']).toBe('5');
    expect(first.headers['x-pty-input-owner']).toBe(claim.owner);

    await app.emit('window:file-drop', { type: 'drop', paths: ['/tmp/a b.txt', '/tmp/c.txt'], position: null });
    await expect.poll(async () => (await writes(app)).at(-1)?.raw).toBe('\u001b[200~/tmp/a\\ b.txt /tmp/c.txt\u001b[201~');

    await app.page.locator('.window-title').click();
    await expect.poll(async () => (await app.invokes('pty_release_input')).length).toBe(1);
    const before = (await writes(app)).length;
    await app.page.keyboard.type('x');
    await app.emit('window:file-drop', { type: 'drop', paths: ['/tmp/ignored'], position: null });
    expect((await writes(app)).length).toBe(before);
    await app.close();
  });

  it('a refused claim, keystroke or release shows the backend text in the status line until input goes through', async () => {
    const app = await openTerminal('$ ');
    await expect.poll(() => screenText(app)).toContain('$');
    const status = app.page.locator('.terminal-input-status');
    const cases = [
      { command: 'pty_claim_input', text: 'terminal session 5 not found', shown: 'Input not claimed: terminal session 5 not found', act: () => app.page.locator('.terminal-surface').click() },
      {
        command: 'pty_write',
        text: 'pty_write: terminal view does not own focused input',
        shown: 'Input not sent: pty_write: terminal view does not own focused input',
        act: () => app.page.keyboard.type('a'),
      },
      { command: 'pty_release_input', text: 'terminal session 5 not found', shown: 'Input not released: terminal session 5 not found', act: () => app.page.locator('.window-title').click() },
    ];
    for (const { command, text, shown, act } of cases) {
      const sent = (await app.invokes(command)).length;
      await app.fail(command, text);
      await act();
      await expect.poll(async () => (await app.invokes(command)).length).toBe(sent + 1);
      await expect.poll(() => status.textContent()).toBe(shown);
      expect(await status.getAttribute('role')).toBe('status');
      await app.recover(command);
    }
    // A claim that goes through clears the line.
    await app.page.locator('.terminal-surface').click();
    await expect.poll(() => status.count()).toBe(0);
    await app.close();
  });

  it('turns a pasted image into an attachment and types its note as one bracketed paste', async () => {
    const answers = {
      pty_scrollback: { ptyId: 5, data: b64('$ '), exited: false, exitCode: null },
      save_editor_image: { absolutePath: '/data/att/shot.png', markdownPath: '/data/att/shot.png' },
    };
    const app = await openApp(browser, '/?ptyId=5&projectId=1&todoId=131', shell(answers), { initScript: NO_WEBGL });
    await app.page.locator('.terminal-surface .xterm').waitFor();
    await app.page.locator('.terminal-surface').click();
    await expect.poll(async () => (await app.invokes('pty_claim_input')).length).toBe(1);
    await app.page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array([137, 80, 78, 71])], 'shot\n.png', { type: 'image/png' }));
      document.querySelector('.terminal-surface textarea')!.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await expect.poll(() => app.invokes('save_editor_image')).toEqual([
      {
        command: 'save_editor_image',
        args: { input: { base64Data: 'iVBORw==', fileName: 'shot\n.png', mimeType: 'image/png', projectId: 1, scope: 'message', todoId: 131 } },
      },
    ]);
    await expect.poll(async () => (await writes(app)).map((w) => w.raw)).toEqual([
      '\u001b[200~\r\n[Image attachments saved by Plovendale]\r\n- shot.png: /data/att/shot.png\r\n\u001b[201~',
    ]);
    await app.close();
  });

  it('shows the failure when the session is gone', async () => {
    const failing = `window.__failures = { pty_scrollback: 'unknown pty session: 5' };`;
    const app = await openApp(browser, '/?ptyId=5', shell(), { initScript: failing });
    const alert = app.page.getByRole('alert');
    await expect.poll(() => alert.textContent()).toContain('unknown pty session');
    expect(await alert.textContent()).toContain('Terminal session is no longer available');
    await app.close();
  });

  it('a session that answers after the time-out drops the alert and streams normally', async () => {
    const slow = `${NO_WEBGL}; window.__delays = { pty_scrollback: 9000 };`;
    const answers = { pty_scrollback: { ptyId: 5, data: b64('late but here\r\n'), exited: false, exitCode: null } };
    const app = await openApp(browser, '/?ptyId=5', shell(answers), { initScript: slow, clock: new Date('2026-06-20T10:00:00Z') });
    await app.page.locator('.terminal-surface .xterm').waitFor();
    expect(await app.page.getByRole('status').textContent()).toBe('Connecting to terminal...');
    await app.page.clock.runFor(8100);
    await expect.poll(() => app.page.getByRole('alert').textContent()).toContain('Timed out waiting for the backend terminal session to respond.');
    await app.page.clock.runFor(1500);
    await expect.poll(() => app.page.getByRole('alert').count()).toBe(0);
    await app.page.clock.runFor(100);
    const text = await screenText(app);
    expect(text).toContain('[Terminal session is not responding: Timed out waiting for the backend terminal session to respond.]');
    expect(text.indexOf('not responding')).toBeLessThan(text.indexOf('late but here'));
    await app.close();
  });

  it('finds text with a count, and closes the find bar with Escape', async () => {
    const app = await openTerminal('match one\r\nmatch two\r\nMATCH three\r\n');
    await expect.poll(() => screenText(app)).toContain('three');
    await app.page.locator('.terminal-surface').click();
    await app.page.keyboard.press('Control+f');
    const field = app.page.getByRole('textbox', { name: 'Find in terminal input' });
    await field.waitFor();
    expect(await app.page.getByRole('search', { name: 'Find in terminal' }).getAttribute('data-find-ignore')).toBe('');
    await field.fill('match');
    const count = app.page.locator('.terminal-find-count');
    await expect.poll(() => count.textContent()).toBe('1/3');
    await field.press('Enter');
    await expect.poll(() => count.textContent()).toBe('2/3');
    await app.page.getByRole('button', { name: 'Previous match' }).click();
    await expect.poll(() => count.textContent()).toBe('1/3');
    await field.fill('');
    await expect.poll(() => count.textContent()).toBe('');
    await field.press('Escape');
    await expect.poll(() => app.page.getByRole('search').count()).toBe(0);
    await app.close();
  });

  it('opens a file path in the output with Ctrl held', async () => {
    const app = await openTerminal('see /tmp/out.log). done\r\n');
    await expect.poll(() => screenText(app)).toContain('/tmp/out.log');
    const box = await app.page.locator('.terminal-surface .xterm-screen').boundingBox();
    const cell = await app.page.evaluate(() => {
      const row = document.querySelector('.terminal-surface .xterm-rows > div') as HTMLElement;
      const measure = document.querySelector('.terminal-surface .xterm-char-measure-element') as HTMLElement | null;
      return { height: row.getBoundingClientRect().height, width: measure ? measure.getBoundingClientRect().width / (measure.textContent?.length || 1) : 7 };
    });
    // Column 8 lies inside "/tmp/out.log", which starts at column 4.
    const x = box!.x + cell.width * 8.5;
    const y = box!.y + cell.height / 2;
    await app.page.mouse.move(x, y);
    await app.page.mouse.move(x + 1, y);
    await app.page.keyboard.down('Control');
    await app.page.mouse.click(x + 1, y);
    await app.page.keyboard.up('Control');
    await expect.poll(() => app.invokes('open_file_path')).toEqual([{ command: 'open_file_path', args: { input: { path: '/tmp/out.log' } } }]);
    await app.close();
  });
});
