// Every user action that changes data is one named mutation: one command, and on success its answer
// goes into the cache. None retries and none shows anything on failure; the operations above decide.

import type { QueryClient } from '@tanstack/react-query';
import * as commands from '../client/commands';
import type {
  ActionRunSummary,
  AppSettingsSummary,
  AppSnapshot,
  DirectoryStatus,
  ExecutionTerminalSummary,
  ProjectActionSummary,
  ProjectGitRepositorySummary,
  ProjectSummary,
  TodoWorktreeStatus,
} from '../client/records';
import { defaultTransport, type CommandTransport } from '../client/transport';
import { queryKeys } from './queryKeys';
import { withExecutionTerminal } from './snapshotTransforms';

export interface AppMutationDeps {
  applySnapshot(snapshot: AppSnapshot): void;
  getProject(): ProjectSummary | null;
  navigateToSnapshotSelection(snapshot: AppSnapshot): void;
  queryClient: QueryClient;
  setLocalSnapshot(snapshot: AppSnapshot | null): void;
  getLocalSnapshot(): AppSnapshot | null;
  transport?: CommandTransport;
}

type Command<I, A> = (input: I, transport?: CommandTransport) => Promise<A>;
type InputOf<F> = F extends (input: infer I, transport?: CommandTransport) => Promise<unknown> ? I : never;

export type RunActionInput = commands.RunProjectActionInput & { openInTask?: boolean };

