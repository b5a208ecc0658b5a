// The project dialogs opened from the top bar and the list header, inside a stand-in desktop shell:
// project settings with its nested GitHub dialog, project notes, project actions with the run and
// delete dialogs, linking a project and a new subproject.

import { describe, expect, it } from 'vitest';
import type { AppSnapshot, ProjectActionSummary } from '../../src/client/records.ts';
import { dialogNames, inputs, lightShell, openOnClock, sharedBrowser, workspaceWith } from './dialogSetup.ts';
import type { AppPage, ShellSetup } from './harness.ts';

const browser = sharedBrowser();

// The sample project (1) with a subproject (2) and a linked project (3); 4 is a subproject of 5, 6 free.
function workspace(): AppSnapshot {
  return workspaceWith((base, project) => [
    { ...base, name: 'My App (Beta)', client: 'acme', subprojects: [{ childProjectId: 2, kind: 'subproject' }, { childProjectId: 3, kind: 'link' }] },
    project(2, 'Backend', 'BE', { client: 'Acme' }),
    project(3, 'Docs', 'DOC', { client: 'Beta Corp' }),
    project(4, 'Nested', 'NS'),
    project(5, 'Holder', 'HO', { subprojects: [{ childProjectId: 4, kind: 'subproject' }] }),
    project(6, 'Shop', 'SHP', { client: ' ' }),
  ]);
}

const action = (title: string, fileName: string, extra: Partial<ProjectActionSummary> = {}): ProjectActionSummary => ({
  fileName,
  path: null,
  title,
  description: '',
  icon: null,
  iconConfigured: false,
  runtime: 'shell',
  arguments: [],
  validationError: null,
  ...extra,
});

const ACTIONS: ProjectActionSummary[] = [
  action('Deploy', 'ship.sh', {
    description: 'Ship the build.',
    arguments: [
      { name: 'env', kind: 'choice', required: true, label: 'Environment', choices: ['prod', 'staging'] },
      { name: 'force', kind: 'boolean', required: false, label: 'Force', choices: [] },
      { name: 'note', kind: 'string', required: false, label: 'Note', choices: [] },
      { name: 'tag', kind: 'string', required: false, label: 'Tag', choices: [] },
    ],
  }),
  action('Build', 'deploy-build.sh', { runtime: 'python' }),
  action('Lint', 'lint.py', { validationError: 'missing interpreter' }),
];

function shell(extra: Partial<ShellSetup> = {}): ShellSetup {
  return lightShell(workspace(), {
    answers: {
      list_project_actions: ACTIONS,
      get_project_actions_directory: { path: '/home/me/p/quorsel/.kestrovan/actions', exists: false },
      list_project_github_owners: ['octo', 'octo-org'],
      get_project_git_repository: null,
    },
    ...extra,
  });
}

const open = (path: string, setup: ShellSetup = shell()): Promise<AppPage> => openOnClock(browser(), path, setup);

const focusedName = (app: AppPage) => app.page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? '');

