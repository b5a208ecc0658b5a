// A state change made by the command line (another process writing the store file) reaching an
// open window of 10,000 tasks: from the moment the command line has exited (its commit is done)
// to the window's row showing the new state painted, through the real shell, its database watcher,
// the snapshot and the page. Also reports the same figure from the command line's start.
// Usage (under a display): node tests/gui/external_change_bench.mjs <path to kestrovan_tasks> [runs]
import { execFile, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { sleep, startSession } from './webdriver.mjs';

const run = promisify(execFile);
const [binary, runsText] = process.argv.slice(2);
const runs = Number(runsText ?? 7);
const count = 10000;

const root = mkdtempSync(join(tmpdir(), 'kestrovan-external-'));
const env = {
  ...process.env,
  XDG_DATA_HOME: join(root, 'data'),
  XDG_CONFIG_HOME: join(root, 'config'),
  XDG_CACHE_HOME: join(root, 'cache'),
  ASAN_OPTIONS: 'detect_leaks=0',
};
const db = join(root, 'data', 'com.drelmonte.kestrovantasks', 'kestrovan.sqlite3');

function seed() {
  execFileSync('sqlite3', [
    db,
    `INSERT INTO projects (name, working_directory, display_id_prefix, actions_directory, created_at, updated_at, last_used_at)
       VALUES ('Bench', '/tmp', 'BN', 'actions', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z');
     WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
     INSERT INTO todos (project_id, seq, display_id, title, description_markdown, state, created_at, updated_at, position)
       SELECT 1, i, 'BN-' || i, 'Benchmark task ' || i, 'Some words about task ' || i, 'To Do',
              '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', i FROM n;`,
  ]);
}

const firstRow = `
  const done = arguments[0];
  const look = () => {
    const row = document.querySelector('.task-row');
    if (row) done(row.dataset.todoId);
    else setTimeout(look, 5);
  };
  look();`;

// Resolves with the page's clock once the row shows `arguments[1]`, painted.
const shows = `
  const [id, want, done] = arguments;
  const look = () => {
    const badge = document.querySelector('.task-row[data-todo-id="' + id + '"] .state-badge');
    if (badge && badge.textContent.trim() === want.toUpperCase()) {
      requestAnimationFrame(() => requestAnimationFrame(() => done(Date.now())));
    } else setTimeout(look, 2);
  };
  look();`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

try {
  // The first start makes the store; the tasks are put in while no window holds it.
  let session = await startSession({ binary, env });
  while (!existsSync(db)) await sleep(20);
  await sleep(500);
  await session.close();
  seed();
  session = await startSession({ binary, env });
  try {
    const id = await session.executeAsync(firstRow);
    const fromExit = [];
    const fromStart = [];
    for (let i = 0; i < runs; i++) {
      const want = i % 2 === 0 ? 'Doing' : 'To Do';
      const painted = session.executeAsync(shows, [id, want]);
      await sleep(300);
      const started = Date.now();
      await run(binary, ['state', want, '--todo', id], { env: { ...env, KESTROVAN_DB: db } });
      const exited = Date.now();
      const shown = await painted;
      fromExit.push(shown - exited);
      fromStart.push(shown - started);
      await sleep(800);
    }
    console.log(`${count} tasks: command line exited to the row painted ${fromExit.join(', ')} ms (median ${median(fromExit)} ms)`);
    console.log(`${count} tasks: command line started to the row painted ${fromStart.join(', ')} ms (median ${median(fromStart)} ms)`);
  } finally {
    await session.close();
  }
} finally {
  rmSync(root, { recursive: true, force: true });
}
