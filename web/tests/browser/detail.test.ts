// The task detail inside the stand-in shell: the editor's own saving on the fake clock, the conflict
// banner, the table of contents, diagrams, pasted HTML, the header's title and state menu, the
// payload of every side-rail edit, and deleting a task worktree that holds changes.

import type { Locator } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { AppSnapshot, TodoSummary } from '../../src/client/records.ts';
import { generatedTodos, previewSettings, previewSnapshot } from '../../src/client/sampleWorkspace.ts';
import { launch, openApp, type AppPage, type Browser, type ShellSetup } from './harness.ts';

const CLOCK = new Date('2026-06-20T10:00:00Z');

let browser: Browser;
beforeAll(async () => {
  browser = await launch();
});
afterAll(async () => {
  await browser?.close();
});

function snapshotWith(todoId: number, fields: Partial<TodoSummary>): AppSnapshot {
  const snapshot = previewSnapshot(null);
  snapshot.todos = snapshot.todos.map((todo) => (todo.id === todoId ? { ...todo, ...fields } : todo));
  return snapshot;
}

// Edits fail here, so the shown snapshot stays as it was and only the sent payloads count.
const EDITS = [
  'update_todo_description',
  'update_todo_title',
  'set_todo_tags',
  'update_todo_priority',
  'reorder_todo',
  'update_todo_deadline',
  'update_time_log_duration',
  'delete_time_log',
  'add_manual_time_log',
  'add_todo_dependency',
  'remove_todo_dependency',
  'set_todo_toc_visibility',
  'update_todo_state',
];

async function open(path: string, snapshot: AppSnapshot = previewSnapshot(null)): Promise<AppPage> {
  const setup: ShellSetup = { windowLabel: 'main', snapshot, settings: { ...previewSettings(), theme: 'light' } };
  const app = await openApp(browser, path, setup, { clock: CLOCK });
  await app.page.locator('.app-root').waitFor();
  for (const command of EDITS) await app.fail(command, 'refused in test');
  return app;
}

const inputs = async (app: AppPage, command: string) => (await app.invokes(command)).map((entry) => (entry.args as { input: unknown }).input);

async function pauseClock(app: AppPage): Promise<number> {
  const now = await app.page.evaluate(() => Date.now());
  await app.page.clock.pauseAt(new Date(now + 1000));
  return now + 1000;
}

