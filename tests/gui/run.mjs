// GUI tests of the real desktop executable, driven through WebKitWebDriver under Xvfb.
// Usage: node tests/gui/run.mjs <path to kestrovan_tasks> [--screenshot <png>] [--shots <dir>] [--only <text>]
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, readFileSync, renameSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import { createConnection } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { pageTests } from './page_tests.mjs';
import { sleep, startSession } from './webdriver.mjs';

const run = promisify(execFile);
const [binary, ...rest] = process.argv.slice(2);
if (!binary) {
  console.error('usage: run.mjs <kestrovan_tasks> [--screenshot <png>]');
  process.exit(2);
}
const option = (name) => {
  const at = rest.indexOf(name);
  return at >= 0 ? rest[at + 1] ?? null : null;
};
const screenshotAt = option('--screenshot');
const shotsDir = option('--shots');
const here = dirname(fileURLToPath(import.meta.url));

// A private data folder (and WebKit's own folders) per test; `gtk` holds lines of GTK's own
// settings file, as a desktop would write them.
function sandbox({ gtk = [] } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'kestrovan-gui-'));
  const env = {
    ...process.env,
    // The shells a test opens read no start-up files of the machine's own account: those may
    // stall them, and closing a shell while they run may leave their state behind.
    HOME: root,
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_CACHE_HOME: join(root, 'cache'),
    // GTK's own leaks are not this program's; the sanitizer build would stop at exit otherwise.
    ASAN_OPTIONS: 'detect_leaks=0',
    // No shader cache: WebKit's helpers would still be writing it while the folder is removed.
    MESA_SHADER_CACHE_DISABLE: 'true',
  };
  delete env.KESTROVAN_DB;
  delete env.KESTROVAN_DATA_DIR;
  const dataDir = join(root, 'data', 'com.drelmonte.kestrovantasks');
  if (gtk.length > 0) {
    mkdirSync(join(root, 'config', 'gtk-3.0'), { recursive: true });
    writeFileSync(join(root, 'config', 'gtk-3.0', 'settings.ini'), `[Settings]\n${gtk.join('\n')}\n`);
  }
  // WebKit's helper processes may still be writing their caches for a moment after the window closed.
  const cleanup = () => {
    try {
      rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    } catch (error) {
      console.log(`  (left ${root}: ${error.message})`);
    }
  };
  return { root, env, dataDir, cleanup };
}

async function cli(box, ...args) {
  const { stdout } = await run(binary, args, { env: box.env });
  return stdout;
}

// A command sent the way the page sends it, from the page itself.
async function pageInvoke(session, command, args) {
  const answer = await session.executeAsync(
    `const [command, args, done] = arguments;
     fetch('ipc://localhost/' + encodeURIComponent(command), {
       method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args),
     }).then(async (r) => done({ status: r.status, text: await r.text() }), (e) => done({ status: 0, text: String(e) }));`,
    [command, args],
  );
  if (answer.status !== 200) throw new Error(`${command} answered ${answer.status}: ${answer.text}`);
  return answer.text === '' ? null : JSON.parse(answer.text);
}

const bodyHas = (text) => [`return document.body && document.body.innerText.includes(arguments[0]);`, [text]];

async function openWindow(box) {
  const session = await startSession({ binary, env: box.env });
  session.box = box;
  await session.waitFor('the page in the shell', 'return !!window.__KESTROVAN_SHELL__ && document.readyState === "complete" && document.querySelector("#root").childElementCount > 0');
  return session;
}

// Real X input, as a person types and clicks.
async function xdotool(...args) {
  const { stdout } = await run('xdotool', args.map(String));
  return stdout.trim();
}

const alive = (pid) => existsSync(`/proc/${pid}`) && !readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]?.startsWith('Z');