export function createAppMutations(deps: AppMutationDeps) {
  const transport = deps.transport ?? defaultTransport;
  const { queryClient } = deps;

  const snapshotAnswer =
    <I>(command: Command<I, AppSnapshot>) =>
    async (input: I): Promise<AppSnapshot> => {
      const answer = await command(input, transport);
      deps.applySnapshot(answer);
      return answer;
    };

  const settingsAnswer =
    <I>(command: Command<I, AppSettingsSummary>) =>
    async (input: I): Promise<AppSettingsSummary> => {
      const answer = await command(input, transport);
      queryClient.setQueryData(queryKeys.appSettings(), answer);
      return answer;
    };

  const noAnswer =
    <I>(command: Command<I, unknown>) =>
    async (input: I): Promise<void> => {
      await command(input, transport);
    };

  // Terminal answers join the cached snapshot and the local copy, each only where there is one.
  const terminalAnswer =
    <I>(command: Command<I, ExecutionTerminalSummary>) =>
    async (input: I): Promise<ExecutionTerminalSummary> => {
      const terminal = await command(input, transport);
      const cached = queryClient.getQueryData<AppSnapshot>(queryKeys.appSnapshot());
      if (cached) queryClient.setQueryData(queryKeys.appSnapshot(), withExecutionTerminal(cached, terminal));
      const local = deps.getLocalSnapshot();
      if (local) deps.setLocalSnapshot(withExecutionTerminal(local, terminal));
      return terminal;
    };

  const invalidate = (queryKey: readonly unknown[]) => queryClient.invalidateQueries({ queryKey });

  return {
    createProjectMutation: snapshotAnswer(commands.createProject),
    updateStateMutation: snapshotAnswer(commands.updateTodoState),
    updateTodosStateMutation: snapshotAnswer(commands.updateTodosState),
    updatePriorityMutation: snapshotAnswer(commands.updateTodoPriority),
    updateContextProjectMutation: snapshotAnswer(commands.updateTodoContextProject),
    setTodoStarredMutation: snapshotAnswer(commands.setTodoStarred),
    updateTitleMutation: snapshotAnswer(commands.updateTodoTitle),
    updateDeadlineMutation: snapshotAnswer(commands.updateTodoDeadline),
    setTagsMutation: snapshotAnswer(commands.setTodoTags),
    updateDescriptionMutation: snapshotAnswer(commands.updateTodoDescription),
    updateJournalMutation: snapshotAnswer(commands.updateTodoJournal),
    updateArtifactMutation: snapshotAnswer(commands.updateTodoArtifact),
    updateProjectNotesMutation: snapshotAnswer(commands.updateProjectNotes),
    async updateProjectSettingsMutation(input: InputOf<typeof commands.updateProjectSettings>): Promise<AppSnapshot> {
      const answer = await commands.updateProjectSettings(input, transport);
      deps.applySnapshot(answer);
      void invalidate(queryKeys.projectActionsDirectory(input.projectId));
      void invalidate(queryKeys.projectActions(input.projectId));
      return answer;
    },
    chooseProjectBackgroundImageMutation: snapshotAnswer(commands.chooseProjectBackgroundImage),
    clearProjectBackgroundImageMutation: snapshotAnswer(commands.clearProjectBackgroundImage),
    updateProjectPromptSettingsMutation: snapshotAnswer(commands.updateProjectPromptSettings),
    updateAppSettingsMutation: settingsAnswer(commands.updateAppSettings),
    setTaskDetailsRailHiddenMutation: settingsAnswer(commands.setTaskDetailsRailHidden),
    setTaskListWidthMutation: settingsAnswer(commands.setTaskListWidth),
    setTaskDetailDescriptionWidthMutation: settingsAnswer(commands.setTaskDetailDescriptionWidth),
    setMarkdownTocWidthMutation: settingsAnswer(commands.setMarkdownTocWidth),
    regenerateMcpTokenMutation: settingsAnswer((_: void, t?: CommandTransport) => commands.regenerateMcpToken(t)),
    setTodoPanelVisibilityMutation: snapshotAnswer(commands.setTodoPanelVisibility),
    setTodoTocVisibilityMutation: snapshotAnswer(commands.setTodoTocVisibility),
    startTimerMutation: snapshotAnswer(commands.startTimer),
    stopTimerMutation: snapshotAnswer((_: void, t?: CommandTransport) => commands.stopTimer(t)),
    addDependencyMutation: snapshotAnswer(commands.addTodoDependency),
    removeDependencyMutation: snapshotAnswer(commands.removeTodoDependency),
    addManualTimeLogMutation: snapshotAnswer(commands.addManualTimeLog),
    updateTimeLogDurationMutation: snapshotAnswer(commands.updateTimeLogDuration),
    deleteTimeLogMutation: snapshotAnswer(commands.deleteTimeLog),
    createTodoMutation: snapshotAnswer(commands.createTodo),
    reorderTodoMutation: snapshotAnswer(commands.reorderTodo),
    linkTodoMutation: snapshotAnswer(commands.linkTodo),
    reorderProjectLinkMutation: snapshotAnswer(commands.reorderProjectLink),
    async deleteTodosMutation(input: InputOf<typeof commands.deleteTodos>): Promise<AppSnapshot> {
      const answer = await commands.deleteTodos(input, transport);
      deps.applySnapshot(answer);
      deps.navigateToSnapshotSelection(answer);
      return answer;
    },
    messageTodoMutation: snapshotAnswer(commands.messageTodo),
    markMessagesReadMutation: snapshotAnswer(commands.markTodoMessagesRead),
    recordPromptCopiedMutation: snapshotAnswer(commands.recordPromptCopied),
    closeExecutionTerminalMutation: noAnswer(commands.closeExecutionTerminal),
    // The openInTask flag is the caller's; the command never sees it.
    runActionMutation(input: RunActionInput): Promise<ActionRunSummary> {
      const { openInTask: _openInTask, ...command } = input;
      return commands.runProjectAction(command, transport);
    },
    async createActionsDirectoryMutation(input: { projectId: number }): Promise<DirectoryStatus> {
      const answer = await commands.createProjectActionsDirectory(input, transport);
      queryClient.setQueryData(queryKeys.projectActionsDirectory(input.projectId), answer);
      void invalidate(queryKeys.projectActions(input.projectId));
      return answer;
    },
    openActionsDirectoryMutation: noAnswer(commands.openProjectActionsDirectory),
    openProjectActionMutation: noAnswer(commands.openProjectAction),
    async deleteProjectActionMutation(input: { projectId: number; fileName: string }): Promise<ProjectActionSummary[]> {
      const answer = await commands.deleteProjectAction(input, transport);
      queryClient.setQueryData(queryKeys.projectActions(input.projectId), answer);
      void invalidate(queryKeys.projectActions(input.projectId));
      return answer;
    },
    openProjectFolderMutation: noAnswer(commands.openProjectFolder),
    openTodoArtifactMutation: noAnswer(commands.openTodoArtifact),
    enableTodoWorktreeMutation: snapshotAnswer(commands.enableTodoWorktree),
    openTodoWorktreeFolderMutation: noAnswer(commands.openTodoWorktreeFolder),
    getTodoWorktreeStatusMutation: (input: { todoId: number }): Promise<TodoWorktreeStatus> =>
      commands.todoWorktreeStatus(input, transport),
    deleteTodoWorktreeMutation: snapshotAnswer(commands.deleteTodoWorktree),
    openTodoWorktreeDiffMutation: terminalAnswer(commands.openTodoWorktreeDiff),
    commitAndMergeTodoWorktreeMutation: terminalAnswer(commands.commitAndMergeTodoWorktree),
    async connectProjectGitHubRepositoryMutation(
      input: InputOf<typeof commands.connectProjectGitHubRepository>,
    ): Promise<ProjectGitRepositorySummary> {
      const answer = await commands.connectProjectGitHubRepository(input, transport);
      queryClient.setQueryData(queryKeys.projectGitRepository(input.projectId), answer);
      return answer;
    },
    async pushProjectGitRepositoryMutation(input: { projectId: number }): Promise<ProjectGitRepositorySummary> {
      const answer = await commands.pushProjectGitRepository(input, transport);
      queryClient.setQueryData(queryKeys.projectGitRepository(input.projectId), answer);
      return answer;
    },
  };
}

export type AppMutations = ReturnType<typeof createAppMutations>;
