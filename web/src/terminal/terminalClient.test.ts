import { beforeEach, describe, expect, it } from 'vitest';
import { isRawBody, type Bridge, type InvokeArgs, type RawBody, type ShellEvent } from '../bridge';
import { fakeBridge } from '../testing/fakeBridge';
import {
  appendBounded,
  OutputTail,
  cachedTerminalOutput,
  clearTerminalOutputCache,
  connectTerminal,
  decodeBase64,
  forgetTerminalOutput,
  OUTPUT_CACHE_LIMIT,
  overlapLength,
  prefetchTerminalOutput,
  reconcile,
} from './terminalClient';

const enc = (text: string) => new TextEncoder().encode(text);
const dec = (bytes: Uint8Array) => new TextDecoder().decode(bytes);
const b64 = (text: string) => btoa(String.fromCharCode(...enc(text)));

describe('overlapLength', () => {
  const cases: Array<[string, string, number]> = [
    ['', 'abc', 0],
    ['abc', '', 0],
    ['hello wor', 'world', 3],
    ['abcdef', 'abcdef', 6],
    ['xxabab', 'ababab', 4],
    ['aaaa', 'aaaaaa', 4],
    ['abc', 'xyz', 0],
    ['abcab', 'cabd', 3],
    ['ab', 'b', 1],
    ['aab', 'aab', 3],
    ['aabaa', 'aabaab', 5],
  ];
  for (const [tail, head, want] of cases) {
    it(`"${tail}" / "${head}" → ${want}`, () => expect(overlapLength(enc(tail), enc(head))).toBe(want));
  }

  it('stays linear on a long repetitive scrollback', () => {
    const tail = new Uint8Array(OUTPUT_CACHE_LIMIT).fill(97);
    tail[tail.length - 1] = 98;
    const head = new Uint8Array(OUTPUT_CACHE_LIMIT).fill(97);
    expect(overlapLength(tail, head)).toBe(0);
  });
});

describe('reconcile', () => {
  const cases: Array<{ name: string; cached: string; scrollback: string; buffered: string; reset: boolean; draw: string[] }> = [
    { name: 'nothing printed', cached: '', scrollback: '', buffered: '', reset: false, draw: [] },
    { name: 'no cache', cached: '', scrollback: 'abc', buffered: '', reset: false, draw: ['abc'] },
    { name: 'cache equals scrollback', cached: 'abc', scrollback: 'abc', buffered: '', reset: false, draw: [] },
    { name: 'cache is a prefix', cached: 'abc', scrollback: 'abcdef', buffered: '', reset: false, draw: ['def'] },
    { name: 'cache longer than scrollback', cached: 'abcd', scrollback: 'abc', buffered: '', reset: true, draw: ['abc'] },
    { name: 'cache lost its head', cached: 'xabc', scrollback: 'abcdef', buffered: '', reset: true, draw: ['abcdef'] },
    { name: 'cache but scrollback empty', cached: 'abc', scrollback: '', buffered: '', reset: true, draw: [] },
    { name: 'buffered already in scrollback', cached: '', scrollback: 'abcdef', buffered: 'def', reset: false, draw: ['abcdef'] },
    { name: 'buffered partly in scrollback', cached: '', scrollback: 'abcdef', buffered: 'efgh', reset: false, draw: ['abcdef', 'gh'] },
    { name: 'buffered not in scrollback', cached: '', scrollback: 'abc', buffered: 'xyz', reset: false, draw: ['abc', 'xyz'] },
    { name: 'prefix cache and overlap', cached: 'ab', scrollback: 'abcd', buffered: 'cde', reset: false, draw: ['cd', 'e'] },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const plan = reconcile(enc(c.cached), enc(c.scrollback), enc(c.buffered));
      expect(plan.reset).toBe(c.reset);
      expect(plan.draw.map(dec)).toEqual(c.draw);
    });
  }
});

