// Project operations: creating projects, running and managing project actions, linking, status,
// notes, settings and recording use.

import { BUILTIN_OPEN_FOLDER_ACTION, builtinProjectActions } from '../../client/builtinActions';
import * as commands from '../../client/commands';
import type { AppSnapshot, ExecutionTerminalSummary, ProjectActionSummary, ProjectSummary } from '../../client/records';
import { requestTerminalTab, showToast } from '../appState';
import { queryKeys } from '../queryKeys';
import * as t from '../snapshotTransforms';
import { NO_TASK_SELECTED, SAVED, type DataContext, type SaveResult } from './context';

export function actionRunTerminal(run: {
  ptyId: number | null;
  todoId: number | null;
  actionTitle: string;
  state: string;
  exitCode: number | null;
}): ExecutionTerminalSummary | null {
  if (run.ptyId === null || run.todoId === null) return null;
  const state = run.state === 'failed' ? 'failed' : run.state === 'running' || run.state === 'starting' ? 'running' : 'exited';
  return { ptyId: run.ptyId, todoId: run.todoId, kind: 'terminal', label: `Action · ${run.actionTitle}`, exitCode: run.exitCode, state };
}

export function createProjectOperations(dc: DataContext) {
  const {
    ctx,
    queryClient,
    store,
    transport,
    displayedSnapshot,
    applySnapshot,
    invalidateSnapshot,
    navigateToSnapshotSelection,
    toastFailureText,
    failed,
    save,
    mutations,
  } = dc;
  // ---- Creating projects and tasks --------------------------------------------------------------

  // A refused project leaves the dialog open with what the user typed.
  async function submitNewProject(input: commands.CreateProjectInput): Promise<SaveResult> {
    let answer: AppSnapshot;
    try {
      answer = await mutations.createProjectMutation(input);
    } catch (failure) {
      return failed('createProject', failure);
    }
    store.set({ newProjectOpen: false, newProjectParent: null });
    if (input.parentProjectId !== undefined && answer.selectedProjectId > 0) {
      ctx.navigate({ focusedProjectId: answer.selectedProjectId, projectId: input.parentProjectId });
    } else {
      navigateToSnapshotSelection(answer);
    }
    return SAVED;
  }

  // ---- Project actions --------------------------------------------------------------------------

  async function runProjectActionFromUi(
    action: ProjectActionSummary,
    argumentValues?: commands.RunProjectActionInput['arguments'],
    options: { openInTask?: boolean } = {},
  ): Promise<ExecutionTerminalSummary | null> {
    const selection = ctx.selection();
    const target = selection.contextProject ?? selection.shownProject;
    if (!target) return null;
    const todo = selection.selectedTodo;
    const inTask = options.openInTask === true || Boolean(todo?.worktreeName);
    if (inTask && !todo) throw new Error(NO_TASK_SELECTED);
    if (action.arguments.length > 0 && argumentValues === undefined) {
      store.set({ pendingAction: { action, options: { ...(options.openInTask !== undefined ? { openInTask: options.openInTask } : {}) } } });
      return null;
    }
    if (action.fileName === BUILTIN_OPEN_FOLDER_ACTION) {
      const app = target.projectFolderOpenApp.trim() || 'configured app';
      showToast(store, { title: `Opening with ${app}...`, durationMs: 5000 });
    }
    const run = await mutations.runActionMutation({
      arguments: argumentValues ?? {},
      fileName: action.fileName,
      projectId: target.id,
      ...(inTask && todo ? { todoId: todo.id } : {}),
    });
    let tab: ExecutionTerminalSummary | null = null;
    if (inTask) {
      tab = actionRunTerminal(run);
      if (tab) {
        const terminal = tab;
        applySnapshot(t.withExecutionTerminal(displayedSnapshot(), terminal));
        showToast(store, {
          title: run.actionTitle,
          body: 'Running in a terminal tab of the task.',
          action: {
            label: 'Show terminal',
            run: () => {
              dc.selectTodoAfterMutation(displayedSnapshot(), terminal.todoId);
              requestTerminalTab(store, terminal);
            },
          },
        });
      }
    } else if (run.ptyId !== null) {
      const ptyId = run.ptyId;
      const title = `Action · ${run.actionTitle}`;
      const attachment = run.todoId !== null ? { projectId: run.projectId, todoId: run.todoId } : undefined;
      await ctx.openTerminalWindow(ptyId, title, attachment);
      // The terminal opens in a window of its own; this window tells that it runs and leads there.
      showToast(store, {
        title: run.actionTitle,
        body: 'Running in a terminal window.',
        action: { label: 'Show terminal', run: () => void ctx.showTerminalWindow(ptyId, title, attachment).catch(() => undefined) },
      });
    }
    const shownId = selection.shownProject?.id;
    if (shownId !== undefined) void queryClient.invalidateQueries({ queryKey: queryKeys.projectActions(shownId) });
    return tab;
  }

  const actionMenu = {
    edit: (projectId: number, action: ProjectActionSummary) =>
      action.runtime === 'native' ? Promise.resolve() : mutations.openProjectActionMutation({ projectId, fileName: action.fileName }),
    requestDelete: (action: ProjectActionSummary, project: ProjectSummary) => store.set({ deleteActionDialog: { action, project } }),
    async confirmDelete(): Promise<SaveResult> {
      const dialog = store.get().deleteActionDialog;
      store.set({ deleteActionDialog: null });
      if (!dialog) return SAVED;
      return save('deleteAction', () =>
        mutations.deleteProjectActionMutation({ projectId: dialog.project.id, fileName: dialog.action.fileName }),
      );
    },
    async copyCreateActionPrompt(prompt: string): Promise<void> {
      await ctx.copyText(prompt);
      showToast(store, { title: 'Create Action Prompt copied' });
    },
    refresh: (projectId: number) => queryClient.invalidateQueries({ queryKey: queryKeys.projectActions(projectId) }),
  };

  // ---- Projects ---------------------------------------------------------------------------------

  const projects = {
    async unlink(parentProjectId: number, childProjectId: number): Promise<void> {
      try {
        applySnapshot(await commands.unlinkProject({ parentProjectId, childProjectId }, transport));
      } catch (failure) {
        toastFailureText(failure);
      }
    },
    async updateStatus(projectId: number, status: string): Promise<void> {
      try {
        applySnapshot(await commands.updateProjectStatus({ projectId, status }, transport));
      } catch (failure) {
        toastFailureText(failure);
      }
    },
    saveNotes: (projectId: number, notesMarkdown: string): Promise<SaveResult> =>
      save('saveProjectNotes', () => mutations.updateProjectNotesMutation({ projectId, notesMarkdown })),
    saveSettings: (input: commands.UpdateProjectSettingsInput): Promise<SaveResult> =>
      save('saveProjectSettings', () => mutations.updateProjectSettingsMutation(input)),
    // Throws when the link is refused, so the dialog stays open and shows why.
    async link(parentProjectId: number, childProjectId: number): Promise<void> {
      applySnapshot(await commands.linkProject({ parentProjectId, childProjectId }, transport));
      ctx.navigate({ projectId: parentProjectId, focusedProjectId: childProjectId });
    },
    async reorderLink(parentProjectId: number, childProjectId: number, newIndex: number): Promise<void> {
      try {
        await mutations.reorderProjectLinkMutation({ parentProjectId, childProjectId, newIndex });
      } catch (failure) {
        toastFailureText(failure);
      }
    },
    createActionsDirectory: (projectId: number): Promise<SaveResult> =>
      save('createActionsDirectory', () => mutations.createActionsDirectoryMutation({ projectId })),
    chooseBackgroundImage: (projectId: number): Promise<SaveResult> =>
      save('chooseBackgroundImage', () => mutations.chooseProjectBackgroundImageMutation({ projectId })),
    clearBackgroundImage: (projectId: number): Promise<SaveResult> =>
      save('clearBackgroundImage', () => mutations.clearProjectBackgroundImageMutation({ projectId })),
    connectGitHubRepository: (input: Parameters<typeof mutations.connectProjectGitHubRepositoryMutation>[0]): Promise<SaveResult> =>
      save('connectGitHubRepository', () => mutations.connectProjectGitHubRepositoryMutation(input)),
    pushRepository: (projectId: number): Promise<SaveResult> =>
      save('pushRepository', () => mutations.pushProjectGitRepositoryMutation({ projectId })),
    async recordUse(projectId: number): Promise<void> {
      try {
        await commands.recordProjectUse({ projectId }, transport);
        await invalidateSnapshot();
      } catch {
        // Recording use only orders the recent list; a failure changes nothing the user sees.
      }
    },
  };

  const openProjectFolderFromUi = (actions: readonly ProjectActionSummary[]) => {
    const action = actions.find((entry) => entry.fileName === BUILTIN_OPEN_FOLDER_ACTION);
    return runProjectActionFromUi(action ?? builtinProjectActions(ctx.selection().contextProject)[0]!);
  };

  return { submitNewProject, runProjectActionFromUi, actionMenu, projects, openProjectFolderFromUi };
}