async function waitUntil(what, check, ms = 20000) {
  const until = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// A native pop-up from the page's own bridge call; resolves with the shell's answer (status -1
// when the call itself failed).
function popupFromPage(session, args) {
  const answer = session.executeAsync(
    `const [args, done] = arguments;
     fetch('ipc://localhost/' + encodeURIComponent('plugin:menu|popup'), {
       method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args),
     }).then(async (r) => done({ status: r.status, text: await r.text() }), (e) => done({ status: 0, text: String(e) }));`,
    [args],
  );
  return answer.catch((error) => ({ status: -1, text: error.message }));
}

// The X windows the program shows (its pop-up menus among them), by its process id.
async function shownWindows(pid) {
  const found = await xdotool('search', '--onlyvisible', '--pid', pid).catch(() => '');
  return found.split('\n').filter(Boolean);
}

async function windowGeometry(id) {
  const out = await xdotool('getwindowgeometry', '--shell', id);
  const values = Object.fromEntries(out.split('\n').map((line) => line.split('=')));
  return { x: Number(values.X), y: Number(values.Y), width: Number(values.WIDTH), height: Number(values.HEIGHT) };
}

// Waits for a pop-up of the program to show, then the X window it is in (GTK also maps a tiny
// helper window off the screen with it).
async function openedMenu(pid, before) {
  return waitUntil('the native menu', async () => {
    for (const id of (await shownWindows(pid)).filter((id) => !before.includes(id))) {
      const at = await windowGeometry(id);
      if (at.x >= 0 && at.y >= 0 && at.width > 20 && at.height > 20) return id;
    }
    return null;
  });
}

// The labels of the title bar's buttons on each side, as the page drew them.
const titleBarButtons = `
  const side = (name) => [...document.querySelectorAll('.top-bar .title-bar-side.' + name + ' button')].map((b) => b.getAttribute('aria-label'));
  return { start: side('start'), end: side('end') };`;

const tests = [];
const test = (name, body) => tests.push({ name, body });

test('the main window shows the store\'s projects and tasks', async () => {
  const box = sandbox();
  try {
    let session = await openWindow(box);
    await pageInvoke(session, 'create_project', {
      input: { name: 'Harbour Lights', workingDirectory: box.root, displayIdPrefix: 'HL' },
    });
    await session.close();
    await cli(box, 'create', 'Paint the lighthouse', '--project', '1');
    await cli(box, 'create', 'Order lamp oil', '--project', '1');

    session = await openWindow(box);
    try {
      await session.waitFor('the project name', ...bodyHas('Harbour Lights'));
      await session.waitFor('the first task', ...bodyHas('Paint the lighthouse'));
      await session.waitFor('the second task', ...bodyHas('Order lamp oil'));
      if (screenshotAt) {
        // The DOM can hold the tasks a frame before the screen shows them: wait for two painted frames.
        await session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
        writeFileSync(screenshotAt, Buffer.from(await session.screenshot(), 'base64'));
      }
    } finally {
      await session.close();
    }
  } finally {
    box.cleanup();
  }
});

test('a large store reaches the window packed, and the window shows it and its changes', async () => {
  const box = sandbox();
  try {
    await (await openWindow(box)).close();
    // Descriptions that do not pack well, so that even the packed answer is large.
    const count = 400;
    await run('sqlite3', [join(box.dataDir, 'kestrovan.sqlite3'), `
      INSERT INTO projects (name, working_directory, display_id_prefix, actions_directory, created_at, updated_at, last_used_at)
        VALUES ('Warehouse', '/tmp', 'WH', 'actions', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z');
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
      INSERT INTO todos (project_id, seq, display_id, title, description_markdown, state, created_at, updated_at, position)
        SELECT 1, i, 'WH-' || i, 'Crate ' || i || ' of ${count}', hex(randomblob(256)), 'To Do', '2026-01-01T00:00:00Z',
          '2026-01-01T00:00:00Z', i FROM n;`]);
    const session = await openWindow(box);
    try {
      await session.waitFor('a task row of the large store', ...bodyHas(`of ${count}`));
      // The same command asked with and without the page's offer to unpack.
      const answers = await session.executeAsync(
        `const done = arguments[0];
         const ask = async (headers) => {
           const r = await fetch('ipc://localhost/app_snapshot', { method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body: '{}' });
           const type = r.headers.get('Content-Type');
           const text = type === 'application/gzip'
             ? await new Response(r.body.pipeThrough(new DecompressionStream('gzip'))).text()
             : await r.text();
           return { type, todos: JSON.parse(text).todos.length };
         };
         Promise.all([ask({ 'X-Kestrovan-Accept': 'gzip' }), ask({})]).then(done, (e) => done(String(e)));`,
      );
      const seen = Array.isArray(answers) ? answers.map((a) => `${a.type} ${a.todos}`).join(', ') : '';
      if (seen !== `application/gzip ${count}, application/json ${count}`) {
        throw new Error(`snapshot answers: ${JSON.stringify(answers)}`);
      }
      // Changes made elsewhere reach the window as the store's whole answer again, which the page
      // reads as a patch over the one before: each row must show its own task's state.
      const states = `return [3, 7, 9].map((id) => document.querySelector('.task-row[data-todo-id="' + id + '"] .state-badge')?.textContent.trim().toLowerCase()).join(',');`;
      for (const [todo, state, expected] of [['3', 'Doing', 'doing,to do,to do'], ['7', 'Doing', 'doing,doing,to do'], ['3', 'To Do', 'to do,doing,to do']]) {
        await cli(box, 'state', state, '--todo', todo);
        await session.waitFor(`the rows' states ${expected}`, `return (() => { ${states} })() === arguments[0];`, [expected]);
      }
    } finally {
      await session.close();
    }
  } finally {
    box.cleanup();
  }
});

test('a task created in the window is in the database, and a command-line state change reaches the window', async () => {
  const box = sandbox();
  try {
    // The project is made as soon as the document has loaded, while the page is still starting:
    // the change must reach the window all the same.
    const session = await startSession({ binary, env: box.env });
    session.box = box;
    try {
      await pageInvoke(session, 'create_project', {
        input: { name: 'Workshop', workingDirectory: box.root, displayIdPrefix: 'WS' },
      });
      await session.waitFor('the new project', ...bodyHas('Workshop'));

      // Through the page's own dialog when it has one, else through the page's command.
      let viaDialog = false;
      try {
        await session.waitFor('the New task button', 'const b = document.querySelector(\'button[aria-label="New task"]\'); return !!b && !b.disabled;', [], 10000);
        await session.click(await session.find('button[aria-label="New task"]'));
        await session.waitFor('the title field', 'return !!document.querySelector(\'input[aria-label="Task title"]\')', [], 10000);
        await session.type(await session.find('input[aria-label="Task title"]'), 'Sharpen the chisels');
        await session.click(await session.find('button[type="submit"][form="new-task-form"]'));
        viaDialog = true;
      } catch (error) {
        console.log(`  (no new-task dialog: ${error.message}; creating through the page's command)`);
        await pageInvoke(session, 'create_todo', { input: { projectId: 1, title: 'Sharpen the chisels' } });
      }
      let listed = '';
      for (let i = 0; i < 100 && !listed.includes('Sharpen the chisels'); i++) {
        await sleep(100);
        listed = await cli(box, 'list', '--project', '1');
      }
      if (!listed.includes('Sharpen the chisels')) throw new Error(`not in the database: ${listed}`);
      console.log(`  created ${viaDialog ? 'through the dialog' : 'through the page command'}`);
      await session.waitFor('the task row', ...bodyHas('Sharpen the chisels'));

      // Watch the page: it must stay the same document and hear the change.
      await session.execute(`
        window.__guiMarker = 'same document';
        window.__guiEvents = [];
        const deliver = window.__kestrovanDeliver;
        window.__kestrovanDeliver = (event, payload) => { window.__guiEvents.push({ event, payload }); deliver(event, payload); };`);
      await cli(box, 'state', 'Done', '--todo', '1');
      await session.waitFor(
        'the database change event',
        'return window.__guiEvents.some((e) => e.event === "todos:changed" && e.payload && e.payload.changeType === "database_file_changed")',
      );
      // The list leaves Done tasks out unless a filter asks for them, so the change shows as the
      // row showing Done or as the row leaving the list.
      await session.waitFor(
        'the row showing Done or leaving the list',
        `const title = [...document.querySelectorAll('*')].find((e) => e.childElementCount === 0 && e.textContent.trim() === 'Sharpen the chisels');
         const row = title && (title.closest('li, [role="row"], [role="option"], tr') || title.parentElement);
         return !row || /done/i.test(row.textContent);`,
      );
      const marker = await session.execute('return window.__guiMarker');
      if (marker !== 'same document') throw new Error('the window reloaded');
    } finally {
      await session.close();
    }
  } finally {
    box.cleanup();
  }
});

test('a page of another origin cannot invoke a command or take over the window', async () => {
  const box = sandbox();
  try {
    const session = await openWindow(box);
    try {
      // A sandboxed frame has an origin of its own ("null") inside the app's page.
      await session.execute(`
        const frame = document.createElement('iframe');
        frame.id = 'foreign'; frame.sandbox = 'allow-scripts'; frame.srcdoc = '<p>elsewhere</p>';
        document.body.appendChild(frame);`);
      await session.waitFor('the frame', 'return !!document.getElementById("foreign");');
      await sleep(300);
      await session.switchToFrame(await session.find('#foreign'));
      const foreign = await session.executeAsync(
        `const done = arguments[0];
         fetch('ipc://localhost/create_project', { method: 'POST', headers: { 'Content-Type': 'application/json' },
           body: JSON.stringify({ input: { name: 'Intruder', workingDirectory: '/tmp', displayIdPrefix: 'IN' } }) })
           .then(async (r) => done({ status: r.status, text: await r.text() }), (e) => done({ status: 0, text: String(e) }));`,
      );
      await session.switchToFrame(null);
      if (foreign.status === 200) throw new Error(`the foreign frame's call ran: ${foreign.text}`);
      const snapshot = await pageInvoke(session, 'app_snapshot', {});
      if (snapshot.projects.some((p) => p.name === 'Intruder')) throw new Error('the foreign call created a project');

      // Navigating the window elsewhere is refused; it stays on the app.
      await session.execute('window.location.href = "http://127.0.0.1:9/elsewhere"');
      await sleep(1500);
      const url = await session.url();
      if (!url.startsWith('kestrovan://localhost/')) throw new Error(`the window left the app: ${url}`);
    } finally {
      await session.close();
    }
  } finally {
    box.cleanup();
  }
});

test('a shell terminal opened in the task detail runs what is typed into it', async () => {
  const box = sandbox();
  try {
    const session = await openWindow(box);
    try {
      await pageInvoke(session, 'create_project', {
        input: { name: 'Boatyard', workingDirectory: box.root, displayIdPrefix: 'BY' },
      });
      await pageInvoke(session, 'create_todo', { input: { projectId: 1, title: 'Caulk the hull' } });
      await session.waitFor('the task row', ...bodyHas('Caulk the hull'));
      await session.execute(
        `const title = [...document.querySelectorAll('*')].find((e) => e.childElementCount === 0 && e.textContent.trim() === 'Caulk the hull');
         title.click();`,
      );
      // The terminal panel may start hidden; show it, then open a shell.
      await session.waitFor('the detail pane', 'return !!document.querySelector(\'button[aria-label="Terminal"]\')');
      await session.execute(
        `const toggle = document.querySelector('button[aria-label="Terminal"]');
         if (toggle.getAttribute('aria-pressed') !== 'true') toggle.click();`,
      );
      await session.waitFor('the new-terminal button', 'const b = document.querySelector("button.new-terminal"); return !!b && !b.disabled;');
      await session.click(await session.find('button.new-terminal'));
      const ptyId = await session
        .waitFor(
          'the terminal view',
          'const s = document.querySelector(".terminal-surface[data-pty-id]"); return s && s.querySelector("textarea") ? Number(s.dataset.ptyId) : 0;',
        )
        .catch(async (error) => {
          // Say what the panel shows instead (a start error, say), not only that it timed out.
          const panel = await session.execute('return document.querySelector(".execution-error")?.innerText ?? document.querySelector(".execution-tabs")?.innerText ?? "(no panel)"');
          throw new Error(`${error.message}; the panel shows: ${JSON.stringify(String(panel).slice(0, 400))}`);
        });
      // Typed keys go through the page's own input path (xterm's text area, then pty_write).
      await session.type(await session.find('.terminal-surface[data-pty-id] textarea'), 'echo gui-$((6*7))\uE007');
      // The DOM renderer shows it in the rows; a WebGL renderer draws on a canvas, so read what the
      // terminal printed as well.
      const screen = 'const rows = document.querySelector(".terminal-surface .xterm-rows"); return !!rows && rows.textContent.includes("gui-42");';
      let shown = null;
      let output = '';
      for (const until = Date.now() + 30000; shown === null && Date.now() < until; ) {
        if (await session.execute(screen)) shown = 'on the screen';
        const scrollback = await pageInvoke(session, 'pty_scrollback', { id: ptyId });
        output = Buffer.from(scrollback.data, 'base64').toString('utf8');
        if (shown === null && output.includes('gui-42')) shown = 'in the terminal output';
        if (shown === null) await sleep(100);
      }
      if (shown === null) throw new Error(`the shell did not answer: ${JSON.stringify(output.slice(-400))}`);
      console.log(`  the answer showed ${shown}`);
    } finally {
      await session.close();
    }
  } finally {
    box.cleanup();
  }
});

test('a native menu answers the item chosen by keyboard or by mouse, and null when dismissed', async () => {
  const box = sandbox();
  try {
    const session = await openWindow(box);
    try {
      const pid = await session.appPid();
      const items = [
        { kind: 'item', id: 'first', text: 'First' },
        { kind: 'separator' },
        { kind: 'item', id: 'second', text: 'Second' },
        { kind: 'item', id: 'third', text: 'Third', enabled: false },
      ];
      const expectAnswer = (what, answer, text) => {
        if (answer.status !== 200 || answer.text !== text) throw new Error(`${what}: ${JSON.stringify(answer)}`);
      };
      // The first Down selects the first item; the next passes the separator.
      let before = await shownWindows(pid);
      let answer = popupFromPage(session, { items, x: 200, y: 150 });
      await openedMenu(pid, before);
      await xdotool('key', '--delay', '100', 'Down', 'Down', 'Return');
      expectAnswer('by keyboard', await answer, '"second"');

      before = await shownWindows(pid);
      answer = popupFromPage(session, { items: [{ kind: 'item', id: 'only', text: 'The only item' }], x: 240, y: 180 });
      const menu = await openedMenu(pid, before);
      const at = await windowGeometry(menu);
      await sleep(200);
      await xdotool('mousemove', at.x + Math.floor(at.width / 2), at.y + Math.floor(at.height / 2), 'click', '1');
      expectAnswer('by mouse', await answer, '"only"');

      before = await shownWindows(pid);
      answer = popupFromPage(session, { items, x: 200, y: 150 });
      await openedMenu(pid, before);
      await xdotool('key', 'Escape');
      expectAnswer('dismissed', await answer, 'null');

      // GTK's default title-bar layout: the menu button at the start, all three controls at the end.
      const layout = await session.execute(titleBarButtons);
      const expected = { start: ['Application menu'], end: ['Minimize window', 'Toggle maximize window', 'Close window'] };
      if (JSON.stringify(layout) !== JSON.stringify(expected)) throw new Error(`title bar: ${JSON.stringify(layout)}`);
    } finally {
      await session.close();
    }
  } finally {
    box.cleanup();
  }
});

test('a task row\'s "Set status" chosen in its native menu reaches the store', async () => {
  const box = sandbox();
  try {
    const session = await openWindow(box);
    try {
      const pid = await session.appPid();
      await pageInvoke(session, 'create_project', { input: { name: 'Quarry', workingDirectory: box.root, displayIdPrefix: 'QU' } });
      await pageInvoke(session, 'create_todo', { input: { projectId: 1, title: 'Split the granite' } });
      await session.waitFor('the task row', ...bodyHas('Split the granite'));
      const row = await session.execute(
        `const title = [...document.querySelectorAll('*')].find((e) => e.childElementCount === 0 && e.textContent.trim() === 'Split the granite');
         const box = title.getBoundingClientRect();
         return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`,
      );
      const [main] = await shownWindows(pid);
      const origin = await windowGeometry(main);
      const before = await shownWindows(pid);
      await xdotool('mousemove', origin.x + row.x, origin.y + row.y, 'click', '3');
      await openedMenu(pid, before);
      // The row's menu: New subtask, New task above, New task below, Copy task link (no task link
      // on the clipboard, so no Paste), then Set status, whose fourth state is Blocked. The
      // keyboard passes over separators; Right opens the submenu on its first item.
      await sleep(200);
      await xdotool('key', '--delay', '100', 'Down', 'Down', 'Down', 'Down', 'Down', 'Right', 'Down', 'Down', 'Down', 'Return');
      await waitUntil('the state in the store', async () => {
        const snapshot = await pageInvoke(session, 'app_snapshot', {});
        return snapshot.todos.find((t) => t.title === 'Split the granite')?.state === 'Blocked';
      });
    } finally {
      await session.close();
    }
  } finally {
    box.cleanup();
  }
});

test('with the layout "menu:close" the title bar has the menu button on the left and only a close button on the right', async () => {
  const box = sandbox({ gtk: ['gtk-decoration-layout=menu:close'] });
  try {
    const session = await openWindow(box);
    try {
      const layout = await session.execute(titleBarButtons);
      if (JSON.stringify(layout) !== JSON.stringify({ start: ['Application menu'], end: ['Close window'] })) {
        throw new Error(`title bar: ${JSON.stringify(layout)}`);
      }
    } finally {
      await session.close();
    }
  } finally {
    box.cleanup();
  }
});

test('the menu button opens the application menu, Escape closes it, and its Quit (from F10) quits', async () => {
  const box = sandbox();
  try {
    const session = await openWindow(box);
    try {
      const pid = await session.appPid();
      const button = await session.execute(
        `const b = document.querySelector('button[aria-label="Application menu"]').getBoundingClientRect();
         return { x: Math.round(b.left + b.width / 2), y: Math.round(b.top + b.height / 2) };`,
      );
      const [main] = await shownWindows(pid);
      const origin = await windowGeometry(main);
      let before = await shownWindows(pid);
      await xdotool('mousemove', origin.x + button.x, origin.y + button.y, 'click', '1');
      const menu = await openedMenu(pid, before);
      await sleep(200);
      await xdotool('key', 'Escape');
      await waitUntil('the menu to close', async () => !(await shownWindows(pid)).includes(menu));
      if (!alive(pid)) throw new Error('the program ended when its menu closed');

      // F10 opens it with its first submenu selected: Right opens it, Down passes About to Quit.
      before = await shownWindows(pid);
      await xdotool('key', 'F10');
      await openedMenu(pid, before);
      await sleep(200);
      await xdotool('key', '--delay', '100', 'Right', 'Down', 'Return');
      await waitUntil('the program to end', () => !alive(pid));
    } finally {
      await session.close();
    }
  } finally {
    box.cleanup();
  }
});

test('SIGTERM quits the program as Quit does: the tunnel\'s ssh ends and its port is free again', async () => {
  const box = sandbox();
  try {
    const bin = join(box.root, 'bin');
    mkdirSync(bin);
    symlinkSync(join(here, '..', 'remote', 'fake_ssh.py'), join(bin, 'ssh'));
    box.env.PATH = `${bin}:${box.env.PATH}`;
    const session = await openWindow(box);
    try {
      const pid = await session.appPid();
      const tunnel = await pageInvoke(session, 'start_remote_tunnel', { input: { sshHost: 'gui-box', serverPort: 9 } });
      const { stdout } = await run('ps', ['-o', 'pid=,args=', '--ppid', String(pid)]);
      const ssh = stdout.split('\n').map((line) => line.trim().split(/\s+/)).find((words) => words.some((w) => w.endsWith('ssh')));
      if (!ssh) throw new Error(`no ssh among the program's children:\n${stdout}`);
      const sshPid = Number(ssh[0]);
      process.kill(pid, 'SIGTERM');
      await waitUntil('the program to end', () => !alive(pid));
      await waitUntil('the tunnel\'s ssh to end', () => !alive(sshPid));
      const refused = await new Promise((done) => {
        const socket = createConnection({ host: '127.0.0.1', port: tunnel.localPort });
        socket.once('connect', () => {
          socket.destroy();
          done(false);
        });
        socket.once('error', () => done(true));
      });
      if (!refused) throw new Error(`port ${tunnel.localPort} still answers`);
    } finally {
      await session.close();
    }
  } finally {
    box.cleanup();
  }
});

test('every window has the application icon and the class of its desktop entry', async () => {
  const box = sandbox();
  try {
    const session = await openWindow(box);
    try {
      const pid = await session.appPid();
      const open = (label, url) =>
        pageInvoke(session, 'plugin:webview|create_webview_window', {
          options: { label, url, title: label, width: 960, height: 620, decorations: false, transparent: true },
        });
      await open('task-1-gui', '/?projectId=1&todoId=1&taskWindow=1');
      await open('terminal-7-gui', '/?ptyId=7&terminalTitle=Shell');
      // An image link the page follows opens the shell's own image window.
      const image = join(here, '..', '..', 'apps', 'kestrovan_tasks', 'icons', '32x32.png');
      await session.execute(
        `const a = document.createElement('a');
         a.id = 'gui-image'; a.target = '_blank'; a.textContent = 'image';
         a.href = 'asset://localhost/' + encodeURIComponent(arguments[0]);
         a.style.cssText = 'position:fixed;left:300px;top:300px;z-index:99999';
         document.body.appendChild(a);`,
        [image],
      );
      await session.click(await session.find('#gui-image'));
      // The program's windows on the screen, not GTK's tiny helpers beside them.
      const onScreen = async () => {
        const found = [];
        for (const id of await shownWindows(pid)) {
          const at = await windowGeometry(id);
          if (at.x >= 0 && at.y >= 0 && at.width > 20 && at.height > 20) found.push(id);
        }
        return found;
      };
      const windows = await waitUntil('four windows', async () => {
        const shown = await onScreen();
        return shown.length >= 4 && shown;
      });
      for (const id of windows) {
        const { stdout } = await run('xprop', ['-id', id, 'WM_CLASS', '_NET_WM_ICON']);
        if (!/^WM_CLASS\(STRING\) = "kestrovan_tasks", "com\.drelmonte\.kestrovantasks"$/m.test(stdout)) {
          throw new Error(`window ${id}: ${stdout.slice(0, 200)}`);
        }
        if (!/^_NET_WM_ICON\(CARDINAL\) = /m.test(stdout)) throw new Error(`window ${id} has no icon: ${stdout.slice(0, 200)}`);
      }
      console.log(`  ${windows.length} windows, each with the icon`);
    } finally {
      await session.close();
    }
  } finally {
    box.cleanup();
  }
});

test('the pages\' local storage is kept in the app\'s data folder across restarts, and an earlier build\'s is taken over', async () => {
  const box = sandbox();
  const kept = join(box.dataDir, 'webkit');
  const earlier = join(box.root, 'data', 'kestrovan_tasks');
  const key = 'plovendale.remoteServers';
  try {
    let session = await openWindow(box);
    try {
      await session.execute(`localStorage.setItem(arguments[0], '[{"sshHost":"dock"}]')`, [key]);
    } finally {
      await session.close();
    }
    if (!existsSync(join(kept, 'storage'))) throw new Error(`no local storage under ${kept}`);
    if (existsSync(earlier)) throw new Error(`the web view still writes to ${earlier}`);
    // Where an earlier build left it: the program's name in the user's data folder.
    renameSync(kept, earlier);
    session = await openWindow(box);
    try {
      const value = await session.execute('return localStorage.getItem(arguments[0])', [key]);
      if (value !== '[{"sshHost":"dock"}]') throw new Error(`the earlier local storage was not taken over: ${value}`);
    } finally {
      await session.close();
    }
    if (existsSync(earlier) || !existsSync(join(kept, 'storage'))) throw new Error('the earlier folder was not moved into the data folder');
  } finally {
    box.cleanup();
  }
});

test('a window is see-through only while the screen is composited', async () => {
  const box = sandbox();
  // A compositing manager on the virtual screen, started before the window and stopped under it.
  const compositor = spawn('xcompmgr', [], { stdio: 'ignore' });
  try {
    await sleep(500);
    if (compositor.exitCode !== null) throw new Error('xcompmgr did not start');
    const session = await openWindow(box);
    try {
      const rootClass = 'return document.documentElement.className';
      await session.waitFor('the see-through class', 'return document.documentElement.classList.contains("window-transparent")');
      compositor.kill('SIGTERM');
      await session.waitFor('the opaque class', 'return document.documentElement.classList.contains("window-opaque")');
      console.log(`  without the compositor: ${await session.execute(rootClass)}`);
    } finally {
      await session.close();
    }
  } finally {
    if (compositor.exitCode === null) compositor.kill('SIGKILL');
    box.cleanup();
  }
});

// One JSON-RPC call to the application's MCP port, as an agent sends it; its status, or 0 when
// no answer came within the guard.
function mcpCall(port, token, body, guardMs = 5000) {
  return new Promise((resolve) => {
    const text = JSON.stringify(body);
    const req = httpRequest({
      host: '127.0.0.1', port, path: '/mcp', method: 'POST', agent: false, timeout: guardMs,
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) },
    }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('timeout', () => { req.destroy(); resolve(0); });
    req.on('error', () => resolve(0));
    req.end(text);
  });
}

