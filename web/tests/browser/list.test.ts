// The task list, its header, global search and find in page, in the built page inside the stand-in
// shell: what the list shows for each scope, filter and sort, what its menus, selection, mark-done
// send, how the two search facilities find things, and which rows a change and its answers render.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { AppSnapshot } from '../../src/client/records.ts';
import { previewSettings, previewSnapshot } from '../../src/client/sampleWorkspace.ts';
import { launch, openApp, type AppPage, type Browser } from './harness.ts';

const CLOCK = new Date('2026-06-20T10:00:00Z');

let browser: Browser;
beforeAll(async () => {
  browser = await launch();
});
afterAll(async () => {
  await browser?.close();
});

// Drags run on the real clock: their measuring follows animation frames.
async function open(path: string, options: { realClock?: boolean } = {}): Promise<AppPage> {
  const setup = { windowLabel: 'main', snapshot: previewSnapshot(null), settings: previewSettings() };
  const app = await openApp(browser, path, setup, options.realClock ? {} : { clock: CLOCK });
  await app.page.locator('.task-row').first().waitFor();
  return app;
}

const rowIds = (app: AppPage) =>
  app.page.locator('.task-row .task-row-button').evaluateAll((nodes) => nodes.map((node) => node.getAttribute('aria-label')!.split(':')[0]));
const inputsOf = async (app: AppPage, command: string) => (await app.invokes(command)).map((entry) => (entry.args as { input: unknown }).input);

describe('filters, views and sorts', () => {
  it('narrows and orders the rows through the header controls', async () => {
    const app = await open('/?projectId=1&todoId=128');
    expect(await rowIds(app)).toEqual(['T-128', 'T-132', 'T-133', 'T-131', 'LIFE-8', 'T-103']);
    const header = app.page.getByRole('complementary', { name: 'Task list' });

    await header.getByRole('combobox', { name: 'Filter by state' }).selectOption('Done');
    expect(await rowIds(app)).toEqual(['T-129', 'T-130', 'T-097']);
    await header.getByRole('button', { name: 'Filter tasks' }).click();
    await header.getByRole('menuitemradio', { name: /^Tasks/u }).click();

    await header.getByRole('searchbox', { name: 'Search tasks or ID' }).fill('security');
    await expect.poll(() => rowIds(app)).toEqual(['T-131']);
    await header.getByRole('searchbox', { name: 'Search tasks or ID' }).fill('');

    await header.getByRole('radio', { name: 'Priority View' }).click();
    expect(await header.getByRole('combobox', { name: 'Sort tasks' }).inputValue()).toBe('default');
    const byPriority = await rowIds(app);
    expect(byPriority[0]).toBe('T-131');
    expect(await header.getByRole('button', { name: /^Collapse subtasks/u }).count()).toBe(0);

    await header.getByRole('button', { name: 'Hide Delegated Tasks' }).click();
    expect(await rowIds(app)).not.toContain('T-103');
    await app.close();
  });
});