describe('output cache bounds', () => {
  const total = 600 * 1024;
  const all = new Uint8Array(total);
  for (let i = 0; i < total; i += 1) all[i] = i % 251;
  const want = all.subarray(total - OUTPUT_CACHE_LIMIT);
  const same = (bytes: Uint8Array, expected: Uint8Array) => bytes.length === expected.length && bytes.every((byte, i) => byte === expected[i]);

  it('keeps exactly the last 512 KiB of 600 KiB', () => {
    let cache: Uint8Array | undefined;
    for (let offset = 0; offset < total; offset += 10_000) cache = appendBounded(cache, all.subarray(offset, offset + 10_000));
    expect(same(cache!, want)).toBe(true);
  });

  it('the chunked tail reads the same bytes, whether read between appends or only at the end', () => {
    const tail = new OutputTail();
    const readEvery = new OutputTail();
    for (let offset = 0; offset < total; offset += 10_000) {
      tail.append(all.subarray(offset, offset + 10_000));
      readEvery.append(all.subarray(offset, offset + 10_000));
      const read = readEvery.bytes();
      const end = Math.min(total, offset + 10_000);
      expect(read.length).toBe(Math.min(end, OUTPUT_CACHE_LIMIT));
    }
    expect(same(tail.bytes(), want)).toBe(true);
    expect(same(readEvery.bytes(), want)).toBe(true);
    // One chunk larger than the limit keeps only its own tail.
    const big = new OutputTail(4);
    big.append(Uint8Array.of(1, 2));
    big.append(Uint8Array.of(3, 4, 5, 6, 7, 8));
    expect([...big.bytes()]).toEqual([5, 6, 7, 8]);
  });

  it('decodes Base64 to bytes', () => {
    expect([...decodeBase64('AP8K')]).toEqual([0, 255, 10]);
    expect(decodeBase64('').length).toBe(0);
  });
});

// A desktop stand-in: events delivered by the test, pty_scrollback answered when the test says.
function terminalDesktop() {
  const handlers = new Map<string, Set<(event: ShellEvent) => void>>();
  const listenFailures = new Map<string, Error>();
  const scrollbacks: Array<(answer: unknown) => void> = [];
  let scrollbackFailure: Error | null = null;
  let owner: string | null = null;
  const written: string[] = [];
  const base = fakeBridge({
    isDesktopShell: true,
    answer: (command: string, args: InvokeArgs | RawBody | undefined) => {
      if (command === 'pty_scrollback') {
        if (scrollbackFailure) return Promise.reject(scrollbackFailure);
        return new Promise((resolve) => scrollbacks.push(resolve));
      }
      if (command === 'pty_claim_input') owner = (args as { owner: string }).owner;
      if (command === 'pty_write' && isRawBody(args)) {
        if (args.headers['x-pty-input-owner'] !== owner) {
          return Promise.reject(new Error('pty_write: terminal view does not own focused input'));
        }
        written.push(dec(args.body));
      }
      return null;
    },
  });
  const bridge: Bridge = {
    ...base,
    listen: async (event, handler) => {
      const failure = listenFailures.get(event);
      if (failure) throw failure;
      let set = handlers.get(event);
      if (!set) handlers.set(event, (set = new Set()));
      const entry = handler as (event: ShellEvent) => void;
      set.add(entry);
      return () => set.delete(entry);
    },
  };
  return {
    bridge,
    sent: base.sent,
    written,
    listenFailures,
    failScrollback: (error: Error) => (scrollbackFailure = error),
    emit: (event: string, payload: unknown) => handlers.get(event)?.forEach((handler) => handler({ event, payload })),
    listeners: (event: string) => handlers.get(event)?.size ?? 0,
    answerScrollback: async (answer: { data: string; exited?: boolean; exitCode?: number | null }) => {
      while (scrollbacks.length === 0) await Promise.resolve();
      scrollbacks.shift()!({ ptyId: 1, exited: false, exitCode: null, ...answer });
    },
  };
}