describe('the Markdown editor', () => {
  it('saves once, two seconds after the last key, however long the typing goes on', async () => {
    const app = await open('/?projectId=1&todoId=128', snapshotWith(128, { descriptionMarkdown: 'Start' }));
    const editor = app.page.getByRole('textbox', { name: 'Description Markdown' });
    await editor.waitFor();
    await pauseClock(app);
    await editor.click();
    await app.page.keyboard.press('Control+End');
    for (let i = 0; i < 25; i += 1) {
      await app.page.keyboard.type('x');
      await app.page.clock.runFor(200);
    }
    expect(await inputs(app, 'update_todo_description')).toEqual([]);
    expect(await app.page.getByRole('status').filter({ hasText: 'Saving...' }).count()).toBe(1);
    await app.page.clock.runFor(1700);
    expect(await inputs(app, 'update_todo_description')).toEqual([]);
    await app.page.clock.runFor(200);
    const saved = await inputs(app, 'update_todo_description');
    expect(saved).toHaveLength(1);
    expect(saved[0]).toMatchObject({ todoId: 128, actorName: 'You' });
    expect((saved[0] as { descriptionMarkdown: string }).descriptionMarkdown).toBe(`Start${'x'.repeat(25)}`);
    await app.close();
  });

  it('a long text arrives in steps, yet links resolve from definitions at its end, Ctrl+End reaches its very end and a save holds all of it', async () => {
    const body = Array.from({ length: 600 }, (_, i) => `line ${i} with *some* text`).join('\n\n');
    const description = `See [docs][d] first\n\n${body}\n\n[d]: https://example.com/d`;
    const app = await open('/?projectId=1&todoId=128', snapshotWith(128, { descriptionMarkdown: description }));
    const editor = app.page.getByRole('textbox', { name: 'Description Markdown' });
    await editor.locator('a', { hasText: 'docs' }).waitFor();
    expect(await editor.locator('a', { hasText: 'docs' }).getAttribute('href')).toBe('https://example.com/d');
    await pauseClock(app);
    await editor.locator('p', { hasText: 'line 3 with' }).click();
    await app.page.keyboard.press('Control+End');
    await app.page.keyboard.type('Z');
    await app.page.clock.runFor(2100);
    const [saved] = (await inputs(app, 'update_todo_description')) as Array<{ descriptionMarkdown: string }>;
    expect(saved!.descriptionMarkdown).toBe(`See [docs](https://example.com/d) first\n\n${body}Z`);
    await app.close();
  });

  it('a text changed elsewhere during unsaved edits shows the banner and saves nothing; Reload and Overwrite resolve it', async () => {
    const app = await open('/?projectId=1&todoId=128');
    const editor = app.page.getByRole('textbox', { name: 'Description Markdown' });
    await editor.waitFor();
    const changeElsewhere = async (text: string) => {
      await app.page.evaluate((next) => {
        const scope = window as unknown as { __snapshot: AppSnapshot };
        scope.__snapshot = { ...scope.__snapshot, todos: scope.__snapshot.todos.map((t) => (t.id === 128 ? { ...t, descriptionMarkdown: next } : t)) };
      }, text);
      await app.emit('todos:changed', { todoId: 128, changeType: 'description_changed' });
    };
    await editor.click();
    await app.page.keyboard.type('mine ');
    await changeElsewhere('# From the agent');
    const banner = app.page.getByRole('alert').filter({ hasText: 'Description changed outside this window.' });
    await banner.waitFor();
    expect(await editor.getAttribute('contenteditable')).toBe('false');
    await app.page.clock.runFor(5000);
    expect(await inputs(app, 'update_todo_description')).toEqual([]);
    await app.page.getByRole('button', { name: 'Reload' }).click();
    expect(await banner.count()).toBe(0);
    expect(await editor.innerText()).toBe('From the agent');

    await editor.click();
    await app.page.keyboard.press('Control+End');
    await app.page.keyboard.type(' and mine');
    await changeElsewhere('# Second agent text');
    await banner.waitFor();
    await app.page.getByRole('button', { name: 'Overwrite' }).click();
    expect(await inputs(app, 'update_todo_description')).toEqual([
      { todoId: 128, descriptionMarkdown: '# From the agent and mine', actorName: 'You' },
    ]);
    expect(await banner.count()).toBe(0);
    await app.close();
  });

  it('the table of contents lists the headings, reports its visibility and marks the chosen entry', async () => {
    const description = ['# Intro', '', 'text', '', '## Setup & run', '', ...Array.from({ length: 80 }, (_, i) => `line ${i}\n`), '### Details'].join('\n');
    const app = await open('/?projectId=1&todoId=128', snapshotWith(128, { descriptionMarkdown: description, descriptionTocHidden: false }));
    const toc = app.page.getByRole('navigation', { name: 'Table of contents' });
    await toc.waitFor();
    expect(await toc.getByRole('button').allTextContents()).toEqual(['Intro', 'Setup & run', 'Details']);
    await toc.getByRole('button', { name: 'Details' }).click();
    await expect.poll(() => toc.getByRole('button', { name: 'Details' }).getAttribute('aria-current')).toBe('true');
    await app.page.getByRole('button', { name: 'Toggle table of contents' }).first().click();
    expect(await inputs(app, 'set_todo_toc_visibility')).toEqual([{ todoId: 128, descriptionTocHidden: true, artifactTocHidden: true }]);
    await app.close();
  });

  it('draws Mermaid code blocks (language in any case) and reports a diagram that cannot be drawn', async () => {
    const description = ['```Mermaid ', 'graph TD', '  Start --> Stop', '```', '', '```mermaid', 'graph TD', '  A --> ', '  -->> ??', '```', '', '```js', 'let a = 1;', '```'].join('\n');
    const app = await open('/?projectId=1&todoId=128', snapshotWith(128, { descriptionMarkdown: description }));
    const diagrams = app.page.locator('.mermaid-diagram');
    await expect.poll(() => diagrams.count(), { timeout: 20_000 }).toBe(2);
    await expect.poll(() => diagrams.nth(0).locator('svg').count(), { timeout: 20_000 }).toBe(1);
    expect(await diagrams.nth(0).locator('svg').getAttribute('id')).toMatch(/^kestrovan-mermaid-\d+$/);
    expect(await diagrams.nth(0).innerText()).toContain('Start');
    await expect.poll(() => diagrams.nth(1).getByRole('alert').textContent(), { timeout: 20_000 }).toContain('Unable to render Mermaid diagram');
    expect(await app.page.locator('summary', { hasText: 'Mermaid source' }).count()).toBe(2);
    expect(await app.page.locator('.code-block:not(.mermaid-block) code.language-js').textContent()).toBe('let a = 1;');
    expect(app.errors.filter((e) => !e.includes('refused in test'))).toEqual([]);
    await app.close();
  });

  it('pasted HTML loses scripts and handlers, and a checklist becomes a task list', async () => {
    const app = await open('/?projectId=1&todoId=128', snapshotWith(128, { descriptionMarkdown: '' }));
    const editor = app.page.getByRole('textbox', { name: 'Description Markdown' });
    await editor.waitFor();
    await editor.click();
    await app.page.keyboard.press('Control+End');
    await app.page.evaluate(() => {
      (window as unknown as { __pwned: boolean }).__pwned = false;
      const data = new DataTransfer();
      data.setData(
        'text/html',
        '<ul><li><input type="checkbox" checked> Ship</li><li><input type="checkbox"> Test</li></ul><p>after <img src="x" onerror="window.__pwned=true"><script>window.__pwned=true</script><a href="javascript:window.__pwned=true">bad</a></p>',
      );
      data.setData('text/plain', 'Ship Test after');
      document.querySelector('.ProseMirror')!.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await expect.poll(() => editor.locator('ul[data-type="taskList"] > li').count()).toBe(2);
    expect(await editor.locator('ul[data-type="taskList"] > li').evaluateAll((items) => items.map((li) => [li.getAttribute('data-checked'), li.querySelector(':scope > div')?.textContent?.trim()]))).toEqual([
      ['true', 'Ship'],
      ['false', 'Test'],
    ]);
    expect(await editor.locator('script, [onerror], a[href^="javascript"]').count()).toBe(0);
    await app.page.clock.runFor(2500);
    expect(await app.page.evaluate(() => (window as unknown as { __pwned: boolean }).__pwned)).toBe(false);
    const [saved] = await inputs(app, 'update_todo_description');
    expect((saved as { descriptionMarkdown: string }).descriptionMarkdown).toContain('- [x] Ship\n- [ ] Test');
    await app.close();
  });
});

describe('links and images', () => {
  it('a click on a link only shows its open button; the button opens web links through the opener and refuses others', async () => {
    const app = await open('/?projectId=1&todoId=128', snapshotWith(128, { descriptionMarkdown: 'See [docs](https://example.com/a) or [bad](javascript:alert(1)) now' }));
    const editor = app.page.getByRole('textbox', { name: 'Description Markdown' });
    await editor.locator('a', { hasText: 'docs' }).click();
    const openLink = app.page.getByRole('button', { name: 'Open link docs' });
    await openLink.waitFor();
    expect(await openLink.getAttribute('title')).toBe('https://example.com/a');
    expect(await app.invokes('plugin:opener|open_url')).toEqual([]);
    await openLink.click();
    await expect.poll(async () => (await app.invokes('plugin:opener|open_url')).map((entry) => entry.args)).toEqual([{ url: 'https://example.com/a' }]);
    expect(await editor.locator('a[href^="javascript"]').count()).toBe(0);
    await app.close();
  });

  it('a pasted image is stored through save_editor_image with the task as its target', async () => {
    const app = await open('/?projectId=1&todoId=128', snapshotWith(128, { descriptionMarkdown: '' }));
    const editor = app.page.getByRole('textbox', { name: 'Description Markdown' });
    await editor.click();
    await app.page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array([137, 80, 78, 71])], 'shot.png', { type: 'image/png' }));
      document.querySelector('.ProseMirror')!.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await expect.poll(() => inputs(app, 'save_editor_image')).toEqual([
      { projectId: 1, todoId: 128, scope: 'todo-description', base64Data: 'iVBORw==', fileName: 'shot.png', mimeType: 'image/png' },
    ]);
    await app.close();
  });
});