describe('selection, menus and mark-done', () => {
  // A row that changes after it first rendered costs the desktop window a repaint of the whole page.
  it('the open task\'s row is selected from its first render, and a new pick moves the selection', async () => {
    const watch = `window.__selectedLater = [];
      new MutationObserver((records) => {
        for (const record of records) if (record.attributeName === 'data-selected') window.__selectedLater.push(record.target.dataset.todoId + '=' + record.target.dataset.selected);
      }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-selected'] });`;
    // The store's own pick, which comes with its first answer after the page has rendered without it.
    const setup = { windowLabel: 'main', snapshot: { ...previewSnapshot(null), selectedTodoId: 133 }, settings: previewSettings() };
    const app = await openApp(browser, '/', setup, { clock: CLOCK, initScript: `${watch} window.__delays.app_snapshot = 300;` });
    await app.page.locator('.task-row').first().waitFor();
    const selected = () => app.page.locator('.task-row[data-selected="true"]').evaluateAll((rows) => rows.map((row) => (row as HTMLElement).dataset.todoId));
    const later = () => app.page.evaluate(() => (window as unknown as { __selectedLater: string[] }).__selectedLater);
    expect(await selected()).toEqual(['133']);
    expect(await later()).toEqual([]);
    await app.page.getByRole('button', { name: 'T-131: Resolve auth token scope' }).click();
    await expect.poll(selected).toEqual(['131']);
    expect(await later()).toEqual(expect.arrayContaining(['133=false', '131=true']));
    await app.close();
  });

  it('the task menu pops up natively inside the shell', async () => {
    const app = await open('/?projectId=1&todoId=133');
    await app.page.getByRole('button', { name: 'T-131: Resolve auth token scope' }).click({ button: 'right' });
    await app.page.clock.runFor(400);
    await expect.poll(async () => (await app.invokes('plugin:menu|popup')).length).toBe(1);
    const sent = JSON.stringify((await app.invokes('plugin:menu|popup'))[0]!.args);
    for (const text of ['New subtask', 'Copy task link', 'Set status', 'Ready to Test', '🔴 Urgent', 'Delete task']) expect(sent).toContain(text);
    expect(await app.page.getByRole('menu', { name: 'Task actions' }).count()).toBe(0);
    await app.close();
  });

  it('ctrl-click selects two tasks and the in-page menu acts on both', async () => {
    const app = await open('/?projectId=1&todoId=133');
    // A rejected native popup falls back to the in-page menu.
    await app.fail('plugin:menu|popup', 'no menus here');
    await app.page.getByRole('button', { name: 'T-131: Resolve auth token scope' }).click({ modifiers: ['Control'] });
    expect(await app.page.locator('.task-row-button[aria-pressed="true"]').count()).toBe(2);
    await app.page.getByRole('button', { name: 'T-131: Resolve auth token scope' }).click({ button: 'right' });
    // The menu waits a moment for the clipboard, which a headless page never answers.
    await app.page.clock.runFor(400);
    const menu = app.page.getByRole('menu', { name: 'Task actions' });
    expect(await menu.getByRole('menuitem').first().textContent()).toBe('New subtask');
    expect(await menu.getByRole('menuitem', { name: 'Delete 2 tasks' }).count()).toBe(1);
    await menu.getByRole('group', { name: 'Set status' }).getByRole('menuitem', { name: 'Icebox' }).click();
    expect(await menu.count()).toBe(0);
    await expect.poll(() => inputsOf(app, 'update_todos_state')).toEqual([{ todoIds: [133, 131], state: 'Icebox', actorName: 'You' }]);

    await app.page.getByRole('button', { name: 'T-131: Resolve auth token scope' }).click({ button: 'right' });
    await app.page.clock.runFor(400);
    await app.page.getByRole('menu', { name: 'Task actions' }).getByRole('menuitem', { name: '🔴 Urgent' }).click();
    await expect.poll(async () => (await inputsOf(app, 'update_todo_priority')).length).toBe(2);
    await app.page.keyboard.press('Escape');

    await app.page.locator('.task-rows').click({ button: 'right', position: { x: 100, y: 560 } });
    const background = app.page.getByRole('menu', { name: 'List actions' });
    expect(await background.getByRole('menuitem').allTextContents()).toEqual(['New task', 'Add Subproject', 'Link Project…']);
    await app.page.keyboard.press('Escape');
    expect(await background.count()).toBe(0);
    await app.close();
  });

  it('ctrl-click on a selected task takes it out of the selection, and the detail moves to a task still selected', async () => {
    const app = await open('/?projectId=1&todoId=133');
    const pressed = () => app.page.locator('.task-row-button[aria-pressed="true"]').evaluateAll((nodes) => nodes.map((node) => node.getAttribute('aria-label')!.split(':')[0]));
    await app.page.getByRole('button', { name: 'T-131: Resolve auth token scope' }).click({ modifiers: ['Control'] });
    await app.page.getByRole('button', { name: 'T-128: Wire up MCP server' }).click({ modifiers: ['Control'] });
    expect((await pressed()).sort()).toEqual(['T-128', 'T-131', 'T-133']);
    // Another task off: the detail keeps the task it shows.
    await app.page.getByRole('button', { name: 'T-131: Resolve auth token scope' }).click({ modifiers: ['Control'] });
    await expect.poll(async () => (await pressed()).sort()).toEqual(['T-128', 'T-133']);
    expect(new URL(app.page.url()).searchParams.get('todoId')).toBe('128');
    // The detail's own task off: the detail moves to one still selected, the selection stays.
    await app.page.getByRole('button', { name: 'T-128: Wire up MCP server' }).click({ modifiers: ['Control'] });
    await expect.poll(async () => (await pressed()).sort()).toEqual(['T-133']);
    expect(new URL(app.page.url()).searchParams.get('todoId')).toBe('133');
    // The last one stays.
    await app.page.getByRole('button', { name: 'T-133: Create project action' }).click({ modifiers: ['Control'] });
    expect(await pressed()).toEqual(['T-133']);
    await app.close();
  });

  it('the Done button sends the change after the row has gone and selects the next task', async () => {
    const app = await open('/?projectId=1&todoId=133');
    await app.page.getByRole('button', { name: 'Mark T-133 done' }).click();
    await app.page.clock.runFor(250);
    await expect.poll(() => inputsOf(app, 'update_todo_state')).toEqual([{ todoId: 133, state: 'Done', actorName: 'You' }]);
    await expect.poll(() => new URL(app.page.url()).searchParams.get('todoId')).toBe('131');
    await app.close();
  });
});

