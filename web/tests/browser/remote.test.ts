// Remote mode in the built page with a stand-in desktop: a connection that fails keeps the dialog
// open with the reason and remembers nothing, the bar checks the server and turns to Disconnected
// with Reconnect, controls the task server does not serve are disabled with the reason, and recent
// servers are named by host, port and path.

import { describe, expect, it } from 'vitest';
import { previewSettings, previewSnapshot } from '../../src/client/sampleWorkspace.ts';
import { CLOCK, dialogNames, sharedBrowser } from './dialogSetup.ts';
import { openApp, type AppPage } from './harness.ts';

const browser = sharedBrowser();

const TUNNEL = { baseUrl: 'http://127.0.0.1:45001', localPort: 45001, serverPort: 8790, sshHost: 'box' };

async function open(): Promise<AppPage> {
  const snapshot = previewSnapshot(null);
  const app = await openApp(
    browser(),
    '/?projectId=1&todoId=131',
    { windowLabel: 'main', snapshot, settings: { ...previewSettings(), theme: 'light' }, answers: { start_remote_tunnel: TUNNEL } },
    { clock: CLOCK },
  );
  await app.page.locator('.app-root').waitFor();
  await expect.poll(async () => (await app.page.evaluate(() => (window as unknown as { __listening: string[] }).__listening)).includes('remote:connect-requested')).toBe(true);
  return app;
}

async function connectForm(app: AppPage) {
  await app.emit('remote:connect-requested');
  const dialog = app.page.getByRole('dialog', { name: 'Connect to Plovendale server' });
  await dialog.waitFor();
  await dialog.getByRole('textbox', { name: 'SSH host' }).fill('box');
  await dialog.getByRole('textbox', { name: 'Remote project path' }).fill('/srv/app');
  return dialog;
}

const stored = (app: AppPage) => app.page.evaluate(() => localStorage.getItem('plovendale.remoteServers'));

describe('connecting', () => {
  it('a tunnel to a port nothing answers on keeps the dialog open with the reason, and the server is not remembered', async () => {
    const app = await open();
    const dialog = await connectForm(app);
    await app.fail('remote_invoke', 'Connection reset by peer');
    await dialog.getByRole('button', { name: 'Connect', exact: true }).click();
    await expect.poll(() => dialog.getByRole('alert').textContent()).toBe('the task server on box does not answer: Connection reset by peer');
    expect(await dialogNames(app)).toEqual(['Connect to Plovendale server']);
    expect(await stored(app)).toBeNull();
    // The tunnel that led nowhere is stopped, and the window stays local.
    expect((await app.invokes('stop_remote_tunnel')).length).toBe(1);
    expect(await app.page.locator('.remote-bar').count()).toBe(0);
    await app.close();
  });

  it('ssh refusing the login keeps the dialog open with ssh’s words', async () => {
    const app = await open();
    const dialog = await connectForm(app);
    await app.fail('start_remote_tunnel', 'SSH tunnel exited immediately: exit status: 255: box: Permission denied (publickey).');
    await dialog.getByRole('button', { name: 'Connect', exact: true }).click();
    await expect.poll(() => dialog.getByRole('alert').textContent()).toBe('SSH tunnel exited immediately: exit status: 255: box: Permission denied (publickey).');
    expect(await stored(app)).toBeNull();
    await app.close();
  });
});