function openSocket(port) {
  return new Promise((resolve, reject) => {
    const socket = createConnection({ host: '127.0.0.1', port }, () => resolve(socket));
    socket.once('error', reject);
    socket.closedByServer = false;
    socket.on('data', () => { socket.closedByServer = true; });
    socket.on('end', () => { socket.closedByServer = true; });
  });
}

test('agents reach the MCP port while 200 idle and 50 trickling connections are open', async () => {
  const box = sandbox();
  try {
    const session = await openWindow(box);
    try {
      const { mcpPort, mcpToken } = await pageInvoke(session, 'app_settings', {});
      const held = [];
      try {
        for (let i = 0; i < 250; i += 1) held.push(await openSocket(mcpPort));
        const trickling = held.slice(200);
        const partial = `POST /mcp HTTP/1.1\r\nX-Padding: ${'p'.repeat(1000)}\r\n\r\n`;
        let at = 0;
        const trickle = setInterval(() => {
          if (at + 1 >= partial.length) return;
          for (const socket of trickling) socket.write(partial[at]);
          at += 1;
        }, 20);
        try {
          for (let i = 0; i < 20; i += 1) {
            const status = await mcpCall(mcpPort, mcpToken, { jsonrpc: '2.0', id: i, method: 'ping' });
            if (status !== 200) throw new Error(`call ${i} answered ${status}`);
          }
        } finally {
          clearInterval(trickle);
        }
        const dropped = held.filter((socket) => socket.closedByServer).length;
        if (dropped !== 0) throw new Error(`${dropped} held connections were answered or closed before their deadline`);
      } finally {
        for (const socket of held) socket.destroy();
      }
    } finally {
      await session.close();
    }
  } finally {
    box.cleanup();
  }
});