describe('a refused save', () => {
  const TEXTS = [
    { name: 'Description', command: 'update_todo_description', field: 'descriptionMarkdown', tab: null },
    { name: 'Journal', command: 'update_todo_journal', field: 'journalMarkdown', tab: 'Journal' },
    { name: 'Artifacts', command: 'update_todo_artifact', field: 'artifactMarkdown', tab: null },
  ] as const;

  it.each(TEXTS)('$name: the text stays with an unsaved mark through a fresh read, and Retry stores it', async ({ name, command, field, tab }) => {
    const app = await open('/?projectId=1&todoId=128', snapshotWith(128, { [field]: 'Stored text' }));
    await app.fail(command, 'text update refused by the store');
    if (tab) await app.page.getByRole('tab', { name: tab }).click();
    const editor = app.page.getByRole('textbox', { name: `${name} Markdown` });
    const toolbar = app.page.getByRole('toolbar', { name: `${name} Markdown toolbar` });
    await editor.waitFor();
    await pauseClock(app);
    await editor.click();
    await app.page.keyboard.press('Control+End');
    await app.page.keyboard.type(' and mine');
    await app.page.clock.runFor(2100);
    await expect.poll(async () => (await inputs(app, command)).length).toBe(1);
    await toolbar.getByRole('status').filter({ hasText: 'Not saved' }).waitFor();
    expect(await toolbar.getByText('Saved', { exact: true }).count()).toBe(0);
    const toast = app.page.locator('.toast[data-kind="error"]');
    await expect.poll(() => toast.locator('p').allTextContents()).toContain('text update refused by the store');

    // A read of the store (still the old text) leaves the local text alone.
    const reads = (await app.invokes('app_snapshot')).length;
    await app.emit('todos:changed', { todoId: 128, changeType: 'state_changed' });
    await app.page.clock.runFor(600);
    await expect.poll(async () => (await app.invokes('app_snapshot')).length).toBeGreaterThan(reads);
    expect(await editor.innerText()).toBe('Stored text and mine');

    await app.recover(command);
    await app.answer(command, snapshotWith(128, { [field]: 'Stored text and mine' }));
    await toolbar.getByRole('button', { name: 'Retry' }).click();
    await expect.poll(async () => (await inputs(app, command)).length).toBe(2);
    const [first, retried] = (await inputs(app, command)) as Array<Record<string, string>>;
    expect(retried![field]).toBe('Stored text and mine');
    expect(retried![field]).toBe(first![field]);
    await toolbar.getByRole('status').filter({ hasText: 'Saved' }).waitFor();
    expect(await toolbar.getByRole('button', { name: 'Retry' }).count()).toBe(0);
    await app.close();
  });

  it('a refused title stays in the field with its mark until a later edit goes through', async () => {
    const app = await open('/?projectId=1&todoId=128');
    const title = app.page.getByLabel('Selected task title');
    const row = app.page.locator('.detail-title-row');
    await title.fill('Wire up the MCP server');
    await title.press('Enter');
    await row.getByRole('status').filter({ hasText: 'Not saved' }).waitFor();
    expect(await row.getByRole('button', { name: 'Retry' }).getAttribute('title')).toBe('refused in test');
    await app.emit('todos:changed', { todoId: 128, changeType: 'state_changed' });
    await app.page.clock.runFor(600);
    expect(await title.inputValue()).toBe('Wire up the MCP server');

    // Retry while still refused keeps the mark; a later edit that goes through clears it.
    await row.getByRole('button', { name: 'Retry' }).click();
    await expect.poll(async () => (await inputs(app, 'update_todo_title')).length).toBe(2);
    expect(await row.getByRole('button', { name: 'Retry' }).count()).toBe(1);
    await app.recover('update_todo_title');
    await app.answer('update_todo_title', snapshotWith(128, { title: 'Wire up the MCP server now' }));
    await title.fill('Wire up the MCP server now');
    await title.press('Enter');
    await expect.poll(() => row.getByRole('button', { name: 'Retry' }).count()).toBe(0);
    expect((await inputs(app, 'update_todo_title')).at(-1)).toEqual({ todoId: 128, title: 'Wire up the MCP server now', actorName: 'You' });
    await app.close();
  });
});

