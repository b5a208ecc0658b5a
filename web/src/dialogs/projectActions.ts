// Rules of the project actions dialogs and the done-task warning: the search over actions, the run
// form's values and validity, the delete summary's path, the create-action prompt and the warning text.

import type { JsonValue, ProjectActionArgument, ProjectActionSummary, ProjectSummary } from '../client/records';

export function filterActions(actions: readonly ProjectActionSummary[], query: string): ProjectActionSummary[] {
  const needle = query.trim().toLowerCase();
  return actions.filter((action) => `${action.title} ${action.fileName}`.toLowerCase().includes(needle));
}

export const actionCountLabel = (shown: number) => `${shown} ${shown === 1 ? 'action' : 'actions'}`;

// Booleans start false; other arguments stay absent until touched, so untouched text is not sent.
export type ActionValues = { [name: string]: string | boolean };

export function initialActionValues(args: readonly ProjectActionArgument[]): ActionValues {
  const values: ActionValues = {};
  for (const arg of args) if (arg.kind === 'boolean') values[arg.name] = false;
  return values;
}

export function actionValuesValid(args: readonly ProjectActionArgument[], values: ActionValues): boolean {
  return args.every((arg) => {
    if (!arg.required) return true;
    const value = values[arg.name];
    return typeof value === 'boolean' || (typeof value === 'string' && value.trim() !== '');
  });
}

export function actionArguments(values: ActionValues): { [name: string]: JsonValue } {
  return { ...values };
}

export function actionFilePath(action: ProjectActionSummary, actionsDirectory: string): string {
  return action.path ?? `${actionsDirectory}/${action.fileName}`;
}

export function buildCreateActionPrompt(project: ProjectSummary | null): string {
  const fence = '```';
  return [
    '# Project action task',
    '',
    `Create or update a Kestrovan project action for ${project ? project.name : 'this project'}.`,
    '',
    `Action files live under \`${project ? project.actionsDirectory : 'actions'}\` relative to:`,
    '',
    `${fence}text`,
    project ? project.workingDirectory : '<project-working-directory>',
    fence,
    '',
    'Use a single `.sh` or `.py` file with metadata comments at the top: `title`, `description`, `icon`, and one `arg` line per argument.',
  ].join('\n');
}

export function doneWarningText(tabs: number, worktrees: number): string {
  let text = 'Setting this task to Done';
  if (tabs !== 0) text += ` will close ${tabs} terminal ${tabs === 1 ? 'tab' : 'tabs'}`;
  if (worktrees !== 0) text += ' and delete the task worktree';
  return `${text}. Continue only if nothing important is still running or uncommitted.`;
}

export function worktreeStatusSuffix(dirty: boolean | null): string {
  return dirty === null ? ' (checking...)' : dirty ? ' (dirty)' : ' (clean)';
}
