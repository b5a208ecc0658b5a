// The window's snapshot reads inside a stand-in desktop shell that packs its large answers as the
// real one does: the packed answer arrives intact, and a snapshot read again after another process
// changed one task hands the rows of the other tasks the very records they had.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { previewSettings, previewSnapshot } from '../../src/client/sampleWorkspace.ts';
import { launch, openApp, type AppPage, type Browser, type ShellSetup } from './harness.ts';

const CLOCK = new Date('2026-06-20T10:00:00Z');

let browser: Browser;
beforeAll(async () => {
  browser = await launch();
});
afterAll(async () => {
  await browser?.close();
});

// Packs the stand-in's snapshot answers as gzip, as the shell does for a page that says it can
// unpack them, and counts them.
const PACKING_SHELL = `{
  const answer = window.fetch;
  window.__packed = 0;
  window.fetch = async (input, init) => {
    const response = await answer(input, init);
    const url = typeof input === 'string' ? input : input.url;
    if (url !== 'ipc://localhost/app_snapshot' || init?.headers?.['X-Kestrovan-Accept'] !== 'gzip') return response;
    window.__packed += 1;
    const packed = response.body.pipeThrough(new CompressionStream('gzip'));
    return new Response(packed, { status: 200, headers: { 'Content-Type': 'application/gzip' } });
  };
}`;

// Keeps, after every commit, the task record each task row was rendered with, by display id.
const ROW_RECORDS = `{
  window.__rowRecords = new Map();
  const visit = (root) => {
    const records = new Map();
    const stack = [root];
    while (stack.length) {
      const fiber = stack.pop();
      const props = fiber.memoizedProps;
      if (typeof fiber.type === 'function' && props && props.todo && props.handlers) records.set(props.todo.displayId, props.todo);
      if (fiber.sibling) stack.push(fiber.sibling);
      if (fiber.child) stack.push(fiber.child);
    }
    window.__rowRecords = records;
  };
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    isDisabled: false,
    renderers: new Map(),
    inject: () => 1,
    checkDCE: () => undefined,
    onScheduleFiberRoot: () => undefined,
    onCommitFiberRoot: (_id, root) => visit(root.current),
    onPostCommitFiberRoot: () => undefined,
    onCommitFiberUnmount: () => undefined,
  };
  window.__markRows = () => { window.__rowsBefore = window.__rowRecords; };
  window.__newRecords = () =>
    [...window.__rowRecords].filter(([id, record]) => window.__rowsBefore.get(id) !== record).map(([id]) => id);
}`;

interface RowWindow {
  __packed: number;
  __markRows(): void;
  __newRecords(): string[];
  __snapshot: { todos: Array<{ id: number; title: string }> };
}

function shell(): ShellSetup {
  const snapshot = previewSnapshot(null);
  snapshot.selectedTodoId = 0;
  return { windowLabel: 'main', snapshot, settings: previewSettings() };
}

async function rowTitles(app: AppPage): Promise<string[]> {
  return app.page.locator('.task-row .task-row-title').allTextContents();
}

describe('snapshot reads', () => {
  it('a packed snapshot arrives intact, and a read after another process changed one task keeps the records of the others', async () => {
    const setup = shell();
    const app = await openApp(browser, '/', setup, { clock: CLOCK, initScript: PACKING_SHELL + ROW_RECORDS });
    await app.page.locator('.task-row').first().waitFor();
    const titles = await rowTitles(app);
    expect(titles.length).toBeGreaterThan(3);
    for (const todo of setup.snapshot.todos.filter((candidate) => titles.includes(candidate.title)).slice(0, 3)) {
      expect(titles).toContain(todo.title);
    }
    // Let the first answers and the views' own first reads settle before marking the rows.
    await app.page.clock.runFor(3000);
    const changed = setup.snapshot.todos.find((todo) => todo.title === titles[1])!;
    await app.page.evaluate((id) => {
      const scope = window as unknown as RowWindow;
      scope.__markRows();
      scope.__snapshot.todos.find((todo) => todo.id === id)!.title = 'Caulk the hull';
    }, changed.id);
    await app.emit('todos:changed', { changeType: 'database_file_changed' });
    await expect.poll(() => rowTitles(app)).toEqual(titles.map((title) => (title === changed.title ? 'Caulk the hull' : title)));
    expect(await app.page.evaluate(() => (window as unknown as RowWindow).__newRecords())).toEqual([changed.displayId]);
    // Both the first read and the read again were packed, so the page unpacked each one.
    expect(await app.page.evaluate(() => (window as unknown as RowWindow).__packed)).toBeGreaterThanOrEqual(2);
    expect(app.errors).toEqual([]);
    await app.close();
  });
});
