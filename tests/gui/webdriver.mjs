// A small WebDriver client for WebKitWebDriver, driving the real desktop executable.
import { execFile, spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export class Session {
  constructor(base, id, driver, log, requestedAt) {
    this.base = base;
    this.id = id;
    this.driver = driver;
    this.log = log;
    // When the session was asked for (Date.now()), after the driver itself was up.
    this.requestedAt = requestedAt;
  }

  async command(method, path, body) {
    const response = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) {
      const error = new Error(`${method} ${path}: ${answer.value?.error}: ${answer.value?.message}`);
      error.webdriver = answer.value?.error;
      throw error;
    }
    return answer.value;
  }

  execute(script, args = []) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  executeAsync(script, args = []) {
    return this.command('POST', '/execute/async', { script, args });
  }

  async find(css) {
    const found = await this.command('POST', '/element', { using: 'css selector', value: css });
    return found[ELEMENT];
  }

  click(element) {
    return this.command('POST', `/element/${element}/click`, {});
  }

  type(element, text) {
    return this.command('POST', `/element/${element}/value`, { text });
  }

  switchToFrame(element) {
    return this.command('POST', '/frame', { id: element === null ? null : { [ELEMENT]: element } });
  }

  url() {
    return this.command('GET', '/url');
  }

  screenshot() {
    return this.command('GET', '/screenshot');
  }

  // The outer size of the window (the page gets what its frame leaves).
  setWindowSize(width, height) {
    return this.command('POST', '/window/rect', { width, height });
  }

  // Real key and pointer input through the driver: `keys` is a list of WebDriver key actions.
  performActions(actions) {
    return this.command('POST', '/actions', { actions });
  }

  // The desktop program's process id: the driver starts it as its own child.
  async appPid() {
    const { stdout } = await run('ps', ['-o', 'pid=', '--ppid', String(this.driver.pid)]);
    const pids = stdout.split('\n').map((line) => Number(line.trim())).filter((pid) => pid > 0);
    if (pids.length !== 1) throw new Error(`the driver has ${pids.length} children`);
    return pids[0];
  }

  // Polls `script` (returning a truthy value when done) until it holds or `ms` pass.
  async waitFor(what, script, args = [], ms = 30000) {
    const until = Date.now() + ms;
    let last;
    for (;;) {
      try {
        last = await this.execute(script, args);
        if (last) return last;
      } catch (error) {
        last = error.message;
      }
      if (Date.now() > until) throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
      await sleep(100);
    }
  }

  async close() {
    try {
      await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE' });
    } catch {
      // the driver may already be gone
    }
    await stopDriver(this.driver);
  }
}

async function stopDriver(driver) {
  if (driver.exitCode !== null || driver.signalCode !== null) return;
  const exited = new Promise((resolve) => driver.once('exit', resolve));
  driver.kill('SIGTERM');
  await Promise.race([exited, sleep(5000)]);
  if (driver.exitCode === null && driver.signalCode === null) driver.kill('SIGKILL');
}

// Starts WebKitWebDriver with `env` (which the app inherits) and opens a session on `binary`.
export async function startSession({ binary, args = [], env }) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  driver.stdout.on('data', (chunk) => (log += chunk));
  driver.stderr.on('data', (chunk) => (log += chunk));
  const base = `http://127.0.0.1:${port}`;
  const until = Date.now() + 20000;
  for (;;) {
    try {
      const status = await fetch(`${base}/status`);
      if (status.ok) break;
    } catch {
      // not listening yet
    }
    if (Date.now() > until) throw new Error(`WebKitWebDriver did not start: ${log}`);
    await sleep(50);
  }
  const requestedAt = Date.now();
  const response = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } },
      },
    }),
  });
  const answer = await response.json();
  if (!response.ok) {
    await stopDriver(driver);
    throw new Error(`no session: ${JSON.stringify(answer)}\n${log}`);
  }
  return new Session(base, answer.value.sessionId, driver, () => log, requestedAt);
}