describe('project settings dialog', () => {
  it('focuses the name, offers clients folded by case, sends the form trimmed and closes', async () => {
    const app = await open('/?projectId=1');
    await app.page.getByRole('button', { name: 'Open project settings' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'Project Settings' });
    await dialog.waitFor();
    expect(await focusedName(app)).toBe('Project name');
    const client = dialog.getByRole('combobox', { name: 'Client' });
    await client.fill('');
    expect(await dialog.getByRole('option').allTextContents()).toEqual(['acme', 'Beta Corp']);
    await client.fill('be');
    expect(await dialog.getByRole('option').allTextContents()).toEqual(['Beta Corp']);
    await client.press('ArrowDown');
    await client.press('Enter');
    expect(await client.inputValue()).toBe('Beta Corp');
    expect(await dialogNames(app)).toEqual(['Project Settings']);
    expect(await dialog.getByRole('checkbox', { name: 'Inherit parent folder and notes' }).count()).toBe(0);
    expect(await dialog.getByRole('checkbox', { name: 'Run terminals in WSL' }).count()).toBe(0);
    await expect.poll(() => dialog.getByRole('region', { name: 'Resolved actions directory' }).innerText()).toContain('Not created');
    await dialog.getByRole('textbox', { name: 'Display ID prefix' }).fill(' qa ');
    await dialog.getByRole('textbox', { name: 'Main branch' }).fill('');
    const save = dialog.getByRole('button', { name: 'Save Settings' });
    expect(await save.isDisabled()).toBe(true);
    await dialog.getByRole('textbox', { name: 'Main branch' }).fill(' trunk ');
    await app.screenshot('project-settings-light');
    await save.click();
    await expect.poll(() => dialogNames(app)).toEqual([]);
    expect(await inputs(app, 'update_project_settings')).toEqual([
      {
        projectId: 1,
        actionsDirectory: '.kestrovan/actions',
        client: 'Beta Corp',
        displayIdPrefix: 'QA',
        mainBranch: 'trunk',
        name: 'My App (Beta)',
        projectFolderOpenApp: 'cursor',
        terminalWslEnabled: false,
        workingDirectory: '~/p/quorsel',
      },
    ]);
    await app.close();
  });

  it('Create Actions Directory sends its command; the nested GitHub dialog closes first on Escape', async () => {
    const app = await open('/?projectId=1');
    await app.page.getByRole('button', { name: 'Open project settings' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'Project Settings' });
    await dialog.getByRole('button', { name: 'Create Actions Directory' }).click();
    await expect.poll(() => inputs(app, 'create_project_actions_directory')).toEqual([{ projectId: 1 }]);
    await dialog.getByRole('tab', { name: 'Git Config' }).click();
    expect(await dialog.innerText()).toContain('No GitHub repository connected');
    expect(await dialog.innerText()).toContain('origin remote not found');
    await dialog.getByRole('button', { name: 'Connect with Github' }).click();
    const nested = app.page.getByRole('dialog', { name: 'Connect with Github' });
    await nested.waitFor();
    expect(await focusedName(app)).toBe('Owner');
    expect(await nested.getByRole('combobox', { name: 'Owner' }).inputValue()).toBe('octo');
    const repo = nested.getByRole('textbox', { name: 'Repo name' });
    expect(await repo.inputValue()).toBe('my-app-beta');
    await repo.fill('New Repo!');
    expect(await repo.inputValue()).toBe('new-repo');
    expect(await nested.getByRole('radio', { name: 'Private' }).getAttribute('aria-checked')).toBe('true');
    await app.screenshot('github-connect-light');
    await app.page.keyboard.press('Escape');
    expect(await dialogNames(app)).toEqual(['Project Settings']);
    await dialog.getByRole('button', { name: 'Connect with Github' }).click();
    await nested.getByRole('radio', { name: 'Public' }).click();
    await nested.getByRole('button', { name: 'Create repository' }).click();
    await expect.poll(() => inputs(app, 'connect_project_github_repository')).toEqual([
      { owner: 'octo', repoName: 'my-app-beta', visibility: 'public', projectId: 1 },
    ]);
    expect(await dialogNames(app)).toEqual(['Project Settings']);
    await app.page.keyboard.press('Escape');
    expect(await dialogNames(app)).toEqual([]);
    await app.close();
  });
});

describe('project notes dialog', () => {
  it('shows the project and saves the edited notes', async () => {
    const app = await open('/?projectId=1');
    await app.page.getByRole('button', { name: 'Open project notes' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'Project Notes' });
    await dialog.waitFor();
    expect(await dialog.locator('.dialog-subtitle').textContent()).toBe('My App (Beta) · ~/p/quorsel');
    const notes = dialog.getByRole('textbox', { name: 'Project Notes Markdown' });
    await notes.waitFor();
    await notes.fill('Release on Friday.');
    await dialog.getByRole('button', { name: 'Close project notes' }).click();
    await expect.poll(async () => (await inputs(app, 'update_project_notes')).length).toBe(1);
    const [saved] = (await inputs(app, 'update_project_notes')) as Array<{ projectId: number; notesMarkdown: string }>;
    expect(saved?.projectId).toBe(1);
    expect(saved?.notesMarkdown).toContain('Release on Friday');
    await app.close();
  });
  it('refused notes stay with an unsaved mark; Retry stores them', async () => {
    const app = await open('/?projectId=1');
    await app.fail('update_project_notes', 'notes update refused by the store');
    await app.page.getByRole('button', { name: 'Open project notes' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'Project Notes' });
    const notes = dialog.getByRole('textbox', { name: 'Project Notes Markdown' });
    const toolbar = dialog.getByRole('toolbar', { name: 'Project Notes Markdown toolbar' });
    await notes.waitFor();
    await notes.fill('Release on Friday.');
    await expect.poll(async () => (await inputs(app, 'update_project_notes')).length, { timeout: 10_000 }).toBe(1);
    await toolbar.getByRole('status').filter({ hasText: 'Not saved' }).waitFor();
    expect(await notes.innerText()).toBe('Release on Friday.');
    await app.recover('update_project_notes');
    const [sent] = (await inputs(app, 'update_project_notes')) as Array<{ notesMarkdown: string }>;
    const stored = workspace();
    stored.projects[0]!.notesMarkdown = sent!.notesMarkdown;
    await app.answer('update_project_notes', stored);
    await toolbar.getByRole('button', { name: 'Retry' }).click();
    await expect.poll(async () => (await inputs(app, 'update_project_notes')).length).toBe(2);
    await toolbar.getByRole('status').filter({ hasText: 'Saved' }).waitFor();
    expect(await notes.innerText()).toBe('Release on Friday.');
    await app.close();
  });
});

