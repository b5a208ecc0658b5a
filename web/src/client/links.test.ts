import { afterEach, describe, expect, it } from 'vitest';
import { installBridge } from '../bridge';
import { fakeBridge } from '../testing/fakeBridge';
import {
  LINK_TARGET_REFUSED,
  LOCAL_PATH_NEEDS_DESKTOP,
  LOCAL_PATH_REFUSED,
  URL_REFUSED,
  classifyLinkTarget,
  openExternalUrl,
  openLinkTarget,
  openLocalPath,
  type LinkTarget,
} from './links';
import { createRemoteTransport, type CommandTransport } from './transport';

afterEach(() => installBridge(null));

describe('classifyLinkTarget', () => {
  const refused: LinkTarget = { kind: 'refused', message: LINK_TARGET_REFUSED };
  const cases: Array<[string, LinkTarget]> = [
    ['https://example.com/a b', { kind: 'url', url: 'https://example.com/a%20b' }],
    ['  HTTP://Example.COM  ', { kind: 'url', url: 'http://example.com/' }],
    ['/home/me/report.txt', { kind: 'path', path: '/home/me/report.txt' }],
    ['~/notes/todo.md', { kind: 'path', path: '~/notes/todo.md' }],
    [' ~/trimmed.md ', { kind: 'path', path: '~/trimmed.md' }],
    ['mailto:someone@example.com', refused],
    ['file:///etc/passwd', refused],
    ['javascript:alert(1)', refused],
    ['JavaScript:alert(1)', refused],
    ['vscode+insiders:open', refused],
    ['C:\\Users\\me', refused],
    ['report.txt', refused],
    ['./relative/path', refused],
    ['~user/file', refused],
    ['~', refused],
    ['', refused],
  ];
  for (const [target, want] of cases) {
    it(`classifies ${JSON.stringify(target)}`, () => expect(classifyLinkTarget(target)).toEqual(want));
  }
});

describe('openers inside the desktop', () => {
  it('sends web URLs to the system opener in normalised form', async () => {
    const bridge = fakeBridge({ isDesktopShell: true, answer: () => null });
    installBridge(bridge);
    await openExternalUrl('https://Example.com');
    expect(bridge.sent).toEqual([{ command: 'plugin:opener|open_url', args: { url: 'https://example.com/' } }]);
    expect(bridge.openedTabs).toEqual([]);
  });

  it('sends absolute and home paths to open_file_path', async () => {
    const bridge = fakeBridge({ isDesktopShell: true, answer: () => null });
    installBridge(bridge);
    await openLinkTarget('~/a.md');
    await openLinkTarget('/tmp/b.log');
    expect(bridge.sent).toEqual([
      { command: 'open_file_path', args: { input: { path: '~/a.md' } } },
      { command: 'open_file_path', args: { input: { path: '/tmp/b.log' } } },
    ]);
  });

  const refusals: Array<{ name: string; run: () => Promise<void>; message: string }> = [
    { name: 'a mail link', run: () => openLinkTarget('mailto:x@example.com'), message: LINK_TARGET_REFUSED },
    { name: 'a bare file name', run: () => openLinkTarget('notes.md'), message: LINK_TARGET_REFUSED },
    { name: 'a non-web URL given as URL', run: () => openExternalUrl('file:///etc/hosts'), message: URL_REFUSED },
    { name: 'a text that is no URL', run: () => openExternalUrl('not a url'), message: URL_REFUSED },
    { name: 'a relative path given as path', run: () => openLocalPath('docs/a.md'), message: LOCAL_PATH_REFUSED },
  ];
  for (const r of refusals) {
    it(`refuses ${r.name} without asking the desktop`, async () => {
      const bridge = fakeBridge({ isDesktopShell: true, answer: () => null });
      installBridge(bridge);
      await expect(r.run()).rejects.toThrow(r.message);
      expect(bridge.sent).toEqual([]);
    });
  }
});

describe('openers in the browser preview', () => {
  it('opens web URLs in a new tab', async () => {
    const bridge = fakeBridge({ isDesktopShell: false });
    installBridge(bridge);
    await openLinkTarget('https://example.com/x');
    expect(bridge.openedTabs).toEqual(['https://example.com/x']);
    expect(bridge.sent).toEqual([]);
  });

  it('refuses local paths', async () => {
    installBridge(fakeBridge({ isDesktopShell: false }));
    await expect(openLinkTarget('/tmp/a')).rejects.toThrow(LOCAL_PATH_NEEDS_DESKTOP);
  });

  it('uses a transport that was passed explicitly instead of a tab', async () => {
    installBridge(fakeBridge({ isDesktopShell: false }));
    const calls: string[] = [];
    const explicit: CommandTransport = {
      invoke: async (command) => {
        calls.push(command);
        return null;
      },
    };
    await openExternalUrl('https://example.com/', explicit);
    await openLocalPath('/tmp/a', explicit);
    expect(calls).toEqual(['plugin:opener|open_url', 'open_file_path']);
  });
});

it('in remote mode links still open on this machine', async () => {
  const calls: string[] = [];
  const base: CommandTransport = {
    invoke: async (command) => {
      calls.push(command);
      return null;
    },
  };
  installBridge(fakeBridge({ isDesktopShell: true }));
  const remote = createRemoteTransport({ baseUrl: 'http://127.0.0.1:1', sshHost: 'h', remotePath: '/p' }, base);
  await openLinkTarget('https://example.com/', remote);
  await openLinkTarget('~/a.md', remote);
  expect(calls).toEqual(['plugin:opener|open_url', 'open_file_path']);
});
