// Start-up benchmark: from asking WebKitWebDriver for a session to the first task row painted, for
// the toolkit's floor (bench/startup_floor: one row from a scheme of its own, nothing else) and for
// the app on an empty store (the empty-state card instead of a row) and on 10,000 tasks. The three
// take turns within each round, in a rotating order, so the machine's load falls on all alike; each
// figure is reported as a median and as a ratio to the floor's median. On 10,000 tasks it also
// times a state chosen in the side rail until the row shows it.
// Usage (under a display, e.g. xvfb-run -a -s "-screen 0 1600x1000x24"), on a Release build:
//   node tests/gui/startup_bench.mjs <build>/apps/kestrovan_tasks [runs] [startup_floor]
// The floor defaults to <build>/bench/startup_floor.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { startSession } from './webdriver.mjs';

const [binary, runsText, floorArgument] = process.argv.slice(2);
const runs = Number(runsText ?? 5);
const floor = floorArgument ?? join(dirname(binary), '..', 'bench', 'startup_floor');
if (!existsSync(floor)) throw new Error(`no floor program at ${floor} (build with benchmarks on)`);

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
    if (!select) {
      // A window too narrow for the side rail folds it behind a toggle.
      const fold = document.querySelector('button[aria-label="Show details"]');
      if (fold) fold.click();
      return setTimeout(pick, 5);
    }
    // A person reads the rail before choosing: the row's selection has settled by then.
    if (!pick.settled) {
      pick.settled = true;
      return setTimeout(pick, 600);
    }
    const next = select.value === 'Doing' ? 'To Do' : 'Doing';
    const started = performance.now();
    // Zero timeouts in a row see how long the page's thread is held while the write's answers come.
    let last = started;
    let longest = 0;
    const probe = () => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
      if (now - started < 1500) setTimeout(probe, 0);
      else done({ shown, longest });
    };
    let shown = null;
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, next);
    select.dispatchEvent(new Event('change', { bubbles: true }));
    setTimeout(probe, 0);
    const look = () => {
      const badge = document.querySelector('.task-row[data-todo-id="' + id + '"] .state-badge');
      if (badge && badge.textContent.trim() === next.toUpperCase()) {
        requestAnimationFrame(() => requestAnimationFrame(() => { shown = performance.now() - started; }));
      } else setTimeout(look, 2);
    };
    look();
  };
  pick();`;

async function measure(subject) {
  const session = await startSession({ binary: subject.binary, env: subject.box.env });
  try {
    const shown = await session.executeAsync(painted);
    const change = subject.changeState ? await session.executeAsync(stateChange) : null;
    return { start: shown - session.requestedAt, change: change?.shown ?? null, held: change?.longest ?? null };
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

const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];

const subjects = [
  { name: 'floor', binary: floor, box: sandbox(), tasks: 0 },
  { name: 'empty store', binary, box: sandbox(), tasks: 0 },
  { name: '10,000 tasks', binary, box: sandbox(), tasks: 10000, changeState: true },
];
try {
  // Not counted: the app's first start creates and migrates its store, and every first start
  // finds the libraries and the web bundle cold.
  for (const subject of subjects) {
    await measure({ ...subject, changeState: false });
    if (subject.tasks > 0) seed(subject.box, subject.tasks);
    subject.starts = [];
    subject.changes = [];
    subject.held = [];
  }
  for (let round = 0; round < runs; round++) {
    for (let turn = 0; turn < subjects.length; turn++) {
      const subject = subjects[(round + turn) % subjects.length];
      const { start, change, held } = await measure(subject);
      subject.starts.push(start);
      if (change !== null) subject.changes.push(Math.round(change));
      if (held !== null) subject.held.push(Math.round(held));
    }
  }
  const floorMedian = median(subjects[0].starts);
  for (const subject of subjects) {
    const at = median(subject.starts);
    const ratio = subject === subjects[0] ? '' : `, ${(at / floorMedian).toFixed(2)}x the floor`;
    const sorted = [...subject.starts].sort((a, b) => a - b);
    console.log(`${subject.name}: session asked to first row painted ${sorted.join(', ')} ms (median ${at} ms${ratio})`);
    if (subject.changes.length > 0) {
      const changes = [...subject.changes].sort((a, b) => a - b);
      console.log(`${subject.name}: state chosen to the row showing it ${changes.join(', ')} ms (median ${median(changes)} ms)`);
      const held = [...subject.held].sort((a, b) => a - b);
      console.log(`${subject.name}: the page's thread held at most, in the 1.5 s after it ${held.join(', ')} ms (median ${median(held)} ms)`);
    }
  }
} finally {
  for (const subject of subjects) rmSync(subject.box.root, { recursive: true, force: true });
}