describe('project actions dialogs', () => {
  it('lists and searches actions; Run on an action with arguments asks for them and sends only what was set', async () => {
    const app = await open('/?projectId=1');
    await app.page.getByRole('button', { name: 'Project actions' }).click();
    await app.page.getByRole('button', { name: 'Browse' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'Project Actions' });
    await dialog.waitFor();
    await expect.poll(() => dialog.locator('.action-card strong').allTextContents()).toEqual(['Deploy', 'Build', 'Lint']);
    await dialog.getByRole('searchbox', { name: 'Search actions' }).fill(' DEPLOY');
    expect(await dialog.locator('.action-card strong').allTextContents()).toEqual(['Deploy', 'Build']);
    expect(await dialog.getByText('2 actions').getAttribute('title')).toBe('2 of 3 actions');
    expect(await dialog.getByRole('img', { name: 'Build icon' }).count()).toBe(1);
    await dialog.getByRole('searchbox', { name: 'Search actions' }).fill('');
    expect(await dialog.getByRole('button', { name: 'Run Lint' }).isDisabled()).toBe(true);
    expect(await dialog.getByRole('button', { name: 'Run Lint' }).getAttribute('title')).toBe('missing interpreter');
    await app.screenshot('project-actions-light');
    await dialog.getByRole('button', { name: 'Run Deploy' }).click();
    const run = app.page.getByRole('dialog', { name: 'Run Action' });
    await run.waitFor();
    expect(await dialogNames(app)).toEqual(['Run Action']);
    expect(await run.locator('.dialog-subtitle').textContent()).toBe('Deploy · ship.sh');
    const submit = run.getByRole('button', { name: 'Run Action', exact: true });
    expect(await submit.isDisabled()).toBe(true);
    await run.getByRole('combobox', { name: 'Environment' }).selectOption('staging');
    await run.getByRole('textbox', { name: 'Note' }).fill(' hi ');
    expect(await submit.isDisabled()).toBe(false);
    await submit.click();
    await expect.poll(() => inputs(app, 'run_project_action')).toEqual([
      { arguments: { force: false, env: 'staging', note: ' hi ' }, fileName: 'ship.sh', projectId: 1 },
    ]);
    expect(await dialogNames(app)).toEqual([]);
    await app.close();
  });

  it('New action opens the action form with the create-action task', async () => {
    const app = await open('/?projectId=1');
    await app.page.getByRole('button', { name: 'Project actions' }).click();
    await app.page.getByRole('button', { name: 'Browse' }).click();
    await app.page.getByRole('dialog', { name: 'Project Actions' }).getByRole('button', { name: 'New action' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'New action task' });
    await dialog.waitFor();
    expect(await dialogNames(app)).toEqual(['New action task']);
    expect(await dialog.getByRole('textbox', { name: 'Task title' }).inputValue()).toBe('Create project action');
    expect(await dialog.getByRole('combobox', { name: 'Parent task (optional)' }).count()).toBe(0);
    await app.close();
  });

  it('the delete confirmation shows the folder path and sends delete_project_action', async () => {
    const app = await open('/?projectId=1');
    await app.page.getByRole('button', { name: 'Project actions' }).click();
    await app.page.getByRole('button', { name: 'Delete Build' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'Delete action?' });
    await dialog.waitFor();
    expect(await dialog.innerText()).toContain('.kestrovan/actions/deploy-build.sh');
    expect(await dialog.innerText()).toContain('Task history and terminal logs stay intact. The action will no longer appear in the Actions menu.');
    await dialog.getByRole('button', { name: 'Delete action' }).click();
    await expect.poll(() => inputs(app, 'delete_project_action')).toEqual([{ projectId: 1, fileName: 'deploy-build.sh' }]);
    await app.close();
  });
});

