// GUI tests of the real desktop executable, driven through WebKitWebDriver under Xvfb.
// Usage: node tests/gui/run.mjs <path to kestrovan_tasks> [--screenshot <png>] [--shots <dir>] [--only <text>]
import { execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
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
// Runs only the tests whose name holds this text.
const only = option('--only');

// A private data folder (and WebKit's own folders) per test.
function sandbox() {
  const root = mkdtempSync(join(tmpdir(), 'kestrovan-gui-'));
  const env = {
    ...process.env,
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
  await session.waitFor('the page in the shell', 'return !!window.__KESTROVAN_SHELL__ && document.readyState === "complete" && document.querySelector("#root").childElementCount > 0');
  return session;
}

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

test('a large store reaches the window packed, and the window shows it', async () => {
  const box = sandbox();
  try {
    await (await openWindow(box)).close();
    const count = 400;
    await run('sqlite3', [join(box.dataDir, 'kestrovan.sqlite3'), `
      INSERT INTO projects (name, working_directory, display_id_prefix, actions_directory, created_at, updated_at, last_used_at)
        VALUES ('Warehouse', '/tmp', 'WH', 'actions', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z');
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
      INSERT INTO todos (project_id, seq, display_id, title, state, created_at, updated_at, position)
        SELECT 1, i, 'WH-' || i, 'Crate ' || i || ' of ${count}', 'To Do', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', i FROM n;`]);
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
    const session = await openWindow(box);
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

const chosen = only ? tests.filter((entry) => entry.name.includes(only)) : tests;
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
console.log(failed === 0 ? `GUI tests: all ${chosen.length} passed` : `GUI tests: ${failed} of ${chosen.length} failed`);
process.exit(failed === 0 ? 0 : 1);
