// Start-up benchmark: time from starting kestrovan_tasks to the first task row on screen, with
// an empty store (the empty-state card instead of a row) and with 10,000 tasks.
// Usage (under a display): node tests/gui/startup_bench.mjs <path to kestrovan_tasks> [runs]
// The figure includes WebKitWebDriver launching the program, so it is an upper bound.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startSession } from './webdriver.mjs';

const [binary, runsText] = process.argv.slice(2);
const runs = Number(runsText ?? 3);

function sandbox() {
  const root = mkdtempSync(join(tmpdir(), 'kestrovan-bench-'));
  const env = {
    ...process.env,
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_CACHE_HOME: join(root, 'cache'),
    ASAN_OPTIONS: 'detect_leaks=0',
  };
  return { root, env, db: join(root, 'data', 'com.drelmonte.kestrovantasks', 'kestrovan.sqlite3') };
}

const painted = `
  const done = arguments[0];
  const look = () => {
    const row = document.querySelector('.task-row, [data-task-row], [role="row"]') ||
      [...document.querySelectorAll('button')].find((b) => /Create (Project|Task)/.test(b.textContent));
    if (row) requestAnimationFrame(() => requestAnimationFrame(() => done(Date.now())));
    else setTimeout(look, 5);
  };
  look();`;

// Picks the first task row, then sets its state in the side rail as a click would, and resolves
// once the row shows the new state painted: what a user waits for after choosing it.
const stateChange = `
  const done = arguments[0];
  const row = document.querySelector('.task-row');
  row.querySelector('.task-row-button').click();
  const id = row.dataset.todoId;
  const pick = () => {
    const select = document.querySelector('select[aria-label="State"]');
    if (!select) return setTimeout(pick, 5);
    const next = select.value === 'Doing' ? 'To Do' : 'Doing';
    const started = performance.now();
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, next);
    select.dispatchEvent(new Event('change', { bubbles: true }));
    const look = () => {
      const badge = document.querySelector('.task-row[data-todo-id="' + id + '"] .state-badge');
      if (badge && badge.textContent.trim() === next.toUpperCase()) {
        requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - started)));
      } else setTimeout(look, 2);
    };
    look();
  };
  pick();`;

async function measure(box, { changeState = false } = {}) {
  const started = Date.now();
  const session = await startSession({ binary, env: box.env });
  try {
    const shown = await session.executeAsync(painted);
    const change = changeState ? await session.executeAsync(stateChange) : null;
    return { start: shown - started, change };
  } finally {
    await session.close();
  }
}

function seed(box, count) {
  const sql = `
    INSERT INTO projects (name, working_directory, display_id_prefix, actions_directory, created_at, updated_at, last_used_at)
      VALUES ('Bench', '/tmp', 'BN', 'actions', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z');
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
    INSERT INTO todos (project_id, seq, display_id, title, state, created_at, updated_at, position)
      SELECT 1, i, 'BN-' || i, 'Benchmark task ' || i, 'To Do', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z', i FROM n;`;
  execFileSync('sqlite3', [box.db, sql]);
}

for (const count of [0, 10000]) {
  const box = sandbox();
  try {
    await measure(box); // first start creates and migrates the store
    if (count > 0) seed(box, count);
    const starts = [];
    const changes = [];
    for (let i = 0; i < runs; i++) {
      const { start, change } = await measure(box, { changeState: count > 0 });
      starts.push(start);
      if (change !== null) changes.push(Math.round(change));
    }
    const report = (what, times) => {
      times.sort((a, b) => a - b);
      console.log(`${count} tasks: ${what} ${times.join(', ')} ms (median ${times[Math.floor(times.length / 2)]} ms)`);
    };
    report('start to first row painted', starts);
    if (changes.length > 0) report('state chosen to the row showing it', changes);
  } finally {
    rmSync(box.root, { recursive: true, force: true });
  }
}