function recorder() {
  const log: string[] = [];
  return {
    log,
    callbacks: {
      onData: (bytes: Uint8Array) => log.push(`data:${dec(bytes)}`),
      onExit: (code: number) => log.push(`exit:${code}`),
      onReset: () => log.push('reset'),
    },
  };
}

describe('connectTerminal', () => {
  beforeEach(() => clearTerminalOutputCache());

  it('holds back live data while the scrollback is read and drops what it already ends with', async () => {
    const desk = terminalDesktop();
    const { log, callbacks } = recorder();
    const pending = connectTerminal(1, callbacks, desk.bridge);
    while (desk.listeners('pty:data:1') === 0) await Promise.resolve();
    desk.emit('pty:data:1', { ptyId: 1, data: b64('lo\r\n') });
    desk.emit('pty:data:1', { ptyId: 1, data: b64('$ ') });
    await desk.answerScrollback({ data: b64('hello\r\n') });
    const connection = await pending;
    desk.emit('pty:data:1', { ptyId: 1, data: b64('ls') });
    expect(log).toEqual(['data:hello\r\n', 'data:$ ', 'data:ls']);
    expect(dec(cachedTerminalOutput(1)!)).toBe('hello\r\n$ ls');
    connection.dispose();
  });

  it('reports an exit once, after all output, from scrollback and event alike', async () => {
    const desk = terminalDesktop();
    const { log, callbacks } = recorder();
    const pending = connectTerminal(1, callbacks, desk.bridge);
    while (desk.listeners('pty:exit:1') === 0) await Promise.resolve();
    desk.emit('pty:data:1', { ptyId: 1, data: b64('bye') });
    desk.emit('pty:exit:1', { ptyId: 1, exitCode: 3 });
    await desk.answerScrollback({ data: b64('bye'), exited: true, exitCode: 3 });
    await pending;
    desk.emit('pty:exit:1', { ptyId: 1, exitCode: 3 });
    expect(log).toEqual(['data:bye', 'exit:3']);
  });

  it('a scrollback that says exited without a code reports no exit', async () => {
    const desk = terminalDesktop();
    const { log, callbacks } = recorder();
    const pending = connectTerminal(1, callbacks, desk.bridge);
    await desk.answerScrollback({ data: '', exited: true, exitCode: null });
    await pending;
    expect(log).toEqual([]);
    expect(cachedTerminalOutput(1)!.length).toBe(0);
  });

  it('replays the cached output at once, then draws only what is new', async () => {
    const desk = terminalDesktop();
    const first = recorder();
    const pendingFirst = connectTerminal(1, first.callbacks, desk.bridge);
    await desk.answerScrollback({ data: b64('one\r\n') });
    (await pendingFirst).dispose();

    const second = recorder();
    const pendingSecond = connectTerminal(1, second.callbacks, desk.bridge);
    expect(second.log).toEqual(['data:one\r\n']);
    await desk.answerScrollback({ data: b64('one\r\ntwo\r\n') });
    await pendingSecond;
    expect(second.log).toEqual(['data:one\r\n', 'data:two\r\n']);

    const third = recorder();
    const pendingThird = connectTerminal(1, third.callbacks, desk.bridge);
    await desk.answerScrollback({ data: b64('two\r\nthree') });
    await pendingThird;
    expect(third.log).toEqual(['data:one\r\ntwo\r\n', 'reset', 'data:two\r\nthree']);
  });

  it('without onReset nothing is replayed from the cache', async () => {
    const desk = terminalDesktop();
    forgetTerminalOutput(1);
    const first = recorder();
    const p1 = connectTerminal(1, first.callbacks, desk.bridge);
    await desk.answerScrollback({ data: b64('x') });
    await p1;
    const log: string[] = [];
    const p2 = connectTerminal(1, { onData: (bytes) => log.push(dec(bytes)) }, desk.bridge);
    expect(log).toEqual([]);
    await desk.answerScrollback({ data: b64('xy') });
    await p2;
    expect(log).toEqual(['xy']);
  });

  it('fails with the subscription error and leaves no subscription behind', async () => {
    const desk = terminalDesktop();
    desk.listenFailures.set('pty:exit:1', new Error('no exit events'));
    await expect(connectTerminal(1, recorder().callbacks, desk.bridge)).rejects.toThrow('no exit events');
    expect(desk.listeners('pty:data:1')).toBe(0);
    expect(desk.sent.some((call) => call.command === 'pty_scrollback')).toBe(false);
  });

  it('fails with the scrollback error after removing both subscriptions', async () => {
    const desk = terminalDesktop();
    desk.failScrollback(new Error('unknown pty session: 1'));
    await expect(connectTerminal(1, recorder().callbacks, desk.bridge)).rejects.toThrow('unknown pty session: 1');
    expect(desk.listeners('pty:data:1') + desk.listeners('pty:exit:1')).toBe(0);
  });

  it('sends input commands with its own owner; only the last claimant writes', async () => {
    const desk = terminalDesktop();
    const pa = connectTerminal(1, recorder().callbacks, desk.bridge);
    await desk.answerScrollback({ data: '' });
    const a = await pa;
    const pb = connectTerminal(1, recorder().callbacks, desk.bridge);
    await desk.answerScrollback({ data: '' });
    const b = await pb;
    expect(a.inputOwnerId).not.toBe(b.inputOwnerId);
    await a.claimInput();
    await b.claimInput();
    await expect(a.write('from a')).rejects.toThrow('does not own focused input');
    await b.write('é\r');
    expect(desk.written).toEqual(['é\r']);
    const write = desk.sent.find((call) => call.command === 'pty_write' && isRawBody(call.args));
    expect((write!.args as RawBody).headers).toEqual({ 'x-pty-id': '1', 'x-pty-input-owner': a.inputOwnerId });
    await b.resize(80, 24);
    await b.releaseInput();
    await b.close();
    expect(desk.sent.slice(-3).map((call) => [call.command, call.args])).toEqual([
      ['pty_resize', { id: 1, cols: 80, rows: 24 }],
      ['pty_release_input', { id: 1, owner: b.inputOwnerId }],
      ['pty_close', { id: 1 }],
    ]);
  });

  it('dispose twice removes the subscriptions once', async () => {
    const desk = terminalDesktop();
    const pending = connectTerminal(1, recorder().callbacks, desk.bridge);
    await desk.answerScrollback({ data: '' });
    const connection = await pending;
    expect(desk.listeners('pty:data:1')).toBe(1);
    connection.dispose();
    connection.dispose();
    expect(desk.listeners('pty:data:1') + desk.listeners('pty:exit:1')).toBe(0);
  });
});

describe('prefetchTerminalOutput', () => {
  beforeEach(() => clearTerminalOutputCache());

  it('shares one call between concurrent prefetches and keeps the cut output', async () => {
    const desk = terminalDesktop();
    const a = prefetchTerminalOutput(1, desk.bridge);
    const b = prefetchTerminalOutput(1, desk.bridge);
    await desk.answerScrollback({ data: b64('early') });
    await Promise.all([a, b]);
    expect(desk.sent.filter((call) => call.command === 'pty_scrollback')).toHaveLength(1);
    expect(dec(cachedTerminalOutput(1)!)).toBe('early');
    await prefetchTerminalOutput(1, desk.bridge);
    expect(desk.sent.filter((call) => call.command === 'pty_scrollback')).toHaveLength(1);
  });

  it('swallows failures and leaves the cache as it was', async () => {
    const desk = terminalDesktop();
    desk.failScrollback(new Error('gone'));
    await prefetchTerminalOutput(2, desk.bridge);
    expect(cachedTerminalOutput(2)).toBeUndefined();
  });
});