describe('the header', () => {
  it('a blank or unchanged title sends nothing and shows the stored title again', async () => {
    const app = await open('/?projectId=1&todoId=128');
    const title = app.page.getByLabel('Selected task title');
    await title.fill('   ');
    await title.press('Enter');
    expect(await title.inputValue()).toBe('Wire up MCP server');
    await title.fill('Wire up MCP server');
    await title.press('Enter');
    await title.fill('  Wire up the MCP server ');
    await title.press('Enter');
    expect(await inputs(app, 'update_todo_title')).toEqual([{ todoId: 128, title: 'Wire up the MCP server', actorName: 'You' }]);
    await app.close();
  });

  it('Done from the state menu is an accepted review; from the rail it is a plain state change', async () => {
    const app = await open('/?projectId=1&todoId=133');
    await app.page.getByRole('combobox', { name: 'State', exact: true }).selectOption('Blocked');
    await app.page.locator('.detail-state').click();
    await app.page.getByRole('menu', { name: 'Change state' }).getByRole('menuitemradio', { name: 'Done' }).click();
    expect(await inputs(app, 'update_todo_state')).toEqual([
      { todoId: 133, state: 'Blocked', actorName: 'You' },
      { todoId: 133, state: 'Done', message: 'Accepted as done.', conversationId: 'local-review' },
    ]);
    await app.close();
  });
});

