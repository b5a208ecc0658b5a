// Answers the browser preview gives where the desktop would have read something from disk.

import type { DirectoryStatus, ProjectActionSummary, ProjectSummary } from '../client/records';

export const BUILTIN_OPEN_FOLDER_ACTION = 'kestrovan:open-folder';
// Stands in for the user's home folder when the preview resolves "~/" paths.
export const PREVIEW_HOME = '/home/preview';

type ActionProject = Pick<ProjectSummary, 'workingDirectory'>;
type DirectoryProject = Pick<ProjectSummary, 'workingDirectory' | 'actionsDirectory'>;

// The built-in action every project has; also what an action list shows before it has loaded.
export function builtinProjectActions(project: ActionProject | null | undefined): ProjectActionSummary[] {
  const missingFolder = !project || project.workingDirectory.trim() === '';
  return [
    {
      fileName: BUILTIN_OPEN_FOLDER_ACTION,
      path: null,
      title: 'Open Folder',
      description: 'Open this project folder.',
      icon: 'Folder',
      iconConfigured: false,
      runtime: 'native',
      arguments: [],
      validationError: missingFolder ? 'Project working directory is missing.' : null,
    },
  ];
}

export function previewActionsDirectoryPath(project: DirectoryProject): string {
  const actions = project.actionsDirectory.trim() || 'actions';
  if (actions.startsWith('/')) return actions;
  let base = project.workingDirectory;
  if (base.startsWith('~/')) base = `${PREVIEW_HOME}/${base.slice(2)}`;
  base = base.replace(/\/+$/u, '');
  return `${base}/${actions}`;
}

export function previewActionsDirectory(project: DirectoryProject): DirectoryStatus {
  return { exists: false, path: previewActionsDirectoryPath(project) };
}
