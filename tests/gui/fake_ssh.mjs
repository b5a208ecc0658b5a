#!/usr/bin/env node
// A stand-in for ssh in the GUI tests, where no SSH server runs: it serves the local side of
// `-L 127.0.0.1:<local>:127.0.0.1:<remote>` and forwards each connection to the remote port on this
// machine, as ssh to this machine would. A forward that cannot connect is logged as ssh logs it and
// the local connection is closed.
import { writeFileSync } from 'node:fs';
import { createConnection, createServer } from 'node:net';
import { join } from 'node:path';

// The test ends its stand-ins by the ids they leave here.
if (process.env.FAKE_SSH_PID_DIR) writeFileSync(join(process.env.FAKE_SSH_PID_DIR, String(process.pid)), '');

const args = process.argv.slice(2);
const forward = args[args.indexOf('-L') + 1] ?? '';
const [, localPort, , remotePort] = forward.split(':');
const server = createServer((local) => {
  const remote = createConnection({ host: '127.0.0.1', port: Number(remotePort) });
  remote.once('connect', () => {
    local.pipe(remote);
    remote.pipe(local);
  });
  remote.once('error', (error) => {
    process.stderr.write(`channel 2: open failed: connect failed: ${error.message}\n`);
    local.destroy();
  });
  local.once('error', () => remote.destroy());
});
server.once('error', (error) => {
  process.stderr.write(`bind [127.0.0.1]:${localPort}: ${error.message}\n`);
  process.exit(255);
});
server.listen(Number(localPort), '127.0.0.1');
