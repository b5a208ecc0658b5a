// Project operations: creating projects, running and managing project actions, linking, status,
// notes, settings and recording use.

import { BUILTIN_OPEN_FOLDER_ACTION, builtinProjectActions } from '../../client/builtinActions';
import * as commands from '../../client/commands';
import type { AppSnapshot, ExecutionTerminalSummary, ProjectActionSummary, ProjectSummary } from '../../client/records';
import { errorText } from '../../client/transport';
import { requestTerminalTab, showToast } from '../appState';
import { queryKeys } from '../queryKeys';
import * as t from '../snapshotTransforms';
import { NO_TASK_SELECTED, type DataContext } from './context';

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
    preview,
    displayedSnapshot,
    applySnapshot,
    setLocalSnapshot,
    runPreviewFallback,
    setPreviewSnapshot,
    invalidateSnapshot,
    navigateToSnapshotSelection,
    mutations,
  } = dc;
  // ---- Creating projects and tasks --------------------------------------------------------------

  async function submitNewProject(input: commands.CreateProjectInput): Promise<void> {
    const succeed = (answer: AppSnapshot) => {
      store.set({ newProjectOpen: false, newProjectParent: null });
      if (input.parentProjectId !== undefined && answer.selectedProjectId > 0) {
        ctx.navigate({ focusedProjectId: answer.selectedProjectId, projectId: input.parentProjectId });
      } else {
        navigateToSnapshotSelection(answer);
      }
    };
    let answer: AppSnapshot;
    try {
      answer = await mutations.createProjectMutation(input);
    } catch {
      if (!preview) return;
      answer = t.withNewProject(displayedSnapshot(), input);
      setLocalSnapshot(answer);
    }
    succeed(answer);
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
    async confirmDelete(): Promise<void> {
      const dialog = store.get().deleteActionDialog;
      store.set({ deleteActionDialog: null });
      if (dialog) await mutations.deleteProjectActionMutation({ projectId: dialog.project.id, fileName: dialog.action.fileName });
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
        showToast(store, { kind: 'error', title: errorText(failure) });
      }
    },
    async updateStatus(projectId: number, status: string): Promise<void> {
      try {
        applySnapshot(await commands.updateProjectStatus({ projectId, status }, transport));
      } catch (failure) {
        showToast(store, { kind: 'error', title: errorText(failure) });
      }
    },
    async saveNotes(projectId: number, notesMarkdown: string): Promise<void> {
      runPreviewFallback(() => applySnapshot(t.withProjectNotes(displayedSnapshot(), projectId, notesMarkdown)));
      try {
        await mutations.updateProjectNotesMutation({ projectId, notesMarkdown });
      } catch {
        setPreviewSnapshot((snapshot) => t.withProjectNotes(snapshot, projectId, notesMarkdown));
      }
    },
    async saveSettings(input: commands.UpdateProjectSettingsInput): Promise<void> {
      runPreviewFallback(() => applySnapshot(t.withProjectSettings(displayedSnapshot(), input)));
      try {
        await mutations.updateProjectSettingsMutation(input);
      } catch {
        setPreviewSnapshot((snapshot) => t.withProjectSettings(snapshot, input));
      }
    },
    // Throws when the link is refused, so the dialog stays open; the preview links locally.
    async link(parentProjectId: number, childProjectId: number): Promise<void> {
      try {
        applySnapshot(await commands.linkProject({ parentProjectId, childProjectId }, transport));
      } catch (failure) {
        if (!preview) throw failure;
        setPreviewSnapshot((snapshot) => t.withProjectLink(snapshot, parentProjectId, childProjectId));
      }
      ctx.navigate({ projectId: parentProjectId, focusedProjectId: childProjectId });
    },
    async reorderLink(parentProjectId: number, childProjectId: number, newIndex: number): Promise<void> {
      try {
        await mutations.reorderProjectLinkMutation({ parentProjectId, childProjectId, newIndex });
      } catch (failure) {
        if (!preview) showToast(store, { kind: 'error', title: errorText(failure) });
      }
    },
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
