// The operations the application view hands its views: mutations combined with the optimistic
// snapshot, the selection and navigation. Inside the shell a failure rolls the optimistic change
// back (where there was one); in the browser preview every command fails and the change is applied
// to the local snapshot instead, so the preview behaves like the application. Each area lives in its
// own module under operations/, all sharing one context.

import { closedTopLevelPopups } from './appState';
import { createDataContext, type OperationContext } from './operations/context';
import { createProjectOperations } from './operations/projects';
import { createSettingsOperations } from './operations/settings';
import { createTaskOperations } from './operations/tasks';
import { createTerminalOperations } from './operations/terminals';
import { createTimerOperations } from './operations/timer';

export {
  EXECUTION_START_CANCELED,
  NO_TASK_SELECTED,
  type OperationContext,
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
    setPreviewSnapshot: dc.setPreviewSnapshot,
    runPreviewFallback: dc.runPreviewFallback,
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
