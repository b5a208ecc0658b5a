// GUI tests of the page at the sizes people use, in the real window: the columns a task's shell gets
// at 1440x900 and 1024x700 (read with `stty size` inside it), its text through a theme switch, the
// terminal's own find bar, Ctrl-click in the list, Open Diff selecting its tab, edits kept and
// retried on a store that refuses them, and remote mode through a tunnel stand-in to a real task
// server. With --shots <dir> it saves screenshots of the list, the detail with two terminals, a dialog
// and remote mode (this WebKitGTK's driver crashes the window or never answers on some screenshots, so
// the other tests take none).
import { execFile, spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { freePort, sleep } from './webdriver.mjs';

const run = promisify(execFile);
const here = dirname(new URL(import.meta.url).pathname);
const CONTROL = '\uE009';
const ENTER = '\uE007';

// Clicks the enabled button that reads `text`; answers whether there was one.
const clickText = (text) =>
  `const found = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === ${JSON.stringify(text)} && !e.disabled);
   if (found) found.click();
   return !!found;`;

export function pageTests({ binary, sandbox, openWindow, pageInvoke, shots }) {
  const tests = [];
  const test = (name, body) => tests.push({ name, body });

  const save = async (session, name) => {
    if (!shots) return;
    mkdirSync(shots, { recursive: true });
    await session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
    // WebKit's automation sometimes never answers a screenshot although the window goes on painting
    // (seen with two terminals open); the run goes on without that picture.
    const shot = await Promise.race([session.screenshot(), sleep(20000).then(() => null)]);
    if (shot === null) console.log(`  (no screenshot ${name}: the driver did not answer)`);
    else writeFileSync(join(shots, `${name}.png`), Buffer.from(shot, 'base64'));
  };

  // The project's folder: one level inside the sandbox, so worktrees made beside it stay inside too.
  const projectFolder = (box) => {
    const folder = join(box.root, 'boatyard');
    mkdirSync(folder, { recursive: true });
    return folder;
  };

  // A project on a folder of the sandbox with tasks, the first one open in the detail.
  async function taskInDetail(session, box, titles = ['Caulk the hull']) {
    await pageInvoke(session, 'create_project', { input: { name: 'Boatyard', workingDirectory: projectFolder(box), displayIdPrefix: 'BY' } });
    for (const title of titles) await pageInvoke(session, 'create_todo', { input: { projectId: 1, title } });
    await session.waitFor('the task rows', `return [...document.querySelectorAll('.task-row-title')].some((e) => e.textContent === ${JSON.stringify(titles.at(-1))})`);
    await session.execute(
      `[...document.querySelectorAll('.task-row-title')].find((e) => e.textContent === ${JSON.stringify(titles[0])}).closest('button').click();`,
    );
    await session.waitFor('the detail pane', 'return !!document.querySelector(\'button[aria-label="Terminal"]\')');
    await session.execute(
      `const toggle = document.querySelector('button[aria-label="Terminal"]');
       if (toggle.getAttribute('aria-pressed') !== 'true') toggle.click();`,
    );
  }

  // Opens a shell in the detail and answers its terminal id once it takes input.
  async function newShell(session) {
    const before = await session.execute('return [...document.querySelectorAll(".terminal-surface[data-pty-id]")].map((s) => s.dataset.ptyId)');
    await session.waitFor('the new-terminal button', 'const b = document.querySelector("button.new-terminal"); return !!b && !b.disabled;');
    await session.click(await session.find('button.new-terminal'));
    return session.waitFor(
      'the new terminal',
      `const shown = [...document.querySelectorAll('.execution-pane:not([hidden]) .terminal-surface[data-pty-id]')].find((s) => !arguments[0].includes(s.dataset.ptyId));
       return shown && shown.querySelector('textarea') ? Number(shown.dataset.ptyId) : 0;`,
      [before],
    );
  }

  const output = async (session, ptyId) => Buffer.from((await pageInvoke(session, 'pty_scrollback', { id: ptyId })).data, 'base64').toString('utf8');

  // What `stty size` says inside the terminal: rows and columns, asked until they stop changing.
  async function sttySize(session, ptyId) {
    let last = null;
    for (let attempt = 0; attempt < 10; attempt++) {
      const mark = `m${attempt}${Date.now() % 1000}`;
      await session.type(await session.find(`.terminal-surface[data-pty-id="${ptyId}"] > .xterm:last-child textarea`), `echo ${mark}:$(stty size)${ENTER}`);
      let size = null;
      for (const until = Date.now() + 10000; size === null && Date.now() < until; ) {
        const found = new RegExp(`${mark}:(\\d+) (\\d+)`).exec(await output(session, ptyId));
        if (found) size = { rows: Number(found[1]), cols: Number(found[2]) };
        else await sleep(100);
      }
      if (size === null) throw new Error(`stty did not answer: ${JSON.stringify((await output(session, ptyId)).slice(-300))}`);
      if (last && last.cols === size.cols && last.rows === size.rows) return size;
      last = size;
      await sleep(500);
    }
    return last;
  }

  async function resizeWindow(session, width, height) {
    await session.setWindowSize(width, height);
    await session.waitFor(`a window of ${width} px`, `return Math.abs(window.innerWidth - arguments[0]) < 4`, [width], 10000);
    await sleep(300);
  }

  // The emulator's rows in the DOM: this WebKitGTK's driver cannot take a screenshot of a page whose
  // WebGL terminal was rebuilt (the UI process crashes), so these tests ask the page for the
  // emulator's default renderer before the first terminal is made.
  const useDomRenderer = (session) =>
    session.execute(`const original = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) { return kind === 'webgl2' ? null : original.call(this, kind, ...rest); };`);

  // The text the terminal shows: the rows of its emulator that lie inside its surface.
  const shownText = (session, ptyId) =>
    session.execute(
      `const surface = document.querySelector('.terminal-surface[data-pty-id="' + arguments[0] + '"]');
       const box = surface.getBoundingClientRect();
       return [...surface.querySelectorAll('.xterm-rows > div')]
         .filter((row) => { const r = row.getBoundingClientRect(); return r.height > 0 && r.top >= box.top - 1 && r.bottom <= box.bottom + 1 && r.left < box.right; })
         .map((row) => row.textContent).join('\\n');`,
      [ptyId],
    );

  const keyChord = (session, ...keys) =>
    session.performActions([
      { type: 'key', id: 'keyboard', actions: [...keys.map((value) => ({ type: 'keyDown', value })), ...[...keys].reverse().map((value) => ({ type: 'keyUp', value }))] },
    ]);

  test('a store that refuses title, description and tag updates: the window shows its words and keeps the edits; a retry once it accepts them saves them', async () => {
    const box = sandbox();
    const db = join(box.dataDir, 'kestrovan.sqlite3');
    const sql = async (text) => (await run('sqlite3', [db, text])).stdout.trim();
    const refusals = {
      title: 'titles are frozen in this yard',
      description: 'descriptions are frozen in this yard',
      tags: 'tags are frozen in this yard',
    };
    try {
      let session = await openWindow(box);
      try {
        await pageInvoke(session, 'create_project', { input: { name: 'Boatyard', workingDirectory: projectFolder(box), displayIdPrefix: 'BY' } });
        await pageInvoke(session, 'create_todo', { input: { projectId: 1, title: 'Caulk the hull' } });
      } finally {
        await session.close();
      }
      await sql(`
        CREATE TRIGGER gui_refuse_title BEFORE UPDATE OF title ON todos BEGIN SELECT RAISE(ABORT, '${refusals.title}'); END;
        CREATE TRIGGER gui_refuse_description BEFORE UPDATE OF description_markdown ON todos BEGIN SELECT RAISE(ABORT, '${refusals.description}'); END;
        CREATE TRIGGER gui_refuse_tags BEFORE INSERT ON todo_tags BEGIN SELECT RAISE(ABORT, '${refusals.tags}'); END;`);

      session = await openWindow(box);
      try {
        await session.waitFor('the task row', `return [...document.querySelectorAll('.task-row-title')].some((e) => e.textContent === 'Caulk the hull')`);
        await session.execute(`[...document.querySelectorAll('.task-row-title')].find((e) => e.textContent === 'Caulk the hull').closest('button').click();`);
        const toastSays = (title, body) =>
          session.waitFor(
            `the toast "${title}"`,
            `return [...document.querySelectorAll('.toast[data-kind="error"]')].some((t) => t.querySelector('strong')?.textContent === arguments[0] && (t.querySelector('p')?.textContent ?? '').includes(arguments[1]))`,
            [title, body],
          );

        const titleField = 'input[aria-label="Selected task title"]';
        await session.waitFor('the title field', `return document.querySelector(arguments[0])?.value === 'Caulk the hull'`, [titleField]);
        await session.type(await session.find(titleField), ` again${ENTER}`);
        await toastSays('Title not saved', refusals.title);
        await session.waitFor('the title\'s unsaved mark', `return !!document.querySelector('.detail-title-row .unsaved-retry')`);

        const description = '[contenteditable][aria-label="Description Markdown"]';
        await session.waitFor('the description editor', `return !!document.querySelector(arguments[0])`, [description]);
        await session.type(await session.find(description), 'Keep the rudder dry');
        await toastSays('Description not saved', refusals.description);
        const descriptionRetry = '.markdown-toolbar[aria-label="Description Markdown toolbar"] .unsaved-retry';
        await session.waitFor('the description\'s unsaved mark', `return !!document.querySelector(arguments[0])`, [descriptionRetry]);

        const tagField = 'input[aria-label="Add tag"]';
        await session.execute(`document.querySelector('button[aria-label="Show details"]')?.click();`);
        await session.waitFor('the tag field', `return !!document.querySelector(arguments[0])`, [tagField]);
        await session.type(await session.find(tagField), `hull${ENTER}`);
        await toastSays('Tags not saved', refusals.tags);

        const before = await sql(`SELECT title || '|' || description_markdown || '|' || (SELECT count(*) FROM todo_tags WHERE todo_id = 1) FROM todos WHERE id = 1`);
        if (before !== 'Caulk the hull||0') throw new Error(`the store changed: ${before}`);

        // The store accepts again (the window hears the file change and reads it again, still the
        // old texts); the edits are still in the window, and the retries save them.
        await session.execute(`
          window.__guiEvents = [];
          const deliver = window.__kestrovanDeliver;
          window.__kestrovanDeliver = (event, payload) => { window.__guiEvents.push({ event, payload }); deliver(event, payload); };`);
        await sql('DROP TRIGGER gui_refuse_title; DROP TRIGGER gui_refuse_description; DROP TRIGGER gui_refuse_tags;');
        await session.waitFor('the database change event', 'return window.__guiEvents.some((e) => e.event === "todos:changed")');
        await sleep(1500);
        const shown = await session.execute(
          `return { title: document.querySelector(arguments[0]).value, description: document.querySelector(arguments[1]).textContent, tag: document.querySelector(arguments[2]).value };`,
          [titleField, description, tagField],
        );
        if (shown.title !== 'Caulk the hull again' || !shown.description.includes('Keep the rudder dry') || shown.tag !== 'hull') {
          throw new Error(`the window lost an edit: ${JSON.stringify(shown)}`);
        }
        // The tag first: at this width the details are a pop-over that a click elsewhere closes.
        await session.type(await session.find(tagField), ENTER);
        await session.click(await session.find('.detail-title-row .unsaved-retry'));
        await session.click(await session.find(descriptionRetry));
        let stored = '';
        for (const until = Date.now() + 20000; Date.now() < until; await sleep(200)) {
          stored = await sql(`SELECT title || '|' || description_markdown || '|' || (SELECT group_concat(name) FROM todo_tags WHERE todo_id = 1) FROM todos WHERE id = 1`);
          if (stored === 'Caulk the hull again|Keep the rudder dry|hull') break;
        }
        if (stored !== 'Caulk the hull again|Keep the rudder dry|hull') throw new Error(`not saved after the retries: ${stored}`);
        await session.waitFor('the unsaved marks gone', `return document.querySelectorAll('.unsaved-retry').length === 0`);
      } finally {
        await session.close();
      }
    } finally {
      box.cleanup();
    }
  });

  test('a task shell gets 80 columns at 1440x900 and 60 at 1024x700, and keeps its text through a theme switch', async () => {
    const box = sandbox();
    try {
      const session = await openWindow(box);
      try {
        await resizeWindow(session, 1440, 900);
        await useDomRenderer(session);
        await taskInDetail(session, box);
        const ptyId = await newShell(session);
        // The text through a theme switch: the rebuilt emulator shows the same lines in its surface.
        await session.type(await session.find(`.terminal-surface[data-pty-id="${ptyId}"] > .xterm:last-child textarea`), `seq 101 140${ENTER}`);
        const lines = (text) => text.split('\n').map((line) => line.trim()).filter((line) => /^1[0-4]\d$/.test(line));
        let before = '';
        for (const until = Date.now() + 15000; lines(before).length < 40 && Date.now() < until; await sleep(100)) before = await shownText(session, ptyId);
        const theme = await session.execute(`return document.querySelector('.terminal-view').dataset.terminalTheme`);
        await session.click(await session.find('button[aria-label^="Switch to Wood"]'));
        await session.waitFor('the other theme', `return document.querySelector('.terminal-view').dataset.terminalTheme !== arguments[0]`, [theme]);
        await sleep(1500);
        const after = await shownText(session, ptyId);
        console.log(`  numbers shown: ${lines(before).length} before the theme switch, ${lines(after).length} after`);
        if (lines(before).length < 10 || lines(after).length < lines(before).length) throw new Error(`the terminal lost its text: ${JSON.stringify(after.slice(-300))}`);
        await session.click(await session.find('button[aria-label^="Switch to Wood"]'));

        const wide = await sttySize(session, ptyId);
        console.log(`  1440x900: stty size ${wide.rows} ${wide.cols}`);
        if (wide.cols < 80) throw new Error(`${wide.cols} columns at 1440x900`);

        await newShell(session);
        await save(session, 'detail-two-terminals-1440x900');
        await resizeWindow(session, 1024, 700);
        await session.execute(`[...document.querySelectorAll('.execution-tab [role="tab"]')].find((t) => t.closest('.execution-tab').dataset.tabKey === 'terminal-' + arguments[0]).click()`, [ptyId]);
        const narrow = await sttySize(session, ptyId);
        console.log(`  1024x700: stty size ${narrow.rows} ${narrow.cols}`);
        if (narrow.cols < 60) throw new Error(`${narrow.cols} columns at 1024x700`);
        await save(session, 'detail-two-terminals-1024x700');
        await session.execute('document.querySelector(\'button[aria-label="New project"]\').click()');
        await session.waitFor('the new-project dialog', 'return !!document.querySelector(\'[role="dialog"]\')');
        await save(session, 'dialog-new-project-1024x700');
      } finally {
        await session.close();
      }
    } finally {
      box.cleanup();
    }
  });

  test('Ctrl+F in a terminal opens its find bar alone; Ctrl-click takes a task out of the selection', async () => {
    const box = sandbox();
    try {
      const session = await openWindow(box);
      try {
        await resizeWindow(session, 1440, 900);
        await taskInDetail(session, box, ['Scrape the keel', 'Varnish the mast', 'Coil the ropes']);
        const ptyId = await newShell(session);
        await session.click(await session.find(`.terminal-surface[data-pty-id="${ptyId}"]`));
        await keyChord(session, CONTROL, 'f');
        await session.waitFor('the terminal find bar', 'return !!document.querySelector(".terminal-find")');
        await sleep(300);
        const bars = await session.execute('return [document.querySelectorAll(".terminal-find").length, document.querySelectorAll(".find-bar").length]');
        if (bars[0] !== 1 || bars[1] !== 0) throw new Error(`find bars open: terminal ${bars[0]}, page ${bars[1]}`);
        await keyChord(session, '\uE00C');
        await session.waitFor('the find bar closed', 'return !document.querySelector(".terminal-find")');
        await save(session, 'list-1440x900');

        const row = async (title) =>
          session.find(`.task-row-button[aria-label$=${JSON.stringify(`: ${title}`)}]`);
        const ctrlClick = async (element) =>
          session.performActions([
            { type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: CONTROL }, { type: 'pause', duration: 0 }, { type: 'pause', duration: 0 }, { type: 'keyUp', value: CONTROL }] },
            {
              type: 'pointer',
              id: 'mouse',
              parameters: { pointerType: 'mouse' },
              actions: [{ type: 'pointerMove', origin: { 'element-6066-11e4-a52e-4f735466cecf': element }, x: 0, y: 0 }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }, { type: 'pause', duration: 0 }],
            },
          ]);
        const pressed = () => session.execute('return [...document.querySelectorAll(".task-row-button[aria-pressed=true]")].map((b) => b.getAttribute("aria-label"))');
        await ctrlClick(await row('Varnish the mast'));
        await session.waitFor('two selected', 'return document.querySelectorAll(".task-row-button[aria-pressed=true]").length === 2');
        await ctrlClick(await row('Varnish the mast'));
        await session.waitFor('one selected', 'return document.querySelectorAll(".task-row-button[aria-pressed=true]").length === 1');
        const left = await pressed();
        if (left.length !== 1 || !left[0].endsWith('Scrape the keel')) throw new Error(`selected after the toggle: ${JSON.stringify(left)}`);
      } finally {
        await session.close();
      }
    } finally {
      box.cleanup();
    }
  });

  test('Open Diff opens its terminal and selects its tab', async () => {
    const box = sandbox();
    try {
      const folder = projectFolder(box);
      const git = (...args) => run('git', args, { cwd: folder, env: { ...box.env, GIT_AUTHOR_NAME: 't', GIT_AUTHOR_EMAIL: 't@e', GIT_COMMITTER_NAME: 't', GIT_COMMITTER_EMAIL: 't@e' } });
      await git('init', '-q', '-b', 'main');
      writeFileSync(join(folder, 'hull.txt'), 'oak\n');
      await git('add', '.');
      await git('commit', '-q', '-m', 'hull');
      const session = await openWindow(box);
      try {
        await taskInDetail(session, box);
        await pageInvoke(session, 'enable_todo_worktree', { input: { todoId: 1, worktreeName: 'caulk' } });
        // The worktree's buttons come with the snapshot that follows the invoke, in the bar or
        // folded into its menu, which may already be there before they are: looked for until found.
        await session.waitFor(
          'the Open Diff button',
          `const found = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'Open Diff' && !e.disabled);
           if (found) {
             found.click();
             return true;
           }
           const more = document.querySelector('button[aria-label="More execution actions"]');
           if (more && more.getAttribute('aria-expanded') !== 'true') more.click();
           return false;`,
        );
        const selected = await session.waitFor(
          'the diff terminal selected',
          `const tab = document.querySelector('.execution-tab[data-selected="true"]');
           return tab && tab.dataset.tabKey !== 'artifacts' && tab.dataset.tabKey !== 'pending-terminal' ? tab.textContent : '';`,
        );
        console.log(`  selected tab: ${selected}`);
      } finally {
        await session.close();
      }
    } finally {
      box.cleanup();
    }
  });

  test('remote mode: a failed tunnel keeps the dialog open; a dead tunnel turns the bar to Disconnected and Reconnect brings it back', async () => {
    const box = sandbox();
    const bin = join(box.root, 'bin');
    const tunnels = join(box.root, 'tunnels');
    mkdirSync(bin, { recursive: true });
    mkdirSync(tunnels, { recursive: true });
    copyFileSync(join(here, 'fake_ssh.mjs'), join(bin, 'ssh'));
    box.env.PATH = `${bin}:${box.env.PATH}`;
    box.env.FAKE_SSH_PID_DIR = tunnels;
    // The stand-ins the app started, by the ids they wrote down.
    const tunnelIds = () => readdirSync(tunnels).map(Number).filter((pid) => pid > 0);
    // Each id is used once: its file goes with it, so a number the system hands out again is never hit.
    const endTunnels = () => {
      for (const pid of tunnelIds()) {
        rmSync(join(tunnels, String(pid)), { force: true });
        try {
          process.kill(pid);
        } catch {
          // already gone
        }
      }
    };
    const serverPort = await freePort();
    const server = spawn(join(dirname(binary), 'plovendale_server'), ['--port', String(serverPort), '--data-dir', join(box.root, 'server')], {
      env: box.env,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let serverSaid = '';
    server.stdout.on('data', (chunk) => (serverSaid += chunk));
    try {
      for (const until = Date.now() + 20000; !serverSaid.includes('listening'); ) {
        if (Date.now() > until) throw new Error(`the task server did not start: ${serverSaid}`);
        await sleep(100);
      }
      // The remote machine's own project and task, made as a desktop would make them there.
      const serverCommand = async (command, args) => {
        const answer = await (await fetch(`http://127.0.0.1:${serverPort}/command`, { method: 'POST', body: JSON.stringify({ command, args }) })).json();
        if (!answer.ok) throw new Error(`${command}: ${answer.error}`);
      };
      await serverCommand('create_project', { input: { name: 'Harbour', workingDirectory: '/srv/boats', displayIdPrefix: 'HB' } });
      await serverCommand('create_todo', { input: { projectId: 1, title: 'Tar the deck' } });
      const session = await openWindow(box);
      try {
        await resizeWindow(session, 1440, 900);
        const connect = async (port) => {
          await session.execute('window.__kestrovanDeliver("remote:connect-requested", null)');
          await session.waitFor('the connect dialog', `return !!document.querySelector('[role="dialog"][aria-label="Connect to Plovendale server"]')`);
          const fill = async (label, value) => {
            const field = await session.find(`input[aria-label="${label}"]`);
            await session.execute('arguments[0].select()', [{ 'element-6066-11e4-a52e-4f735466cecf': field }]);
            await session.type(field, value);
          };
          await fill('SSH host', 'harbour');
          await fill('Server port', String(port));
          await fill('Remote project path', '/srv/boats');
          await session.execute(clickText('Connect'));
        };

        await connect(await freePort());
        const refused = await session.waitFor(
          'the dialog telling why',
          `const alert = document.querySelector('[role="dialog"] [role="alert"]'); return alert ? alert.textContent : '';`,
        );
        console.log(`  nothing behind the tunnel: ${refused}`);
        if (!refused.startsWith('the task server on harbour does not answer')) throw new Error(`the dialog says: ${refused}`);
        if (await session.execute('return localStorage.getItem("plovendale.remoteServers")')) throw new Error('the failed server was remembered');
        await save(session, 'remote-dialog-failed-1440x900');
        await session.execute(clickText('Cancel'));

        await connect(serverPort);
        await session.waitFor('the connection bar', `return (document.querySelector('.remote-bar')?.textContent ?? '').includes('Connected to harbour')`);
        // The server's task, and what it cannot do there.
        await session.waitFor('the remote task', `return [...document.querySelectorAll('.task-row-title')].some((e) => e.textContent === 'Tar the deck')`);
        await session.execute(`[...document.querySelectorAll('.task-row-title')].find((e) => e.textContent === 'Tar the deck').closest('button').click()`);
        const newTerminal = await session.waitFor('New Terminal', `const b = document.querySelector('button.new-terminal'); return b ? [b.disabled, b.title] : null`);
        console.log(`  New Terminal in remote mode: ${newTerminal[0] ? 'disabled' : 'enabled'}, "${newTerminal[1]}"`);
        if (!newTerminal[0]) throw new Error('New Terminal stays enabled in remote mode');
        await save(session, 'remote-connected-1440x900');

        // The tunnel dies: the next check finds nobody at its end.
        if (tunnelIds().length === 0) throw new Error('no tunnel process');
        endTunnels();
        const said = await session.waitFor(
          'the bar turning to Disconnected',
          `const bar = document.querySelector('.remote-bar'); return bar && bar.textContent.includes('Disconnected') ? bar.textContent : '';`,
          [],
          20000,
        );
        console.log(`  after the tunnel died: ${said}`);
        await session.execute(clickText('Reconnect'));
        await session.waitFor('connected again', `return (document.querySelector('.remote-bar')?.textContent ?? '').includes('Connected to harbour')`, [], 20000);

        // The server goes, the tunnel stays: the server does not answer.
        server.kill();
        const gone = await session.waitFor(
          'the bar naming the server',
          `const bar = document.querySelector('.remote-bar'); return bar && bar.textContent.includes('does not answer') ? bar.textContent : '';`,
          [],
          20000,
        );
        console.log(`  after the server went: ${gone}`);
      } finally {
        await session.close();
      }
    } finally {
      server.kill();
      endTunnels();
      box.cleanup();
    }
  });

  return tests;
}