describe('drag and drop', () => {
  it('dropping in the right half of a row makes the task its last child, with one indicator and no labels', async () => {
    const app = await open('/?projectId=1', { realClock: true });
    const from = (await app.page.getByRole('button', { name: 'T-131: Resolve auth token scope' }).boundingBox())!;
    await app.page.mouse.move(from.x + 20, from.y + 10);
    await app.page.mouse.down();
    await app.page.mouse.move(from.x + 30, from.y + 4, { steps: 3 });
    const target = (await app.page.locator('.task-row[data-todo-id="128"]').boundingBox())!;
    await app.page.mouse.move(target.x + target.width * 0.8, target.y + target.height / 2, { steps: 6 });
    await app.page.mouse.move(target.x + target.width * 0.8 + 1, target.y + target.height / 2);
    await expect.poll(() => app.page.locator('.task-row[data-todo-id="128"]').getAttribute('data-drop')).toBe('child-inside');
    // One row shows where the drop goes, and nothing is drawn over the rows' text.
    expect(await app.page.locator('[data-drop]').count()).toBe(1);
    expect(await app.page.locator('.task-rows [aria-hidden="true"]:not(svg)').evaluateAll((nodes) => nodes.filter((node) => node.textContent?.includes('“')).length)).toBe(0);
    expect(await app.page.locator('.task-list .sr-only[aria-live]').textContent()).toBe('Inside “Wire up MCP server”');
    await app.page.mouse.up();
    // The new parent already has three subtasks, so the task goes to index 3.
    await expect.poll(() => inputsOf(app, 'reorder_todo')).toEqual([{ todoId: 131, newParentId: 128, newIndex: 3, newProjectId: 1 }]);
    expect(await app.page.locator('[data-drop]').count()).toBe(0);
    await app.close();
  });

  it('a drop in the lower part of a row shows a line after it, indented to the row', async () => {
    const app = await open('/?projectId=1', { realClock: true });
    const from = (await app.page.getByRole('button', { name: 'T-131: Resolve auth token scope' }).boundingBox())!;
    await app.page.mouse.move(from.x + 20, from.y + 10);
    await app.page.mouse.down();
    await app.page.mouse.move(from.x + 30, from.y + 4, { steps: 3 });
    const target = (await app.page.locator('.task-row[data-todo-id="128"]').boundingBox())!;
    await app.page.mouse.move(target.x + 40, target.y + target.height - 3, { steps: 6 });
    await expect.poll(() => app.page.locator('.task-row[data-todo-id="128"]').getAttribute('data-drop')).toBe('sibling-after');
    const line = await app.page.locator('.task-row[data-todo-id="128"]').evaluate((row) => {
      const after = getComputedStyle(row, '::after');
      return { height: after.height, bottom: after.bottom };
    });
    expect(line).toEqual({ height: '2px', bottom: '0px' });
    await app.page.keyboard.press('Escape');
    await app.page.mouse.up();
    await app.close();
  });

  // The drag library adds its texts for screen readers once it has mounted: inserted into the list,
  // they repainted most of the desktop window right after its first paint.
  it('the rows are described by the drag instructions, which are kept outside the workspace', async () => {
    const app = await open('/?projectId=1');
    const describedBy = await app.page.locator('.task-row [aria-describedby]').first().getAttribute('aria-describedby');
    const instructions = app.page.locator(`[id="${describedBy}"]`);
    expect(await instructions.textContent()).toContain('press the space bar');
    expect(await instructions.evaluate((node) => node.closest('.workspace') === null)).toBe(true);
    await app.close();
  });

  it('a drop above the first row sends a root placement at index 0', async () => {
    const app = await open('/?projectId=1', { realClock: true });
    const from = (await app.page.getByRole('button', { name: 'T-131: Resolve auth token scope' }).boundingBox())!;
    await app.page.mouse.move(from.x + 20, from.y + 10);
    await app.page.mouse.down();
    await app.page.mouse.move(from.x + 30, from.y + 4, { steps: 3 });
    const first = (await app.page.locator('.task-row[data-todo-id="128"] .task-row-line').boundingBox())!;
    await app.page.mouse.move(first.x + 40, first.y + 2, { steps: 6 });
    await app.page.mouse.up();
    await expect.poll(() => inputsOf(app, 'reorder_todo')).toEqual([{ todoId: 131, newIndex: 0, newProjectId: 1 }]);
    await app.close();
  });
});