describe('the side rail', () => {
  it('sends each edit with its payload', async () => {
    const snapshot = snapshotWith(128, {
      deadline: null,
      timeLogs: [{ id: 41, startedAt: '2026-06-19T09:00:00Z', endedAt: '2026-06-19T09:01:29Z', durationSeconds: 89, source: 'manual', running: false }],
    });
    const app = await open('/?projectId=1&todoId=128', snapshot);
    const rail = app.page.getByRole('complementary', { name: 'Task details' });
    await rail.waitFor();
    const tags = (await inputs(app, 'set_todo_tags')).length;
    expect(tags).toBe(0);

    await rail.getByRole('button', { name: 'Remove tag AI' }).click();
    await rail.getByLabel('Add tag').fill('  urgent  ');
    await rail.getByRole('button', { name: '+' }).click();
    expect(await inputs(app, 'set_todo_tags')).toEqual([
      { todoId: 128, tags: ['Backend'], actorName: 'You' },
      { todoId: 128, tags: ['AI', 'Backend', 'urgent'], actorName: 'You' },
    ]);
    // Refused here, so the typed tag stays for another try.
    await expect.poll(() => app.page.locator('.toast[data-kind="error"] strong').allTextContents()).toContain('Tags not saved');
    expect(await rail.getByLabel('Add tag').inputValue()).toBe('  urgent  ');

    await rail.getByRole('combobox', { name: 'Priority' }).selectOption('Urgent');
    expect(await inputs(app, 'update_todo_priority')).toEqual([{ todoId: 128, priority: 'Urgent', actorName: 'You' }]);

    // The parent picker: "No parent" first, no descendant offered, the filter narrows, Enter picks.
    const parentPicker = rail.getByRole('combobox', { name: 'Set parent' });
    expect(await parentPicker.textContent()).toBe('No parent');
    await parentPicker.click();
    const parentList = rail.getByRole('listbox', { name: 'Set parent' });
    const parents = await parentList.getByRole('option').allTextContents();
    expect(parents[0]).toBe('No parent');
    expect(parents.some((text) => text.startsWith('T-129 '))).toBe(false);
    await rail.getByRole('searchbox', { name: 'Search Set parent' }).fill('create PROJECT action');
    expect(await parentList.getByRole('option').allTextContents()).toEqual(['No parent', 'T-133 Create project action']);
    await app.page.keyboard.press('ArrowDown');
    await app.page.keyboard.press('Enter');
    const [reorder] = await inputs(app, 'reorder_todo');
    expect(reorder).toMatchObject({ todoId: 128, newParentId: 133 });
    expect(await parentList.count()).toBe(0);
    await expect.poll(() => app.page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Set parent');

    await rail.getByRole('button', { name: 'Deadline: No deadline' }).click();
    const calendar = app.page.getByRole('dialog', { name: 'Choose deadline' });
    expect(await calendar.locator('.calendar-day').count()).toBe(42);
    await calendar.getByRole('button', { name: 'Friday, June 5, 2026' }).click();
    const [deadline] = (await inputs(app, 'update_todo_deadline')) as Array<{ deadline: string }>;
    expect(deadline).toMatchObject({ todoId: 128, actorName: 'You' });
    expect(deadline!.deadline).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:00:00\.000Z$/);
    expect(await app.page.evaluate((iso) => [new Date(iso).getDate(), new Date(iso).getHours()], deadline!.deadline)).toEqual([5, 12]);

    await rail.getByRole('button', { name: /^Deadline:/ }).click();
    const saveLog = rail.getByRole('button', { name: 'Save time log 41' });
    expect(await rail.getByLabel('Duration minutes for log 41').inputValue()).toBe('1');
    await saveLog.click();
    await rail.getByRole('button', { name: 'Delete time log 41' }).click();
    expect(await inputs(app, 'update_time_log_duration')).toEqual([{ timeLogId: 41, durationSeconds: 60 }]);
    expect(await inputs(app, 'delete_time_log')).toEqual([{ timeLogId: 41 }]);

    await rail.getByLabel('Manual time minutes').fill('1.5');
    await rail.getByRole('button', { name: 'Add manual time' }).click();

    await rail.getByLabel('Manual time minutes').fill('-3');
    await rail.getByRole('button', { name: 'Add manual time' }).click();
    expect(await inputs(app, 'add_manual_time_log')).toEqual([{ todoId: 128, durationSeconds: 90 }]);

    const dependencyPicker = rail.getByRole('combobox', { name: 'Add dependency' });
    await dependencyPicker.click();
    await rail.getByRole('listbox', { name: 'Add dependency' }).getByRole('option', { name: 'T-133 Create project action' }).click();
    expect(await dependencyPicker.textContent()).toBe('Add dependency...');
    expect(await inputs(app, 'add_todo_dependency')).toEqual([{ todoId: 128, dependsOnTodoId: 133 }]);
    // Escape closes an open picker without sending anything.
    await dependencyPicker.click();
    await app.page.keyboard.press('Escape');
    expect(await rail.getByRole('listbox').count()).toBe(0);
    expect(await inputs(app, 'add_todo_dependency')).toHaveLength(1);

    await rail.getByRole('combobox', { name: 'State', exact: true }).selectOption('Done');
    expect(await inputs(app, 'update_todo_state')).toEqual([{ todoId: 128, state: 'Done', actorName: 'You' }]);
    await app.screenshot('detail-rail-light');
    await app.close();
  });

  it('a picker over thousands of tasks draws only the options in view and reaches the last by keyboard', async () => {
    const snapshot = previewSnapshot(null);
    snapshot.todos = [...snapshot.todos, ...generatedTodos(5000)];
    const app = await open('/?projectId=1&todoId=128', snapshot);
    const rail = app.page.getByRole('complementary', { name: 'Task details' });
    await rail.getByRole('combobox', { name: 'Set parent' }).click();
    const options = rail.getByRole('listbox', { name: 'Set parent' }).getByRole('option');
    expect(await options.count()).toBeLessThan(40);
    await app.page.keyboard.press('End');
    await expect.poll(() => options.last().textContent()).toBe('T-14999 Generated preview task 5000');
    expect(await options.last().getAttribute('aria-selected')).toBe('true');
    await app.page.keyboard.press('Enter');
    expect(await inputs(app, 'reorder_todo')).toEqual([{ todoId: 128, newParentId: 14999, newIndex: 0 }]);
    await app.close();
  });

  it('a subtask opens that task in this window', async () => {
    const app = await open('/?projectId=1&todoId=128');
    await app.page.getByRole('complementary', { name: 'Task details' }).getByRole('button', { name: /Define the five MCP tools/ }).click();
    await expect.poll(() => app.page.getByLabel('Selected task title').inputValue()).toBe('Define the five MCP tools');
    await app.close();
  });
});