test('an unopenable database ends start-up with "Failed to setup app" before any window', async () => {
  for (const [what, prepare] of [
    ['a folder in place of the database', (box) => mkdirSync(join(box.dataDir, 'kestrovan.sqlite3'), { recursive: true })],
    ['a file that is no database', (box) => {
      mkdirSync(box.dataDir, { recursive: true });
      writeFileSync(join(box.dataDir, 'kestrovan.sqlite3'), 'this is not a database, just some text long enough to matter');
    }],
    ['a file in place of the data folder', (box) => {
      mkdirSync(join(box.root, 'data'), { recursive: true });
      writeFileSync(box.dataDir, 'not a folder');
    }],
  ]) {
    const box = sandbox();
    try {
      prepare(box);
      const started = Date.now();
      let failure;
      try {
        await run(binary, [], { env: box.env, timeout: 60000 });
      } catch (error) {
        failure = error;
      }
      if (!failure || failure.killed) throw new Error(`${what}: the application did not end by itself`);
      const stderr = String(failure.stderr);
      if (!stderr.includes('Failed to setup app: error encountered during setup hook: ')) {
        throw new Error(`${what}: unexpected output: ${stderr}`);
      }
      if (stderr.includes('warning: ')) throw new Error(`${what}: services started before the failure: ${stderr}`);
      console.log(`  ${what}: ${stderr.trim()} (${Date.now() - started} ms)`);
    } finally {
      box.cleanup();
    }
  }
});

tests.push(...pageTests({ binary, sandbox, openWindow, pageInvoke, shots: shotsDir }));

// --only <text> or KESTROVAN_GUI_ONLY=<text> runs only the tests whose names hold that text.
const only = option('--only') ?? process.env.KESTROVAN_GUI_ONLY;
const chosen = only ? tests.filter(({ name }) => name.includes(only)) : tests;
let failed = 0;
for (const { name, body } of chosen) {
  const started = Date.now();
  try {
    await body();
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (error) {
    failed += 1;
    console.log(`FAIL ${name}\n  ${error.stack ?? error}`);
  }
}
console.log(`GUI tests: ${chosen.length - failed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