describe('a live connection', () => {
  it('turns to Disconnected when the tunnel dies, says why, and Reconnect brings it back', async () => {
    const app = await open();
    const dialog = await connectForm(app);
    await dialog.getByRole('button', { name: 'Connect', exact: true }).click();
    const bar = app.page.locator('.remote-bar');
    await expect.poll(() => bar.textContent()).toContain('Connected to box');
    expect(await dialogNames(app)).toEqual([]);
    expect(JSON.parse((await stored(app)) ?? '[]')).toEqual([{ sshHost: 'box', serverPort: 8790, remotePath: '/srv/app' }]);

    await app.fail('remote_invoke', 'cannot connect to remote Plovendale server: Connection refused');
    const checks = (await app.invokes('remote_invoke')).length;
    await app.page.clock.runFor(5200);
    await expect.poll(() => bar.textContent()).toContain('Disconnected');
    expect(await bar.textContent()).toContain('cannot connect to remote Plovendale server: Connection refused');
    const check = (await app.invokes('remote_invoke')).slice(checks)[0];
    expect(check?.args).toEqual({ input: { baseUrl: TUNNEL.baseUrl, command: 'app_settings' } });

    await app.recover('remote_invoke');
    await app.page.getByRole('button', { name: 'Reconnect remote server' }).click();
    await expect.poll(() => bar.textContent()).toContain('Connected to box');
    expect((await app.invokes('start_remote_tunnel')).length).toBe(2);
    await app.close();
  });

  it('a server gone behind a live tunnel reads as not answering, and comes back by itself', async () => {
    const app = await open();
    const dialog = await connectForm(app);
    await dialog.getByRole('button', { name: 'Connect', exact: true }).click();
    const bar = app.page.locator('.remote-bar');
    await expect.poll(() => bar.textContent()).toContain('Connected to box');
    await app.fail('remote_invoke', 'Connection reset by peer');
    await app.page.getByRole('button', { name: 'Star', exact: true }).click();
    await expect.poll(() => bar.textContent()).toContain('the task server on box does not answer: Connection reset by peer');
    await app.recover('remote_invoke');
    await app.page.clock.runFor(5200);
    await expect.poll(() => bar.textContent()).toContain('Connected to box');
    await app.close();
  });

  it('disables what the task server does not serve, saying why', async () => {
    const app = await open();
    const dialog = await connectForm(app);
    await dialog.getByRole('button', { name: 'Connect', exact: true }).click();
    await expect.poll(() => app.page.locator('.remote-bar').textContent()).toContain('Connected to box');
    const reason = 'Not available while connected to box: the task server does not run this';
    for (const name of ['New Terminal', 'Worktree', 'Autotitle from description', 'Delete', 'Project actions', 'New Worktree Task']) {
      const control = app.page.getByRole('button', { name, exact: true }).first();
      await control.waitFor();
      expect(await control.isDisabled(), name).toBe(true);
      expect(await control.getAttribute('title'), name).toBe(reason);
    }
    // Codex may sit in the toolbar or in its overflow menu; either way it cannot start.
    const codex = app.page.getByRole('toolbar', { name: 'Execution launch actions' }).getByRole('button', { name: 'Codex', exact: true });
    if ((await codex.count()) > 0) expect(await codex.isDisabled()).toBe(true);
    // What the server serves still works.
    expect(await app.page.getByRole('button', { name: 'Star', exact: true }).isDisabled()).toBe(false);
    await app.screenshot('remote-connected-light');
    await app.close();
  });
});

describe('recent servers', () => {
  it('are named by host, port and path', async () => {
    const app = await open();
    await app.page.evaluate(() =>
      localStorage.setItem(
        'plovendale.remoteServers',
        JSON.stringify([
          { sshHost: 'box', serverPort: 8790, remotePath: '/srv/a' },
          { sshHost: 'box', serverPort: 9000, remotePath: '/srv/a' },
          { sshHost: 'box', serverPort: 8790, remotePath: '/srv/b' },
        ]),
      ),
    );
    await app.page.reload();
    await expect.poll(async () => (await app.page.evaluate(() => (window as unknown as { __listening: string[] }).__listening)).includes('remote:connect-requested')).toBe(true);
    await app.emit('remote:connect-requested');
    const recent = app.page.getByRole('region', { name: 'Recent remote servers' }).getByRole('button');
    await recent.first().waitFor();
    expect(await recent.evaluateAll((nodes) => nodes.map((node) => node.getAttribute('aria-label')))).toEqual([
      'Quick connect box:8790 · /srv/a',
      'Quick connect box:9000 · /srv/a',
      'Quick connect box:8790 · /srv/b',
    ]);
    await app.screenshot('remote-dialog-light');
    await app.close();
  });
});
