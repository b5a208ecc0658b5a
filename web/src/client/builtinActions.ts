// Where an action list starts: the one action every project has.

import type { ProjectActionSummary, ProjectSummary } from './records';

export const BUILTIN_OPEN_FOLDER_ACTION = 'kestrovan:open-folder';

type ActionProject = Pick<ProjectSummary, 'workingDirectory'>;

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