describe('global search and find in page', () => {
  it('Ctrl+P ranks tasks and Enter opens the first one', async () => {
    const app = await open('/?projectId=1&todoId=128');
    await app.page.keyboard.press('Control+p');
    const dialog = app.page.getByRole('dialog', { name: 'Search app' });
    expect(await dialog.getByRole('option').allTextContents()).toEqual(['Project NotesOpen notes for quorselquorsel · Project']);
    await dialog.getByRole('searchbox', { name: 'Search the whole app' }).fill('t-131');
    await expect.poll(() => dialog.getByRole('option').first().getAttribute('aria-label')).toBe('T-131 Resolve auth token scope quorsel Needs Feedback');
    await app.page.keyboard.press('Enter');
    expect(await dialog.count()).toBe(0);
    await expect.poll(() => new URL(app.page.url()).search).toBe('?projectId=1&todoId=131');
    await app.close();
  });

  it('Ctrl+F counts the matches outside the bar, steps through them and clears on close', async () => {
    const app = await open('/?projectId=1&todoId=128');
    // The description editor mounts after the detail's first paint; its text is part of the page.
    await app.page.getByRole('textbox', { name: 'Description Markdown' }).waitFor();
    await app.page.keyboard.press('Control+f');
    const bar = app.page.getByRole('search', { name: 'Find in page' });
    await bar.getByRole('searchbox', { name: 'Find in page' }).fill('mcp');
    const count = bar.locator('.find-count');
    const total = Number((await count.textContent())!.split('/')[1]);
    expect(total).toBeGreaterThan(1);
    expect(await count.textContent()).toBe(`1/${total}`);
    await bar.getByRole('searchbox', { name: 'Find in page' }).press('Shift+Enter');
    expect(await count.textContent()).toBe(`${total}/${total}`);
    await app.page.keyboard.press('Control+g');
    expect(await count.textContent()).toBe(`1/${total}`);
    // Matches in hidden parts of the page have no rectangles; the visible ones each have one.
    expect(await app.page.locator('#find-in-page-highlight-layer > div').count()).toBeGreaterThan(0);
    expect(await app.page.evaluate(() => (CSS as unknown as { highlights: Map<string, unknown> }).highlights.has('find-all'))).toBe(true);
    await bar.getByRole('searchbox', { name: 'Find in page' }).fill('   ');
    expect(await count.textContent()).toBe('0/0');
    await bar.getByRole('button', { name: 'Close find' }).click();
    expect(await app.page.locator('#find-in-page-highlight-layer').count()).toBe(0);
    await app.close();
  });
});

