// The dialogs inside a stand-in desktop shell: what each one says, what it refuses, where the focus
// goes (first field, Tab kept inside, back to where it was), the Escape order, and the commands and
// payloads it sends. Screenshots land in web/test-results/.

import { describe, expect, it } from 'vitest';
import type { AppSnapshot, ProjectSummary } from '../../src/client/records.ts';
import { previewSettings } from '../../src/client/sampleWorkspace.ts';
import { CLOCK, dialogNames, inputs, lightShell, openOnClock, sharedBrowser, workspaceWith } from './dialogSetup.ts';
import { fetchedAndRun, openApp, type AppPage, type ShellSetup } from './harness.ts';

const browser = sharedBrowser();

// The sample project with a subproject (2), a linked project (3) and a project of its own (4).
function workspace(): AppSnapshot {
  return workspaceWith((base, project) => {
    const child = (id: number, name: string, prefix: string, extra: Partial<ProjectSummary> = {}) =>
      project(id, name, prefix, { notesMarkdown: `Notes of ${name}`, ...extra });
    return [
      { ...base, subprojects: [{ childProjectId: 2, kind: 'subproject' }, { childProjectId: 3, kind: 'link' }] },
      child(2, 'Backend', 'BE', { client: 'Acme' }),
      child(3, 'Docs', 'DOC', { client: 'acme' }),
      child(4, 'Shop', 'SHP'),
    ];
  });
}

function shell(snapshot = workspace(), extra: Partial<ShellSetup> = {}): ShellSetup {
  return lightShell(snapshot, extra);
}

const open = (path: string, setup: ShellSetup = shell()): Promise<AppPage> => openOnClock(browser(), path, setup);

const focused = (app: AppPage) =>
  app.page.evaluate(() => {
    const active = document.activeElement as (HTMLElement & { labels?: NodeListOf<HTMLLabelElement> }) | null;
    return active?.getAttribute('aria-label') ?? active?.labels?.[0]?.textContent?.trim() ?? active?.textContent?.trim() ?? '';
  });
const focusInside = (app: AppPage, name: string) =>
  app.page.evaluate((label) => {
    const panel = document.querySelector(`[role="dialog"][aria-label="${label}"]`);
    return panel !== null && panel.contains(document.activeElement);
  }, name);

