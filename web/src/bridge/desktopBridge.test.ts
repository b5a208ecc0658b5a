import { describe, expect, it } from 'vitest';
import { gzipSync } from 'node:zlib';
import {
  ACCEPT_PACKED_HEADER,
  createDesktopBridge,
  createUnpacker,
  DEFAULT_DECORATION_LAYOUT,
  pageDesktopHost,
  PACKED_CONTENT_TYPE,
  sameBytes,
  type DesktopHost,
  type ShellMessage,
  type UnpackWorker,
} from './desktopBridge';
import { rawBody, type FileDropEvent, type WindowChrome } from './types';
import { createUnpackService, type UnpackReply, type UnpackRequest } from './unpack';

interface Request {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

function host(reply: (request: Request) => { status: number; body: string } = () => ({ status: 200, body: 'null' })) {
  const requests: Request[] = [];
  const messages: ShellMessage[] = [];
  let deliver: (event: string, payload: unknown) => void = () => {};
  const desktopHost: DesktopHost = {
    isDesktopShell: true,
    windowLabel: 'task-5-abc',
    chrome: { decorationLayout: 'menu:close', transparent: true, frameless: true },
    fetch: async (url, init) => {
      const request = { url, ...init };
      requests.push(request);
      const { status, body } = reply(request);
      return { ok: status >= 200 && status < 300, status, text: async () => body };
    },
    postMessage: (message) => messages.push(message),
    installDeliver: (fn) => {
      deliver = fn;
    },
  };
  return { desktopHost, requests, messages, deliver: (event: string, payload: unknown) => deliver(event, payload) };
}

describe('invoke', () => {
  it('posts JSON arguments to the command on the ipc scheme', async () => {
    const h = host(() => ({ status: 200, body: '{"selectedTodoId":3}' }));
    const bridge = createDesktopBridge(h.desktopHost);
    await expect(bridge.invoke('plugin:opener|open_url', { url: 'https://e.com/' })).resolves.toEqual({ selectedTodoId: 3 });
    expect(h.requests).toEqual([
      {
        url: 'ipc://localhost/plugin%3Aopener%7Copen_url',
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: '{"url":"https://e.com/"}',
      },
    ]);
  });

  it('sends an empty object when there is no argument and reads an empty answer as null', async () => {
    const h = host(() => ({ status: 200, body: '' }));
    await expect(createDesktopBridge(h.desktopHost).invoke('stop_timer')).resolves.toBeNull();
    expect(h.requests[0]?.body).toBe('{}');
  });

  it('sends raw bytes with their headers', async () => {
    const h = host();
    await createDesktopBridge(h.desktopHost).invoke('pty_write', rawBody('ls\r', { 'x-pty-id': '4', 'x-pty-input-owner': 'view-1' }));
    const request = h.requests[0]!;
    expect(request.headers).toEqual({
      'x-pty-id': '4',
      'x-pty-input-owner': 'view-1',
      'Content-Type': 'application/octet-stream',
    });
    expect(Array.from(request.body as Uint8Array)).toEqual([0x6c, 0x73, 0x0d]);
  });

  it('turns a failed answer into an error with the desktop text', async () => {
    const h = host(() => ({ status: 400, body: 'unknown pty session: 9' }));
    await expect(createDesktopBridge(h.desktopHost).invoke('pty_resize', { id: 9 })).rejects.toThrow('unknown pty session: 9');
  });
});

describe('events', () => {
  it('announces the first listener and the last removal of each event name', async () => {
    const h = host();
    const bridge = createDesktopBridge(h.desktopHost);
    const seen: unknown[] = [];
    const first = await bridge.listen('todos:changed', ({ payload }) => seen.push(['a', payload]));
    const second = await bridge.listen('todos:changed', ({ payload }) => seen.push(['b', payload]));
    h.deliver('todos:changed', { todoId: 1 });
    h.deliver('projects:changed', { projectId: 2 });
    first();
    first();
    h.deliver('todos:changed', { todoId: 2 });
    second();
    h.deliver('todos:changed', { todoId: 3 });
    expect(seen).toEqual([
      ['a', { todoId: 1 }],
      ['b', { todoId: 1 }],
      ['b', { todoId: 2 }],
    ]);
    expect(h.messages).toEqual([
      { kind: 'listen', event: 'todos:changed' },
      { kind: 'unlisten', event: 'todos:changed' },
    ]);
  });

  it('a failing listener does not keep the others from their event', async () => {
    const h = host();
    const bridge = createDesktopBridge(h.desktopHost);
    const seen: string[] = [];
    await bridge.listen('settings:changed', () => {
      throw new Error('boom');
    });
    await bridge.listen('settings:changed', () => seen.push('second'));
    const original = console.error;
    console.error = () => {};
    try {
      h.deliver('settings:changed', {});
    } finally {
      console.error = original;
    }
    expect(seen).toEqual(['second']);
  });

  it('reads file drops and drops malformed ones', async () => {
    const h = host();
    const drops: FileDropEvent[] = [];
    await createDesktopBridge(h.desktopHost).onFileDrop((drop) => drops.push(drop));
    h.deliver('window:file-drop', { type: 'drop', paths: ['/tmp/a b.png', 7], position: { x: 3, y: 4 } });
    h.deliver('window:file-drop', { type: 'over', paths: ['/ignored'] });
    h.deliver('window:file-drop', { type: 'explode' });
    h.deliver('window:file-drop', null);
    expect(drops).toEqual([
      { type: 'drop', paths: ['/tmp/a b.png'], position: { x: 3, y: 4 } },
      { type: 'over', paths: [], position: null },
    ]);
  });
});

describe('menus, windows and assets', () => {
  it('runs the action of the item the shell reports as chosen', async () => {
    let items: unknown;
    const h = host((request) => {
      const args = JSON.parse(String(request.body)) as { items: Array<{ id?: string; items?: Array<{ id: string }> }> };
      items = args.items;
      return { status: 200, body: JSON.stringify(args.items[2]?.items?.[0]?.id) };
    });
    const ran: string[] = [];
    await createDesktopBridge(h.desktopHost).popupMenu(
      [
        { kind: 'item', id: 'open', text: 'Open', action: () => ran.push('open') },
        { kind: 'separator' },
        { kind: 'submenu', text: 'State', items: [{ kind: 'item', id: 'open', text: 'Done', enabled: false, action: () => ran.push('done') }] },
      ],
      { x: 10, y: 20 },
    );
    expect(ran).toEqual(['done']);
    expect(items).toEqual([
      { kind: 'item', id: '0:open', text: 'Open', enabled: true },
      { kind: 'separator' },
      { kind: 'submenu', text: 'State', enabled: true, items: [{ kind: 'item', id: '1:open', text: 'Done', enabled: false }] },
    ]);
  });

  it('runs nothing when the menu closes without a choice', async () => {
    const h = host(() => ({ status: 200, body: 'null' }));
    const ran: string[] = [];
    await createDesktopBridge(h.desktopHost).popupMenu([{ kind: 'item', id: 'a', text: 'A', action: () => ran.push('a') }], { x: 0, y: 0 });
    expect(ran).toEqual([]);
  });

  it('pops the application menu up by name, and a menu the shell could not show fails', async () => {
    let status = 200;
    const h = host(() => ({ status, body: status === 200 ? '"quit"' : 'the menu could not be shown' }));
    const bridge = createDesktopBridge(h.desktopHost);
    await bridge.popupAppMenu({ x: 12, y: 40 }, { keyboard: true });
    expect(h.requests[0]?.url).toBe(`ipc://localhost/${encodeURIComponent('plugin:menu|popup')}`);
    expect(JSON.parse(h.requests[0]?.body as string)).toEqual({ menu: 'app', x: 12, y: 40, keyboard: true, label: 'task-5-abc' });
    status = 400;
    const ran: string[] = [];
    await expect(bridge.popupMenu([{ kind: 'item', id: 'a', text: 'A', action: () => ran.push('a') }], { x: 0, y: 0 })).rejects.toThrow(
      'the menu could not be shown',
    );
    expect(ran).toEqual([]);
  });

  it('reports its chrome and follows the changes the shell sends', async () => {
    const h = host();
    const bridge = createDesktopBridge(h.desktopHost);
    expect(bridge.windowChrome).toEqual({ decorationLayout: 'menu:close', transparent: true, frameless: true });
    const seen: WindowChrome[] = [];
    await bridge.onWindowChrome((chrome) => seen.push(chrome));
    expect(h.messages).toContainEqual({ kind: 'listen', event: 'window:chrome' });
    h.deliver('window:chrome', { decorationLayout: 'close,minimize:', transparent: false });
    h.deliver('window:chrome', 'nonsense');
    expect(seen).toEqual([{ decorationLayout: 'close,minimize:', transparent: false, frameless: true }]);
  });

  it('names window commands by family and passes the label', async () => {
    const h = host(() => ({ status: 200, body: '["main","task-5-abc"]' }));
    const bridge = createDesktopBridge(h.desktopHost);
    await expect(bridge.windows.labels()).resolves.toEqual(['main', 'task-5-abc']);
    await bridge.windows.toggleMaximize('main');
    await bridge.windows.startDragging();
    await bridge.windows.create('project-7-lx2', { url: '/?projectId=7', title: 'quorsel - Plovendale' });
    expect(h.requests.map((r) => [r.url.slice('ipc://localhost/'.length), r.body])).toEqual([
      [encodeURIComponent('plugin:window|get_all_windows'), '{}'],
      [encodeURIComponent('plugin:window|toggle_maximize'), '{"label":"main"}'],
      [encodeURIComponent('plugin:window|start_dragging'), '{"label":"task-5-abc"}'],
      [
        encodeURIComponent('plugin:webview|create_webview_window'),
        '{"options":{"url":"/?projectId=7","title":"quorsel - Plovendale","label":"project-7-lx2"}}',
      ],
    ]);
  });

  it('encodes the whole path into the asset address', () => {
    const bridge = createDesktopBridge(host().desktopHost);
    expect(bridge.assetUrl('/home/me/My Pics/a#1?.png')).toBe('asset://localhost/%2Fhome%2Fme%2FMy%20Pics%2Fa%231%3F.png');
  });
});

describe('the page host', () => {
  // The page's own fetch, answering each request with the given body and content type.
  function page(answer: { body: BodyInit; type: string }, decompression = true) {
    const seen: Array<Record<string, string>> = [];
    const scope = {
      __KESTROVAN_SHELL__: { windowLabel: 'main' },
      fetch: async (_url: string, init: { headers: Record<string, string> }) => {
        seen.push(init.headers);
        return new Response(answer.body, { status: 200, headers: { 'Content-Type': answer.type } });
      },
      ...(decompression ? { DecompressionStream } : {}),
    };
    return { bridge: createDesktopBridge(pageDesktopHost(scope)), seen };
  }

  const snapshot = { projects: [{ id: 1, name: 'Ünïcode ✓' }], todos: Array.from({ length: 500 }, (_, id) => ({ id })) };

  it.each([
    ['a packed answer is unpacked', { body: new Uint8Array(gzipSync(JSON.stringify(snapshot))), type: PACKED_CONTENT_TYPE }],
    ['a plain answer is read as it is', { body: JSON.stringify(snapshot), type: 'application/json' }],
  ])('%s, and the page says it can unpack', async (_name, answer) => {
    const { bridge, seen } = page(answer);
    await expect(bridge.invoke('app_snapshot')).resolves.toEqual(snapshot);
    expect(seen[0]).toEqual({ 'Content-Type': 'application/json', [ACCEPT_PACKED_HEADER]: 'gzip' });
  });

  it.each([
    ['no chrome report', undefined, { decorationLayout: DEFAULT_DECORATION_LAYOUT, transparent: false, frameless: true }],
    ['a full report', { decorationLayout: 'appmenu:close', transparent: true, frameless: false }, { decorationLayout: 'appmenu:close', transparent: true, frameless: false }],
    ['a report of the wrong kinds', { decorationLayout: 3, transparent: 'yes' }, { decorationLayout: DEFAULT_DECORATION_LAYOUT, transparent: false, frameless: true }],
  ])('reads the window chrome from the flag: %s', (_name, chrome, expected) => {
    const bridge = createDesktopBridge(pageDesktopHost({ __KESTROVAN_SHELL__: { windowLabel: 'main', chrome } }));
    expect(bridge.windowChrome).toEqual(expected);
  });

  it('reads an empty plain answer from the page\'s own fetch as null', async () => {
    const { bridge } = page({ body: '', type: 'text/plain' });
    await expect(bridge.invoke('delete_todo_worktree')).resolves.toBeNull();
  });

  const packed = (value: unknown) => new Uint8Array(gzipSync(JSON.stringify(value)));

  // A page whose fetch answers with the given packed bodies in turn, counting how often it unpacks.
  function packedPage(nextBody: () => Uint8Array<ArrayBuffer>) {
    const counts = { unpacked: 0 };
    class CountingDecompression extends DecompressionStream {
      constructor(format: CompressionFormat) {
        super(format);
        counts.unpacked += 1;
      }
    }
    const scope = {
      __KESTROVAN_SHELL__: { windowLabel: 'main' },
      fetch: async () => new Response(nextBody(), { status: 200, headers: { 'Content-Type': PACKED_CONTENT_TYPE } }),
      DecompressionStream: CountingDecompression,
    };
    return { bridge: createDesktopBridge(pageDesktopHost(scope)), counts };
  }

  it('reads a packed answer that comes again byte for byte as a new object over the records it already has', async () => {
    const changed = { ...snapshot, todos: snapshot.todos.map((todo) => (todo.id === 7 ? { id: 7, state: 'Done' } : todo)) };
    const bodies = [packed(snapshot), packed(snapshot), packed(changed), packed(changed)];
    const { bridge, counts } = packedPage(() => bodies.shift()!);
    const first = (await bridge.invoke('app_snapshot')) as typeof snapshot;
    const again = (await bridge.invoke('update_todo_state')) as typeof snapshot;
    expect(again).toEqual(snapshot);
    expect(again).not.toBe(first);
    expect(again.todos).toBe(first.todos);
    expect(counts.unpacked).toBe(1);
    // Other bytes are read afresh, and are then what a repeat is compared with.
    const third = (await bridge.invoke('app_snapshot')) as typeof changed;
    expect(third).toEqual(changed);
    const fourth = (await bridge.invoke('app_snapshot')) as typeof changed;
    expect(fourth.todos).toBe(third.todos);
    expect(counts.unpacked).toBe(2);
  });

  // A write's answer and the read its change event asks for come one right after the other; the
  // second arrives while the first is still being unpacked.
  it.each([
    ['both read at once', 'good', 1, 'resolves'],
    ['the first read failing', 'damaged', 2, 'rejects'],
  ] as const)('reads a packed answer that comes again while the first is still being read only once: %s', async (_name, kind, unpacks, outcome) => {
    // A damaged body fails to unpack: each read of it is tried, none is kept for the next.
    const body = kind === 'good' ? packed(snapshot) : packed(snapshot).slice(0, 40);
    const { bridge, counts } = packedPage(() => body.slice());
    const reads = [bridge.invoke('update_todo_state'), bridge.invoke('app_snapshot')];
    if (outcome === 'rejects') {
      for (const read of reads) await expect(read).rejects.toThrow();
    } else {
      const [first, again] = (await Promise.all(reads)) as Array<typeof snapshot>;
      expect(again).toEqual(snapshot);
      expect(again).not.toBe(first);
      expect(again!.todos).toBe(first!.todos);
    }
    expect(counts.unpacked).toBe(unpacks);
  });

  it.each([
    ['equal', [1, 2, 3, 4, 5], [1, 2, 3, 4, 5], true],
    ['a byte apart in the words', [1, 2, 3, 4, 5], [1, 2, 9, 4, 5], false],
    ['a byte apart in the tail', [1, 2, 3, 4, 5], [1, 2, 3, 4, 6], false],
    ['of other lengths', [1, 2, 3, 4], [1, 2, 3, 4, 0], false],
    ['empty', [], [], true],
  ])('compares bodies byte for byte: %s', (_name, a, b, same) => {
    expect(sameBytes(new Uint8Array(a).buffer, new Uint8Array(b).buffer)).toBe(same);
  });

  it('does not ask for packed answers where the page cannot unpack them', async () => {
    const { bridge, seen } = page({ body: '{"a":1}', type: 'application/json' }, false);
    await expect(bridge.invoke('app_settings')).resolves.toEqual({ a: 1 });
    expect(seen[0]).toEqual({ 'Content-Type': 'application/json' });
  });
});

describe('the unpacker', () => {
  const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);
  const pack = (value: string) => {
    const out = gzipSync(value);
    return out.buffer.slice(out.byteOffset, out.byteOffset + out.byteLength) as ArrayBuffer;
  };

  // A worker that answers as the real one does; `behave` can make it fail in the ways a worker can.
  // While `holding`, its replies wait; `release` hands them back in the reverse order.
  function fakeWorker(behave: 'answer' | 'fail to load' | 'report a damaged body' = 'answer') {
    const posted: UnpackRequest[] = [];
    const replies: UnpackReply[] = [];
    const waiting: UnpackReply[] = [];
    const deliver = (data: UnpackReply) => {
      replies.push(data);
      setTimeout(() => worker.onmessage?.(new MessageEvent('message', { data })), 0);
    };
    const control = {
      holding: false,
      waiting,
      release() {
        control.holding = false;
        for (const data of waiting.splice(0).reverse()) deliver(data);
      },
    };
    const serve = createUnpackService(DecompressionStream, (reply) => {
      if (control.holding) waiting.push(reply);
      else deliver(reply);
    });
    const worker: UnpackWorker = {
      onmessage: null,
      onerror: null,
      postMessage(message) {
        posted.push(message);
        if (behave === 'fail to load') {
          setTimeout(() => worker.onerror?.(new Event('error')), 0);
        } else if (behave === 'report a damaged body') {
          deliver({ id: message.id, error: 'TypeError: incorrect header check' });
        } else {
          // The page keeps what it posted; the worker gets a copy, as a structured clone would.
          void serve({ ...message, packed: message.packed.slice(0) });
        }
      },
      terminate() {},
    };
    return { worker, posted, replies, control };
  }

  const repliesWaiting = async (control: { waiting: unknown[] }, count: number) => {
    while (control.waiting.length < count) await new Promise((done) => setTimeout(done, 1));
  };

  it('unpacks in the worker, started before the first answer', async () => {
    const { worker, posted } = fakeWorker();
    let started = 0;
    const unpacker = createUnpacker(DecompressionStream, () => {
      started += 1;
      return worker;
    });
    expect(started).toBe(1);
    await expect(unpacker.unpack(pack('{"a":1}')).then(text)).resolves.toBe('{"a":1}');
    await expect(unpacker.unpack(pack('[2]')).then(text)).resolves.toBe('[2]');
    expect(posted).toHaveLength(2);
    expect(started).toBe(1);
  });

  it('hands each answer to the request it belongs to', async () => {
    const { worker, control } = fakeWorker();
    const unpacker = createUnpacker(DecompressionStream, () => worker);
    control.holding = true;
    const both = Promise.all([unpacker.unpack(pack('first')), unpacker.unpack(pack('second'))]);
    await repliesWaiting(control, 2);
    control.release();
    await expect(both.then((all) => all.map(text))).resolves.toEqual(['first', 'second']);
  });

  it.each([
    ['no worker can be started here', null],
    ['starting the worker throws', () => {
      throw new Error('blocked by the page policy');
    }],
    ['the worker fails to load', () => fakeWorker('fail to load').worker],
  ])('unpacks on the page when %s', async (_name, start) => {
    const unpacker = createUnpacker(DecompressionStream, start);
    await expect(unpacker.unpack(pack('{"todos":[]}')).then(text)).resolves.toBe('{"todos":[]}');
    await expect(unpacker.unpack(pack('{"b":2}')).then(text)).resolves.toBe('{"b":2}');
    await expect(unpacker.read(pack('{"todos":[{"id":1}]}'))).resolves.toEqual({ todos: [{ id: 1 }] });
  });

  it('fails the request whose body the worker could not unpack', async () => {
    const unpacker = createUnpacker(DecompressionStream, () => fakeWorker('report a damaged body').worker);
    await expect(unpacker.unpack(pack('x'))).rejects.toThrow('incorrect header check');
  });

  const store = (count: number) => ({
    todos: Array.from({ length: count }, (_, i) => ({ id: i + 1, title: `Task ${i + 1}`, state: 'To Do' })),
    timer: null as null | { todoId: number },
  });
  type Store = ReturnType<typeof store>;
  const withState = (answer: Store, id: number, state: string): Store => ({
    ...answer,
    todos: answer.todos.map((todo) => (todo.id === id ? { ...todo, state } : todo)),
  });

  it('reads an answer like the one before it as a patch over the objects the page already holds', async () => {
    const { worker, replies } = fakeWorker();
    const unpacker = createUnpacker(DecompressionStream, () => worker);
    const first = store(200);
    const second = withState(first, 50, 'Done');
    const third = { ...withState(second, 7, 'Doing'), timer: { todoId: 7 } };
    const read = [] as Store[];
    for (const answer of [first, second, third]) read.push((await unpacker.read(pack(JSON.stringify(answer)))) as Store);
    expect(read).toEqual([first, second, third]);
    expect(replies.map((reply) => ('patch' in reply ? 'patch' : 'bytes'))).toEqual(['bytes', 'patch', 'patch']);
    // Only the changed tasks are new objects; the rest are the ones read first.
    expect(read[2]!.todos.filter((todo, i) => todo !== read[0]!.todos[i]).map((todo) => todo.id)).toEqual([7, 50]);
    expect(read[1]).not.toBe(read[0]);
  });

  it('reads an answer whole when the worker patched it against one the page does not hold', async () => {
    const { worker, posted, replies, control } = fakeWorker();
    const unpacker = createUnpacker(DecompressionStream, () => worker);
    const first = store(30);
    const second = withState(first, 3, 'Done');
    const third = withState(second, 4, 'Done');
    await unpacker.read(pack(JSON.stringify(first)));
    // The second comes as a patch against the first and the third whole; handed back the other
    // way round, the patch no longer fits what the page then holds.
    control.holding = true;
    const reads = Promise.all([unpacker.read(pack(JSON.stringify(second))), unpacker.read(pack(JSON.stringify(third)))]);
    await repliesWaiting(control, 2);
    control.release();
    await expect(reads).resolves.toEqual([second, third]);
    // As handed back: the third whole, then the second's patch.
    expect(replies.slice(1, 3).map((reply) => ('patch' in reply ? 'patch' : 'bytes'))).toEqual(['bytes', 'patch']);
    expect(posted.map((request) => request.read?.base)).toEqual([0, 1, 1, 0]);
    // What the page holds now is what the worker kept last: the next answer is a patch again.
    await expect(unpacker.read(pack(JSON.stringify(third)))).resolves.toEqual(third);
    expect(replies.at(-1)).toHaveProperty('patch');
  });

  it.each([
    ['text that is not JSON', 'not json', /JSON/],
    ['a damaged body', null, /./],
  ])('fails a read of %s, and reads the next answer whole', async (_name, body, failure) => {
    const { worker } = fakeWorker();
    const unpacker = createUnpacker(DecompressionStream, () => worker);
    await unpacker.read(pack(JSON.stringify(store(10))));
    const bad = body === null ? pack(JSON.stringify(store(10))).slice(0, 30) : pack(body);
    await expect(unpacker.read(bad)).rejects.toThrow(failure);
    const next = withState(store(10), 2, 'Done');
    await expect(unpacker.read(pack(JSON.stringify(next)))).resolves.toEqual(next);
  });
});