describe('top bar', () => {
  it('the project menu, the window menu and the theme toggle', async () => {
    const app = await open('/?projectId=1&todoId=128');
    await app.page.getByRole('button', { name: /^Select project: quorsel/u }).click();
    const projects = app.page.getByRole('menu', { name: 'Projects' });
    expect(await projects.getByRole('menuitem').allTextContents()).toEqual([expect.stringMatching(/^All Projects/u), expect.stringMatching(/^quorsel/u)]);
    await projects.getByRole('menuitem', { name: /^All Projects/u }).click();
    await expect.poll(() => new URL(app.page.url()).search).toBe('?projectId=0');
    expect(await app.page.getByRole('button', { name: /^Project quorsel, \d+ tasks$/u }).count()).toBe(1);

    await app.page.getByRole('button', { name: 'Switch windows' }).click();
    const windows = app.page.getByRole('menu', { name: 'Open windows' });
    await expect.poll(() => windows.getByRole('menuitem').count()).toBe(1);
    expect(await windows.getByRole('menuitem').isDisabled()).toBe(true);
    await app.page.keyboard.press('Escape');
    expect(await windows.count()).toBe(0);
    await app.close();
  });
});

// Counts the commits in which each task row re-rendered (mounts aside), through React's developer
// tools hook: a row's component is the one whose own element is the row.
const ROW_RENDERS = `(() => {
  window.__rowRenders = {};
  const visit = (fiber) => {
    for (let node = fiber; node; node = node.sibling) {
      const own = node.child && node.child.stateNode;
      if (typeof node.type !== 'string' && node.alternate !== null && (node.flags & 1) === 1 && own instanceof Element && own.classList.contains('task-row')) {
        const id = own.getAttribute('data-todo-id');
        window.__rowRenders[id] = (window.__rowRenders[id] || 0) + 1;
      }
      // A subtree React did not go into keeps its children.
      if (node.child && (node.alternate === null || node.child !== node.alternate.child)) visit(node.child);
    }
  };
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject: () => 1,
    checkDCE() {},
    onScheduleFiberRoot() {},
    onCommitFiberUnmount() {},
    onPostCommitFiberRoot() {},
    onCommitFiberRoot(_id, root) { visit(root.current.child); },
  };
})()`;