describe('link and subproject', () => {
  it('offers only linkable projects and links the chosen one, then focuses it', async () => {
    const app = await open('/?projectId=1', shell({ answers: { ...shell().answers, link_project: workspace() } }));
    await app.page.getByRole('button', { name: 'Link Project…' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'Link Project to My App (Beta)' });
    await dialog.waitFor();
    expect(await focusedName(app)).toBe('Project');
    expect(await dialog.getByRole('option').allTextContents()).toEqual(['Holder (HO)', 'Shop (SHP)']);
    const link = dialog.getByRole('button', { name: 'Link Project', exact: true });
    expect(await link.isDisabled()).toBe(true);
    await dialog.getByRole('combobox', { name: 'Project' }).fill('shp');
    await dialog.getByRole('combobox', { name: 'Project' }).press('ArrowDown');
    await dialog.getByRole('combobox', { name: 'Project' }).press('Enter');
    expect(await dialog.getByRole('combobox', { name: 'Project' }).inputValue()).toBe('Shop');
    await link.click();
    await expect.poll(() => inputs(app, 'link_project')).toEqual([{ parentProjectId: 1, childProjectId: 6 }]);
    await expect.poll(() => dialogNames(app)).toEqual([]);
    expect(new URL(app.page.url()).search).toBe('?projectId=1&focusedProjectId=6');
    await app.close();
  });

  it('a new subproject inherits by default and needs no folder', async () => {
    const app = await open('/?projectId=1');
    await app.page.getByRole('button', { name: 'Add Subproject' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'New Project' });
    await dialog.waitFor();
    expect(await dialog.innerText()).toContain('Subproject of My App (Beta)');
    expect(await dialog.getByRole('checkbox', { name: 'Inherit parent folder and notes' }).isChecked()).toBe(true);
    expect(await dialog.getByRole('textbox', { name: 'Working directory' }).count()).toBe(0);
    await dialog.getByRole('textbox', { name: 'Name' }).fill('Backend');
    expect(await dialog.getByRole('textbox', { name: 'Task prefix' }).inputValue()).toBe('B');
    await dialog.getByRole('textbox', { name: 'Task prefix' }).fill('be');
    expect(await dialog.innerText()).toContain('Task prefix already exists. Choose another prefix.');
    expect(await dialog.getByRole('button', { name: 'Create Project' }).isDisabled()).toBe(true);
    await dialog.getByRole('textbox', { name: 'Task prefix' }).fill('api!');
    expect(await dialog.getByRole('textbox', { name: 'Task prefix' }).inputValue()).toBe('API');
    await dialog.getByRole('button', { name: 'Create Project' }).click();
    await expect.poll(() => inputs(app, 'create_project')).toEqual([
      { displayIdPrefix: 'API', name: 'Backend', workingDirectory: '~/p/backend', parentProjectId: 1, inheritParent: true },
    ]);
    await app.close();
  });
});

describe('delete tasks dialog', () => {
  const openDelete = async (app: AppPage) => {
    // Without the native menu the list shows its own.
    await app.fail('plugin:menu|popup', 'no menus here');
    await app.page.getByRole('button', { name: 'T-131: Resolve auth token scope' }).click({ button: 'right' });
    await app.page.getByRole('menu', { name: 'Task actions' }).getByRole('menuitem', { name: 'Delete task' }).click();
    const dialog = app.page.getByRole('dialog', { name: 'Delete task' });
    await dialog.waitFor();
    return dialog;
  };

  it('the panel takes the focus and Enter deletes; the task leaves at once', async () => {
    const app = await open('/?projectId=1&todoId=128');
    const dialog = await openDelete(app);
    await expect.poll(() => dialog.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await dialog.innerText()).toContain('This permanently removes this task.');
    expect(await dialog.locator('li').allTextContents()).toEqual(['T-131 Resolve auth token scope']);
    expect(await dialog.getByRole('button', { name: 'Delete Task' }).count()).toBe(1);
    await app.page.keyboard.press('Enter');
    await expect.poll(() => inputs(app, 'delete_todos')).toEqual([{ todoIds: [131] }]);
    expect(await dialogNames(app)).toEqual([]);
    await app.close();
  });

  it('Enter on Cancel cancels; a refused delete keeps the task and says so', async () => {
    const app = await open('/?projectId=1&todoId=128');
    let dialog = await openDelete(app);
    await dialog.getByRole('button', { name: 'Cancel' }).focus();
    await app.page.keyboard.press('Enter');
    expect(await dialogNames(app)).toEqual([]);
    expect(await inputs(app, 'delete_todos')).toEqual([]);
    dialog = await openDelete(app);
    await app.fail('delete_todos', 'database is locked', 300);
    await dialog.getByRole('button', { name: 'Delete Task' }).click();
    const row = app.page.getByRole('button', { name: 'T-131: Resolve auth token scope' });
    await expect.poll(() => app.page.locator('.toast[data-kind="error"] strong').textContent()).toBe('Could not delete tasks');
    expect(await row.count()).toBe(1);
    await app.close();
  });
});
