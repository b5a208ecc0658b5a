import { describe, expect, it } from 'vitest';
import type { AppSettingsSummary, ProjectSummary } from '../client/records';
import { previewSettings, previewSnapshot } from '../client/sampleWorkspace';
import { appSettingsFormValues, appSettingsInput, borderWidth, canSaveAppSettings } from './appSettingsForm';
import { canSaveProjectSettings, clientChoices, isSubproject, projectSettingsFormValues, projectSettingsInput, repositorySlug } from './projectSettingsForm';

const project = (id: number, client: string, subprojects: ProjectSummary['subprojects'] = []): ProjectSummary => ({
  ...previewSnapshot(null).projects[0]!,
  id,
  client,
  subprojects,
});

describe('app settings form', () => {
  it.each([
    { text: '0', want: 1 },
    { text: '', want: 1 },
    { text: '12.6', want: 12 },
    { text: '3.4', want: 3 },
    { text: 'NaN', want: 4 },
    { text: 'null', want: 4 },
  ])('border width $text is sent as $want', ({ text, want }) => {
    expect(borderWidth(text)).toBe(want);
  });

  it('a stored width that is no number is sent as 4', () => {
    const settings = { ...previewSettings(), projectAccentBorderWidth: null } as unknown as AppSettingsSummary;
    expect(appSettingsInput(appSettingsFormValues(settings)).projectAccentBorderWidth).toBe(4);
  });

  it.each(['claudePath', 'codexPath', 'externalTerminalOpeners', 'folderOpenApp'] as const)('an empty %s blocks saving', (field) => {
    const form = appSettingsFormValues(previewSettings());
    expect(canSaveAppSettings(form)).toBe(true);
    expect(canSaveAppSettings({ ...form, [field]: '   ' })).toBe(false);
  });

  it('sends the sixteen fields, text trimmed', () => {
    const form = { ...appSettingsFormValues(previewSettings()), claudePath: '  claude ', appContextMarkdown: '\nctx\n', homeProjectId: 0 };
    const input = appSettingsInput(form);
    expect(Object.keys(input)).toHaveLength(16);
    expect(input).toMatchObject({ claudePath: 'claude', appContextMarkdown: 'ctx', homeProjectId: 0 });
  });
});

describe('project settings form', () => {
  const parent = project(1, '', [
    { childProjectId: 2, kind: 'subproject' },
    { childProjectId: 3, kind: 'link' },
  ]);
  const projects = [parent, project(2, ' Acme '), project(3, 'acme'), project(4, 'Beta'), project(5, '')];

  it('subprojects are children of kind subproject only', () => {
    expect([1, 2, 3].map((id) => isSubproject(id, projects))).toEqual([false, true, false]);
  });

  it('client choices: trimmed, empty dropped, sorted; the dialog folds case, the focused view does not', () => {
    expect(clientChoices(projects, true)).toEqual(['Acme', 'Beta']);
    expect(clientChoices(projects, false)).toEqual(['acme', 'Acme', 'Beta']);
  });

  it('sends trimmed values, the prefix upper-cased, and inheritParent only for a subproject', () => {
    const form = { ...projectSettingsFormValues(projects[1]!), displayIdPrefix: ' ab7 ', name: ' App ', client: '' };
    expect(canSaveProjectSettings(form)).toBe(true);
    const input = projectSettingsInput(2, form, true);
    expect(input).toMatchObject({ projectId: 2, displayIdPrefix: 'AB7', name: 'App', client: '', inheritParent: form.inheritParent });
    expect('inheritParent' in projectSettingsInput(3, form, false)).toBe(false);
    expect(canSaveProjectSettings({ ...form, mainBranch: ' ' })).toBe(false);
  });

  it.each([
    { name: 'My App (Beta)', want: 'my-app-beta' },
    { name: '  --Ünïcode  Repo--', want: 'n-code-repo' },
    { name: 'plain', want: 'plain' },
  ])('repository name for $name', ({ name, want }) => {
    expect(repositorySlug(name)).toBe(want);
  });
});