describe('deleting the task worktree', () => {
  const DIRTY = 'worktree has uncommitted changes: /w/t-128; deleting it would discard them';
  const withWorktree = () => snapshotWith(128, { worktreeName: 't-128', worktreePath: '/w/t-128', worktreeMergedAt: null });

  async function refused(text: string): Promise<AppPage> {
    const app = await open('/?projectId=1&todoId=128', withWorktree());
    await app.fail('delete_todo_worktree', text);
    await app.page.getByRole('button', { name: 'Delete Worktree' }).click();
    await expect.poll(() => inputs(app, 'delete_todo_worktree')).toEqual([{ todoId: 128 }]);
    return app;
  }

  it('a refusal over uncommitted changes asks first; Delete Anyway sends force and closes the question', async () => {
    const app = await refused(DIRTY);
    const dialog = app.page.getByRole('dialog', { name: 'Delete worktree?' });
    await expect.poll(() => dialog.textContent()).toContain(DIRTY);
    expect(await app.page.locator('.execution-error').count()).toBe(0);
    await app.page.evaluate(() => delete (window as unknown as { __failures: Record<string, string> }).__failures['delete_todo_worktree']);
    await dialog.getByRole('button', { name: 'Delete Anyway' }).click();
    await expect.poll(() => inputs(app, 'delete_todo_worktree')).toEqual([{ todoId: 128 }, { todoId: 128, force: true }]);
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await app.page.locator('.execution-error').count()).toBe(0);
    await app.close();
  });

  it.each([
    { name: 'Cancel', close: (dialog: Locator) => dialog.getByRole('button', { name: 'Cancel' }).click() },
    { name: 'Escape', close: (dialog: Locator) => dialog.press('Escape') },
  ])('$name keeps the worktree and sends nothing more', async ({ close }) => {
    const app = await refused(DIRTY);
    const dialog = app.page.getByRole('dialog', { name: 'Delete worktree?' });
    await dialog.waitFor();
    await close(dialog);
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await inputs(app, 'delete_todo_worktree')).toEqual([{ todoId: 128 }]);
    await app.close();
  });

  it('any other refusal shows beside the panel without asking', async () => {
    const app = await refused('git worktree remove failed');
    await expect.poll(() => app.page.locator('.execution-error').textContent()).toBe('git worktree remove failed');
    expect(await app.page.getByRole('dialog').count()).toBe(0);
    expect(await inputs(app, 'delete_todo_worktree')).toEqual([{ todoId: 128 }]);
    await app.close();
  });
});