describe('dialog frame', () => {
  it('Ctrl+N focuses the title at once; Tab stays inside; other shortcuts open nothing on top; Escape returns the focus', async () => {
    // The dialogs' code is fetched once the view is shown and the page is idle (the new task
    // dialog's own file last, after the files it imports); the keys typed after Ctrl+N count on it.
    // The load state's network idle can come before that fetch has begun, on a busy machine.
    let dialogCode: Promise<void> | null = null;
    const app = await openApp(browser(), '/?projectId=1&todoId=128', shell(), {
      clock: CLOCK,
      beforeLoad: async (page) => {
        dialogCode = fetchedAndRun(page, /\/NewTaskDialog-[^/]*\.js$/);
      },
    });
    await dialogCode;
    await app.page.getByRole('combobox', { name: 'State', exact: true }).focus();
    await app.page.keyboard.press('Control+n');
    await app.page.keyboard.type('Typed at once');
    const dialog = app.page.getByRole('dialog', { name: 'New task' });
    await expect.poll(() => dialog.getByRole('textbox', { name: 'Task title' }).inputValue()).toBe('Typed at once');
    expect(await dialog.locator('.dialog-subtitle').textContent()).toBe('Create a task in quorsel.');
    for (let i = 0; i < 8; i += 1) {
      await app.page.keyboard.press('Tab');
      expect(await focusInside(app, 'New task')).toBe(true);
    }
    for (let i = 0; i < 8; i += 1) {
      await app.page.keyboard.press('Shift+Tab');
      expect(await focusInside(app, 'New task')).toBe(true);
    }
    // Focus that fell to the page comes back with the next Tab.
    await app.page.evaluate(() => (document.activeElement as HTMLElement).blur());
    await app.page.keyboard.press('Tab');
    expect(await focusInside(app, 'New task')).toBe(true);
    for (const shortcut of ['Control+p', 'Control+,', 'Control+n', 'Control+3']) await app.page.keyboard.press(shortcut);
    expect(await dialogNames(app)).toEqual(['New task']);
    // A click on the backdrop cancels the dialog.
    await app.page.mouse.click(5, 400);
    expect(await dialogNames(app)).toEqual([]);
    await app.page.keyboard.press('Control+n');
    await dialog.waitFor();
    await app.page.keyboard.press('Escape');
    expect(await dialogNames(app)).toEqual([]);
    expect(await focused(app)).toBe('State');
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it('Escape with two dialogs open closes only the newer one', async () => {
    const app = await open('/?projectId=1&todoId=128');
    await expect.poll(async () => (await app.page.evaluate(() => (window as unknown as { __listening: string[] }).__listening)).includes('remote:connect-requested')).toBe(true);
    await app.page.keyboard.press('Control+n');
    await app.page.getByRole('dialog', { name: 'New task' }).waitFor();
    await app.emit('remote:connect-requested');
    await expect.poll(() => dialogNames(app)).toEqual(['New task', 'Connect to Plovendale server']);
    await app.page.keyboard.press('Escape');
    expect(await dialogNames(app)).toEqual(['New task']);
    await app.page.keyboard.press('Escape');
    expect(await dialogNames(app)).toEqual([]);
    await app.close();
  });

  it('the persistent Done warning takes the focus and ignores Escape and its backdrop', async () => {
    const snapshot = workspace();
    snapshot.executionTerminals = [{ todoId: 131, ptyId: 7, label: 'Codex · review', kind: 'codex', state: 'running', exitCode: null }];
    const app = await open('/?projectId=1&todoId=131', shell(snapshot));
    await app.page.getByRole('combobox', { name: 'State', exact: true }).selectOption('Done');
    const dialog = app.page.getByRole('dialog', { name: 'Close terminal tabs' });
    await dialog.waitFor();
    await expect.poll(() => dialog.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await dialog.innerText()).toContain('Setting this task to Done will close 1 terminal tab.');
    await app.page.keyboard.press('Escape');
    await app.page.mouse.click(5, 5);
    expect(await dialogNames(app)).toEqual(['Close terminal tabs']);
    expect(await focusInside(app, 'Close terminal tabs')).toBe(true);
    expect(await dialog.getByRole('button', { name: 'Close dialog' }).count()).toBe(0);
    await dialog.getByRole('checkbox', { name: 'Never show this single-terminal warning again' }).check();
    await dialog.getByRole('button', { name: 'Continue' }).click();
    await expect.poll(() => inputs(app, 'close_execution_terminal')).toEqual([{ ptyId: 7 }]);
    expect(await app.page.evaluate(() => localStorage.getItem('kestrovan.doneTerminalWarningDismissed'))).toBe('true');
    await app.close();
  });
});

describe('new task dialog', () => {
  it('sends create_todo with the trimmed title and description and the picked parent; the draft is then gone', async () => {
    const created = workspace();
    created.selectedTodoId = 131;
    const app = await open('/?projectId=1&todoId=128', shell(workspace(), { answers: { create_todo: created } }));
    await app.page.keyboard.press('Control+n');
    const dialog = app.page.getByRole('dialog', { name: 'New task' });
    await dialog.getByRole('textbox', { name: 'Task title' }).fill('  Ship it  ');
    await dialog.getByRole('textbox', { name: 'Task description Markdown' }).fill('Body text');
    const parent = dialog.getByRole('combobox', { name: 'Parent task (optional)' });
    expect(await parent.getAttribute('placeholder')).toBe('Search tasks…');
    await parent.fill('mcp tools');
    expect(await dialog.getByRole('option').allTextContents()).toEqual(['No parent', 'T-129 Define the five MCP tools']);
    await parent.press('ArrowDown');
    await parent.press('ArrowDown');
    await parent.press('Enter');
    expect(await parent.inputValue()).toBe('T-129 Define the five MCP tools');
    expect(await dialogNames(app)).toEqual(['New task']);
    await app.screenshot('new-task-light');
    const draftKey = 'kestrovan:new-task-dialog-draft:task:1:parent:root';
    await expect.poll(async () => JSON.parse((await app.page.evaluate((key) => localStorage.getItem(key), draftKey)) ?? '{}')).toEqual({
      descriptionMarkdown: 'Body text',
      title: '  Ship it  ',
    });
    await dialog.getByRole('textbox', { name: 'Task title' }).press('Enter');
    await expect.poll(() => dialogNames(app)).toEqual([]);
    expect(await inputs(app, 'create_todo')).toEqual([{ projectId: 1, title: 'Ship it', descriptionMarkdown: 'Body text', parentId: 129 }]);
    expect(await app.page.evaluate((key) => localStorage.getItem(key), draftKey)).toBeNull();
    expect(await app.page.evaluate(() => localStorage.getItem('kestrovan:new-task-dialog-parent:1'))).toBe('129');
    await expect.poll(() => new URL(app.page.url()).search).toBe('?projectId=1&todoId=131');
    await app.close();
  });

  it('a closed dialog keeps its draft; a failed create leaves the dialog open with its values', async () => {
    const app = await open('/?projectId=1&todoId=128');
    await app.page.keyboard.press('Control+n');
    const dialog = app.page.getByRole('dialog', { name: 'New task' });
    await dialog.getByRole('textbox', { name: 'Task title' }).fill('Half done');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await app.page.keyboard.press('Control+n');
    await expect.poll(() => dialog.getByRole('textbox', { name: 'Task title' }).inputValue()).toBe('Half done');
    await app.fail('create_todo', 'database is locked');
    await dialog.getByRole('button', { name: 'Create Task' }).click();
    await expect.poll(async () => (await app.invokes('create_todo')).length).toBe(1);
    expect(await dialogNames(app)).toEqual(['New task']);
    expect(await dialog.getByRole('textbox', { name: 'Task title' }).inputValue()).toBe('Half done');
    await app.close();
  });

  it('the worktree form creates, then names and enables the worktree; a failure shows its toast', async () => {
    const created = workspace();
    created.selectedTodoId = 133;
    const app = await open('/?projectId=1&todoId=128', shell(workspace(), { answers: { create_todo: created, suggest_todo_worktree_name: { name: 't-133-action' } } }));
    await app.page.keyboard.press('Control+3');
    const dialog = app.page.getByRole('dialog', { name: 'New task' });
    await dialog.getByRole('textbox', { name: 'Task title' }).fill('Worktree work');
    await app.fail('enable_todo_worktree', 'branch exists');
    await dialog.getByRole('button', { name: 'Create Task' }).click();
    await expect.poll(() => inputs(app, 'enable_todo_worktree')).toEqual([{ todoId: 133, worktreeName: 't-133-action' }]);
    expect(await inputs(app, 'suggest_todo_worktree_name')).toEqual([{ todoId: 133 }]);
    const toast = app.page.locator('.toast[data-kind="error"]');
    await expect.poll(() => toast.locator('strong').textContent()).toBe('Worktree creation failed');
    expect(await toast.locator('p').textContent()).toBe('branch exists');
    await expect.poll(() => new URL(app.page.url()).search).toBe('?projectId=1&todoId=133');
    await app.close();
  });

  it('the focused project view: tabs, settings sent trimmed, New Root Task places the task last in that project', async () => {
    const app = await open('/?projectId=1&focusedProjectId=2');
    const view = app.page.getByRole('region', { name: 'Project Backend' });
    await view.waitFor();
    await expect.poll(() => view.getByRole('textbox', { name: 'Project Notes Markdown' }).textContent()).toBe('Notes of Backend');
    await view.getByRole('tab', { name: 'Project Settings' }).click();
    await view.getByRole('textbox', { name: 'Display ID prefix' }).fill('  ab7 ');
    await view.getByRole('textbox', { name: 'Project name' }).fill(' Backend API ');
    const save = view.getByRole('button', { name: 'Save Project Settings' });
    await view.getByRole('textbox', { name: 'Main branch' }).fill(' ');
    expect(await save.isDisabled()).toBe(true);
    await view.getByRole('textbox', { name: 'Main branch' }).fill('trunk');
    expect(await view.getByRole('checkbox', { name: 'Inherit parent folder and notes' }).count()).toBe(1);
    await app.screenshot('focused-project-light');
    await save.click();
    await expect.poll(() => inputs(app, 'update_project_settings')).toEqual([
      {
        projectId: 2,
        actionsDirectory: '.kestrovan/actions',
        client: 'Acme',
        displayIdPrefix: 'AB7',
        mainBranch: 'trunk',
        name: 'Backend API',
        projectFolderOpenApp: 'cursor',
        terminalWslEnabled: false,
        workingDirectory: '~/p/backend',
        inheritParent: false,
      },
    ]);
    await view.getByRole('button', { name: 'New root task' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'New task' });
    expect(await dialog.locator('.dialog-subtitle').textContent()).toBe('Create a task in Backend.');
    expect(await dialog.getByRole('combobox', { name: 'Parent task (optional)' }).count()).toBe(1);
    await dialog.getByRole('textbox', { name: 'Task title' }).fill('Child task');
    await dialog.getByRole('textbox', { name: 'Task title' }).press('Enter');
    await expect.poll(() => inputs(app, 'create_todo')).toEqual([{ projectId: 2, title: 'Child task', position: 0 }]);
    await app.close();
  });

  it('a linked project in the focused view has no inherit box and sends no inheritParent; Open Project shows it', async () => {
    const app = await open('/?projectId=1&focusedProjectId=3');
    const view = app.page.getByRole('region', { name: 'Project Docs' });
    await view.getByRole('tab', { name: 'Project Settings' }).click();
    expect(await view.getByRole('checkbox').count()).toBe(0);
    await view.getByRole('button', { name: 'Save Project Settings' }).click();
    await expect.poll(async () => (await inputs(app, 'update_project_settings')).length).toBe(1);
    expect('inheritParent' in ((await inputs(app, 'update_project_settings'))[0] as object)).toBe(false);
    await view.getByRole('button', { name: 'Open focused project' }).click();
    await expect.poll(() => new URL(app.page.url()).search).toBe('?projectId=3');
    await app.close();
  });
});

describe('new project dialog', () => {
  it('suggests folder and prefix, checks the folder, creates it on request and sends create_project', async () => {
    const empty = { ...workspace(), projects: [], todos: [], selectedProjectId: 0, selectedTodoId: 0 };
    const app = await open('/', shell(empty, { answers: { get_working_directory: { path: '/home/me/p/my-cool-app', exists: false }, create_working_directory: { path: '/home/me/p/my-cool-app', exists: true } } }));
    await app.page.getByRole('button', { name: 'Create Project' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'New Project' });
    await dialog.waitFor();
    expect(await focused(app)).toBe('Name');
    const create = dialog.getByRole('button', { name: 'Create Project' });
    expect(await create.isDisabled()).toBe(true);
    await app.page.keyboard.type('My Cool App');
    expect(await dialog.getByRole('textbox', { name: 'Working directory' }).inputValue()).toBe('~/p/my-cool-app');
    expect(await dialog.getByRole('textbox', { name: 'Task prefix' }).inputValue()).toBe('MCA');
    expect(await dialog.innerText()).toContain('Example: MCA-001');
    await dialog.getByText('Working directory not found').waitFor();
    expect(await dialog.innerText()).toContain('/home/me/p/my-cool-app does not exist yet. Create it now or choose another folder.');
    expect(await create.isDisabled()).toBe(true);
    await dialog.getByRole('button', { name: 'Create folder' }).click();
    await dialog.getByText('Working directory ready').waitFor();
    await app.screenshot('new-project-light');
    await create.click();
    await expect.poll(() => inputs(app, 'create_project')).toEqual([{ displayIdPrefix: 'MCA', name: 'My Cool App', workingDirectory: '~/p/my-cool-app' }]);
    expect(await inputs(app, 'get_working_directory')).toContainEqual({ path: '~/p/my-cool-app' });
    expect(await inputs(app, 'create_working_directory')).toEqual([{ path: '/home/me/p/my-cool-app' }]);
    await app.close();
  });
});

describe('remote connection dialog', () => {
  it('fills from the newest server, validates the port, connects and remembers the server first', async () => {
    const app = await open('/?projectId=1&todoId=128');
    await app.page.evaluate(() =>
      localStorage.setItem('plovendale.remoteServers', JSON.stringify([{ sshHost: 'old', serverPort: 8790, remotePath: '/srv/a' }, { sshHost: 'wsl', serverPort: 9000, remotePath: '/home/me/p' }])),
    );
    await app.page.reload();
    await expect.poll(async () => (await app.page.evaluate(() => (window as unknown as { __listening: string[] }).__listening)).includes('remote:connect-requested')).toBe(true);
    await app.emit('remote:connect-requested');
    const dialog = app.page.getByRole('dialog', { name: 'Connect to Plovendale server' });
    await dialog.waitFor();
    await expect.poll(() => dialog.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await dialog.getByRole('textbox', { name: 'SSH host' }).inputValue()).toBe('old');
    expect(await dialog.getByRole('region', { name: 'Recent remote servers' }).getByRole('button').allTextContents()).toEqual([
      'old:8790 · /srv/a',
      'wsl:9000 · /home/me/p',
    ]);
    const connect = dialog.getByRole('button', { name: 'Connect', exact: true });
    for (const port of ['8790.5', '0', '-1']) {
      await dialog.getByRole('spinbutton', { name: 'Server port' }).fill(port);
      expect(await connect.isDisabled()).toBe(true);
    }
    await dialog.getByRole('spinbutton', { name: 'Server port' }).fill('8791');
    await dialog.getByRole('textbox', { name: 'SSH host' }).fill('  me@box  ');
    await app.screenshot('remote-connect-light');
    await app.fail('start_remote_tunnel', 'ssh: connect to host box port 22: Connection refused');
    await connect.click();
    await expect.poll(() => dialog.getByRole('alert').textContent()).toBe('ssh: connect to host box port 22: Connection refused');
    expect(await inputs(app, 'start_remote_tunnel')).toEqual([{ sshHost: 'me@box', serverPort: 8791 }]);
    await app.page.evaluate(() => delete (window as unknown as { __failures: Record<string, string> }).__failures['start_remote_tunnel']);
    await app.answer('start_remote_tunnel', { baseUrl: 'http://127.0.0.1:45001', localPort: 45001, serverPort: 9000, sshHost: 'wsl' });
    await dialog.getByRole('button', { name: 'Quick connect wsl:9000 · /home/me/p' }).click();
    await expect.poll(() => dialogNames(app)).toEqual([]);
    const stored = JSON.parse((await app.page.evaluate(() => localStorage.getItem('plovendale.remoteServers'))) ?? '[]') as Array<{ sshHost: string }>;
    expect(stored.map((entry) => entry.sshHost)).toEqual(['wsl', 'old']);
    await app.emit('remote:connect-requested');
    await dialog.waitFor();
    expect(await dialog.getByRole('alert').count()).toBe(0);
    await app.close();
  });
});

describe('app settings dialog', () => {
  it('saves through update_app_settings with the theme shown at once and the answer kept', async () => {
    const app = await open('/?projectId=1&todoId=128');
    const root = app.page.locator('.app-root');
    await expect.poll(() => root.getAttribute('data-theme')).toBe('light');
    await app.page.keyboard.press('Control+,');
    const dialog = app.page.getByRole('dialog', { name: 'App Settings' });
    await dialog.waitFor();
    expect(await focused(app)).toBe('Enable MCP server');
    expect(await dialog.innerText()).toContain('MCP status: Running');
    expect(await dialog.innerText()).toContain('http://127.0.0.1:8787/mcp');
    expect(await dialog.innerText()).not.toContain('dummy-bridge-stamps');
    await dialog.getByRole('radio', { name: 'Dark' }).click();
    await dialog.getByRole('spinbutton', { name: 'Project border width' }).fill('12.6');
    await dialog.getByRole('combobox', { name: 'Home project' }).selectOption({ label: 'All Projects' });
    await dialog.getByRole('textbox', { name: 'Claude path' }).fill('  /usr/bin/claude ');
    await dialog.getByRole('textbox', { name: 'Codex path' }).fill(' ');
    const save = dialog.getByRole('button', { name: 'Save Settings' });
    expect(await save.isDisabled()).toBe(true);
    await dialog.getByRole('textbox', { name: 'Codex path' }).fill('codex');
    await app.screenshot('app-settings-light');
    await app.answer('update_app_settings', { ...previewSettings(), theme: 'dark', claudePath: '/usr/bin/claude', projectAccentBorderWidth: 12 });
    await save.click();
    await expect.poll(() => dialogNames(app)).toEqual([]);
    await expect.poll(() => root.getAttribute('data-theme')).toBe('dark');
    const [sent] = await inputs(app, 'update_app_settings');
    expect(sent).toMatchObject({ theme: 'dark', projectAccentBorderWidth: 12, homeProjectId: 0, claudePath: '/usr/bin/claude', codexPath: 'codex' });
    expect(Object.keys(sent as object)).toHaveLength(16);
    await expect.poll(() => root.getAttribute('style')).toContain('--project-window-border-width: 12px');
    expect(await root.getAttribute('data-theme')).toBe('dark');
    await app.close();
  });

  it('a refused save puts the previous theme back; the Done-warning switch writes local storage at once; Regenerate shows the new token', async () => {
    const app = await open('/?projectId=1&todoId=128');
    const root = app.page.locator('.app-root');
    await app.page.keyboard.press('Control+,');
    const dialog = app.page.getByRole('dialog', { name: 'App Settings' });
    const warning = dialog.getByRole('checkbox', { name: 'Show single-terminal Done warning' });
    expect(await warning.isChecked()).toBe(true);
    await warning.uncheck();
    expect(await app.page.evaluate(() => localStorage.getItem('kestrovan.doneTerminalWarningDismissed'))).toBe('true');
    await warning.check();
    expect(await app.page.evaluate(() => localStorage.getItem('kestrovan.doneTerminalWarningDismissed'))).toBeNull();
    const mask = dialog.locator('.token-mask');
    expect(await mask.textContent()).toBe('•'.repeat('dummy-bridge-stamps'.length));
    await app.answer('regenerate_mcp_token', { ...previewSettings(), mcpToken: 'fresh-token' });
    await dialog.getByRole('button', { name: 'Regenerate' }).click();
    await expect.poll(() => mask.textContent()).toBe('•'.repeat('fresh-token'.length));
    expect(await app.invokes('regenerate_mcp_token')).toHaveLength(1);
    await dialog.getByRole('radio', { name: 'Dark' }).click();
    await app.fail('update_app_settings', 'settings are read-only', 400);
    // A paused clock holds the refusal back until the optimistic theme has been seen.
    await app.page.clock.pauseAt(new Date(CLOCK.getTime() + 60_000));
    await dialog.getByRole('button', { name: 'Save Settings' }).click();
    await app.page.clock.runFor(50);
    await expect.poll(() => root.getAttribute('data-theme')).toBe('dark');
    await expect
      .poll(async () => {
        await app.page.clock.runFor(200);
        return root.getAttribute('data-theme');
      })
      .toBe('light');
    await app.close();
  });
});

describe('screenshots', () => {
  it('dialogs and the focused project in the dark theme', async () => {
    const setup = shell();
    setup.settings = { ...setup.settings, theme: 'dark' };
    const app = await open('/?projectId=1&focusedProjectId=2', setup);
    await expect.poll(() => app.page.locator('.app-root').getAttribute('data-theme')).toBe('dark');
    await app.page.getByRole('region', { name: 'Project Backend' }).waitFor();
    await app.screenshot('focused-project-dark');
    await app.page.keyboard.press('Control+n');
    await app.page.getByRole('dialog', { name: 'New task' }).waitFor();
    await app.screenshot('new-task-dark');
    await app.page.keyboard.press('Escape');
    await app.page.keyboard.press('Control+,');
    await app.page.getByRole('dialog', { name: 'App Settings' }).waitFor();
    await app.screenshot('app-settings-dark');
    expect(app.errors).toEqual([]);
    await app.close();
  });
});
