// The operations the application view hands its views: mutations combined with the optimistic
// snapshot, the selection and navigation. A failed write rolls the optimistic change back (where
// there was one), shows an error toast titled with what was not saved, and lets the caller know
// (operations/context.ts). The browser preview is no special case here: its own transport answers
// the commands (previewTransport.ts). Each area lives in its own module under operations/, all
// sharing one context.

import { closedTopLevelPopups } from './appState';
import { createDataContext, type OperationContext } from './operations/context';
import { createProjectOperations } from './operations/projects';
import { createSettingsOperations } from './operations/settings';
import { createTaskOperations } from './operations/tasks';
import { createTerminalOperations } from './operations/terminals';
import { createTimerOperations } from './operations/timer';

export {
  EXECUTION_START_CANCELED,
  FAILURE_TITLES,
  NO_TASK_SELECTED,
  type OperationContext,
  type SaveResult,
  type ResolvedTheme,
  type TerminalWindowAttachment,
} from './operations/context';
export { actionRunTerminal } from './operations/projects';
export { appSettingsForm, type OptimisticSettingKey } from './operations/settings';
export type { StateRequest } from './operations/tasks';
export { unfinishedDependencyQuestion } from './operations/terminals';

export function createAppData(ctx: OperationContext) {
  const dc = createDataContext(ctx);
  const terminals = createTerminalOperations(dc);
  const tasks = createTaskOperations(dc, terminals);
  const settings = createSettingsOperations(dc);
  const timer = createTimerOperations(dc);
  const projects = createProjectOperations(dc);
  return {
    displayedSnapshot: dc.displayedSnapshot,
    applySnapshot: dc.applySnapshot,
    navigateToSnapshotSelection: dc.navigateToSnapshotSelection,
    selectTodoAfterMutation: dc.selectTodoAfterMutation,
    mutations: dc.mutations,
    ...tasks,
    ...terminals,
    ...settings,
    ...timer,
    ...projects,
    closeTopLevelPopups: () => dc.store.set(closedTopLevelPopups()),
  };
}

export type AppData = ReturnType<typeof createAppData>;