describe('a change and the answers that follow it', () => {
  const rowRenders = (app: AppPage) => app.page.evaluate(() => (window as unknown as { __rowRenders: Record<string, number> }).__rowRenders);
  const badge = (app: AppPage, id: number) => app.page.locator(`.task-row[data-todo-id="${id}"] .state-badge`).textContent();

  async function openWithRail(path: string, initScript?: string): Promise<AppPage> {
    const setup = { windowLabel: 'main', snapshot: previewSnapshot(null), settings: { ...previewSettings(), taskDetailsRailHidden: false } };
    const app = await openApp(browser, path, setup, { clock: CLOCK, ...(initScript ? { initScript } : {}) });
    await app.page.locator('.task-row').first().waitFor();
    await app.page.locator('input[aria-label="Selected task title"]').waitFor();
    return app;
  }

  it('the row shows the state chosen in the side rail before the write answers, and keeps it with the answer', async () => {
    const app = await openWithRail('/?projectId=1&todoId=131');
    // The store answers late, with the task in its new state.
    await app.page.evaluate(() => {
      const scope = window as unknown as { __delays: Record<string, number>; __snapshot: AppSnapshot };
      scope.__delays['update_todo_state'] = 2000;
      scope.__snapshot = { ...scope.__snapshot, todos: scope.__snapshot.todos.map((todo) => (todo.id === 131 ? { ...todo, state: 'Ready to Test' } : todo)) };
    });
    const state = app.page.locator('select[aria-label="State"]');
    if (!(await state.isVisible())) await app.page.getByRole('button', { name: 'Show details' }).click();
    await state.selectOption('Ready to Test');
    expect(await badge(app, 131)).toBe('READY TO TEST');
    expect(await inputsOf(app, 'update_todo_state')).toEqual([{ todoId: 131, state: 'Ready to Test', actorName: 'You' }]);
    await app.page.clock.runFor(2500);
    expect(await badge(app, 131)).toBe('READY TO TEST');
    expect(await state.inputValue()).toBe('Ready to Test');
    await app.close();
  });

  it('a snapshot read again re-renders the rows of the tasks that changed and no other', async () => {
    const app = await openWithRail('/?projectId=1&todoId=128', ROW_RENDERS);
    await app.page.clock.runFor(1000);
    const shown = await rowIds(app);
    expect(shown.length).toBeGreaterThan(3);
    // Another process renames one task: every record arrives as a new object, one of them changed.
    await app.page.evaluate(() => {
      const scope = window as unknown as { __snapshot: AppSnapshot; __rowRenders: Record<string, number> };
      const fresh = JSON.parse(JSON.stringify(scope.__snapshot)) as AppSnapshot;
      scope.__snapshot = { ...fresh, todos: fresh.todos.map((todo) => (todo.id === 133 ? { ...todo, title: 'Create the project action' } : todo)) };
      scope.__rowRenders = {};
    });
    await app.emit('todos:changed', { todoId: 133, changeType: 'title_changed' });
    await expect.poll(() => app.page.getByRole('button', { name: 'T-133: Create the project action' }).count()).toBe(1);
    await app.page.clock.runFor(1000);
    expect(Object.keys(await rowRenders(app))).toEqual(['133']);
    // The same records once more: no row renders.
    await app.page.evaluate(() => {
      const scope = window as unknown as { __snapshot: AppSnapshot; __rowRenders: Record<string, number> };
      scope.__snapshot = JSON.parse(JSON.stringify(scope.__snapshot)) as AppSnapshot;
      scope.__rowRenders = {};
    });
    await app.emit('todos:changed', { changeType: 'database_file_changed' });
    await expect.poll(async () => (await app.invokes('app_snapshot')).length).toBeGreaterThan(2);
    await app.page.clock.runFor(1000);
    expect(await rowRenders(app)).toEqual({});
    await app.close();
  });

  it("a row's timer takes its priority's colour in each theme", async () => {
    const app = await openWithRail('/?projectId=1&todoId=128');
    const timer = app.page.getByRole('button', { name: 'Start timer from task list for T-131' });
    const colour = () => timer.evaluate((node) => getComputedStyle(node).color);
    expect(await colour()).toBe('rgb(209, 69, 59)');
    // The shell stores the new theme and answers with it.
    await app.answer('update_app_settings', { ...previewSettings(), taskDetailsRailHidden: false, theme: 'dark' });
    await app.page.getByRole('button', { name: 'Switch to Wood Dark theme' }).click();
    await expect.poll(() => app.page.locator('.app-root').getAttribute('data-theme')).toBe('dark');
    expect(await colour()).toBe('rgb(229, 118, 107)');
    await app.close();
  });
});
