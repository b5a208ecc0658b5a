// The project settings forms (the dialog and the focused project view): the fields as typed, when
// they may be saved, the update_project_settings input, the client choices and the repository slug.

import type { UpdateProjectSettingsInput } from '../client/commands';
import type { ProjectSummary } from '../client/records';

export interface ProjectSettingsFormValues {
  name: string;
  client: string;
  workingDirectory: string;
  displayIdPrefix: string;
  actionsDirectory: string;
  projectFolderOpenApp: string;
  mainBranch: string;
  inheritParent: boolean;
  terminalWslEnabled: boolean;
}

export function projectSettingsFormValues(project: ProjectSummary): ProjectSettingsFormValues {
  return {
    name: project.name,
    client: project.client,
    workingDirectory: project.workingDirectory,
    displayIdPrefix: project.displayIdPrefix,
    actionsDirectory: project.actionsDirectory,
    projectFolderOpenApp: project.projectFolderOpenApp,
    mainBranch: project.mainBranch,
    inheritParent: project.inheritParent,
    terminalWslEnabled: project.terminalWslEnabled,
  };
}

// A subproject is a child of kind "subproject" of some project; a linked project is not one.
export function isSubproject(projectId: number, projects: readonly ProjectSummary[]): boolean {
  return projects.some((project) => project.subprojects.some((link) => link.kind === 'subproject' && link.childProjectId === projectId));
}

// The client may be empty; everything else must say something.
export function canSaveProjectSettings(form: ProjectSettingsFormValues): boolean {
  return [form.name, form.workingDirectory, form.displayIdPrefix, form.actionsDirectory, form.projectFolderOpenApp, form.mainBranch].every(
    (text) => text.trim() !== '',
  );
}

export function projectSettingsInput(projectId: number, form: ProjectSettingsFormValues, subproject: boolean): UpdateProjectSettingsInput {
  return {
    projectId,
    actionsDirectory: form.actionsDirectory.trim(),
    client: form.client.trim(),
    displayIdPrefix: form.displayIdPrefix.trim().toUpperCase(),
    mainBranch: form.mainBranch.trim(),
    name: form.name.trim(),
    projectFolderOpenApp: form.projectFolderOpenApp.trim(),
    terminalWslEnabled: form.terminalWslEnabled,
    workingDirectory: form.workingDirectory.trim(),
    ...(subproject ? { inheritParent: form.inheritParent } : {}),
  };
}

// The dialog drops duplicates regardless of case (first spelling kept); the focused view only
// exact duplicates.
export function clientChoices(projects: readonly ProjectSummary[], ignoreCase: boolean): string[] {
  const seen = new Set<string>();
  const choices: string[] = [];
  for (const project of projects) {
    const client = project.client.trim();
    const key = ignoreCase ? client.toLowerCase() : client;
    if (client === '' || seen.has(key)) continue;
    seen.add(key);
    choices.push(client);
  }
  return choices.sort((a, b) => a.localeCompare(b));
}

export function filterChoices(choices: readonly string[], typed: string): string[] {
  const needle = typed.toLowerCase();
  return choices.filter((choice) => choice.toLowerCase().includes(needle));
}

export function repositorySlug(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/gu, '-')
    .replace(/^-+|-+$/gu, '');
}
