// One wrapper per desktop command. Each sends its record as {input: record} (or no argument) on the
// given transport and hands the answer, or the failure, back unchanged. Without the desktop the
// transport is the browser preview's own (data/previewTransport.ts).

import { USER_DISPLAY_NAME } from './actor';
import type {
  ActionRunSummary,
  AppSettingsSummary,
  AppSnapshot,
  DirectoryStatus,
  ExecutionTerminalSummary,
  JsonValue,
  ProjectActionSummary,
  ProjectGitRepositorySummary,
  RemoteTunnelSummary,
  SavedEditorImage,
  TodoWorktreeStatus,
  WorktreeNameSuggestion,
} from './records';
import { defaultTransport, localTransport, type CommandArgs, type CommandTransport } from './transport';

type Id = number;

// Keys whose value is undefined are left out, so optional fields are sent only when they have a value.
function compact<T extends object>(record: T): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(record)) {
    if (value !== undefined) out[key] = value;
  }
  return out;
}

// Edits are recorded under the user's fixed name unless the caller names another actor.
function withActor<T extends object>(input: T): Record<string, unknown> {
  const named = (input as { actorName?: unknown }).actorName;
  return compact({ ...input, actorName: typeof named === 'string' ? named : USER_DISPLAY_NAME });
}

// The answer types are the desktop's records; the command client does not re-validate them.
function call<T>(transport: CommandTransport, command: string, input?: object): Promise<T> {
  const args: CommandArgs | undefined = input === undefined ? undefined : { input };
  return transport.invoke(command, args) as Promise<T>;
}

function callBare<T>(transport: CommandTransport, command: string): Promise<T> {
  return transport.invoke(command) as Promise<T>;
}

// ---- Inputs -------------------------------------------------------------------------------------

export interface CreateProjectInput {
  name: string;
  workingDirectory: string;
  displayIdPrefix: string;
  parentProjectId?: Id;
  inheritParent?: boolean;
}

export interface CreateTodoInput {
  projectId: Id;
  title: string;
  descriptionMarkdown?: string;
  parentId?: Id;
  position?: number;
}

export interface UpdateTodoStateInput {
  todoId: Id;
  state: string;
  actorName?: string;
  message?: string;
  conversationId?: string;
}

export interface UpdateProjectSettingsInput {
  projectId: Id;
  name: string;
  client: string;
  workingDirectory: string;
  displayIdPrefix: string;
  actionsDirectory: string;
  projectFolderOpenApp: string;
  mainBranch: string;
  terminalWslEnabled: boolean;
  aiDefaultIncludeProjectNotes?: boolean;
  aiDefaultProvider?: string | null;
  inheritParent?: boolean;
}

export interface UpdateAppSettingsInput {
  appContextMarkdown: string;
  folderOpenApp: string;
  mcpEnabled: boolean;
  theme: string;
  claudePath: string;
  codexPath: string;
  taskTitler: string;
  deepLinkFallback: boolean;
  homeProjectId: number;
  projectAccentBorderWidth: number;
  slowdownProfilerEnabled: boolean;
  terminalTmuxEnabled: boolean;
  externalTerminalOpeners: string;
  markdownEditorFontFamily: string;
  markdownEditorFontSize: string;
  markdownEditorMaxImageHeight: string;
}

export type StartExecutionTerminalInput =
  | { todoId: Id; kind: string; prompt?: string; resumeSessionId?: undefined }
  | { todoId: Id; kind: string; resumeSessionId: string; prompt?: undefined };

export interface RunProjectActionInput {
  projectId: Id;
  fileName: string;
  arguments: { [name: string]: JsonValue };
  todoId?: Id;
}

export interface SaveEditorImageInput {
  projectId: Id;
  todoId?: Id;
  scope: string;
  fileName: string;
  mimeType: string;
  base64Data: string;
}

export interface StartRemoteTunnelInput {
  sshHost: string;
  serverPort: number;
}

export interface RemoteInvokeInput {
  baseUrl: string;
  command: string;
  args?: CommandArgs;
}

export interface OpenProjectFolderInput {
  projectId: Id;
  remoteHost?: string;
  remotePath?: string;
}

type T = CommandTransport;
const dt = defaultTransport;

// ---- Answer: AppSnapshot ------------------------------------------------------------------------

export const appSnapshot = (transport: T = dt) => callBare<AppSnapshot>(transport, 'app_snapshot');

export const createProject = (input: CreateProjectInput, transport: T = dt) =>
  call<AppSnapshot>(transport, 'create_project', compact(input));
export const createTodo = (input: CreateTodoInput, transport: T = dt) =>
  call<AppSnapshot>(transport, 'create_todo', compact(input));
// An accepted review carries its message and no actor; every other change is the user's.
export const updateTodoState = (input: UpdateTodoStateInput, transport: T = dt) =>
  call<AppSnapshot>(transport, 'update_todo_state', input.message !== undefined && input.actorName === undefined ? compact(input) : withActor(input));
export const updateTodosState = (input: { todoIds: Id[]; state: string }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'update_todos_state', withActor(input));
export const updateTodoPriority = (input: { todoId: Id; priority: string }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'update_todo_priority', withActor(input));
export const updateTodoContextProject = (input: { todoId: Id; contextProjectId: Id | null }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'update_todo_context_project', withActor(input));
export const setTodoStarred = (input: { todoId: Id; starred: boolean }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'set_todo_starred', withActor(input));
export const updateTodoTitle = (input: { todoId: Id; title: string }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'update_todo_title', withActor(input));
export const updateTodoDeadline = (input: { todoId: Id; deadline: string | null }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'update_todo_deadline', withActor(input));
export const setTodoTags = (input: { todoId: Id; tags: string[] }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'set_todo_tags', withActor(input));
export const updateTodoDescription = (input: { todoId: Id; descriptionMarkdown: string }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'update_todo_description', withActor(input));
export const updateTodoJournal = (input: { todoId: Id; journalMarkdown: string }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'update_todo_journal', withActor(input));
export const updateTodoArtifact = (input: { todoId: Id; artifactMarkdown: string }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'update_todo_artifact', withActor(input));
export const reorderTodo = (
  input: { todoId: Id; newProjectId?: Id; newParentId?: Id | null; newIndex: number },
  transport: T = dt,
) => call<AppSnapshot>(transport, 'reorder_todo', compact(input));
export const linkTodo = (input: { sourceTodoId: Id; targetParentTodoId: Id; position?: number }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'link_todo', compact(input));
export const deleteTodos = (input: { todoIds: Id[] }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'delete_todos', input);
export const messageTodo = (input: { todoId: Id; message: string; conversationId?: string }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'message_todo', withActor(input));
export const markTodoMessagesRead = (input: { todoId: Id }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'mark_todo_messages_read', input);
export const recordPromptCopied = (input: { todoId: Id }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'record_prompt_copied', withActor(input));
export const startTimer = (input: { todoId: Id }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'start_timer', input);
export const stopTimer = (transport: T = dt) => callBare<AppSnapshot>(transport, 'stop_timer');
export const addTodoDependency = (input: { todoId: Id; dependsOnTodoId: Id }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'add_todo_dependency', input);
export const removeTodoDependency = (input: { todoId: Id; dependsOnTodoId: Id }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'remove_todo_dependency', input);
export const addManualTimeLog = (input: { todoId: Id; durationSeconds: number }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'add_manual_time_log', input);
export const updateTimeLogDuration = (input: { timeLogId: Id; durationSeconds: number }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'update_time_log_duration', input);
export const deleteTimeLog = (input: { timeLogId: Id }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'delete_time_log', input);
export const setTodoPanelVisibility = (
  input: { todoId: Id; descriptionPanelHidden: boolean; executionPanelHidden: boolean },
  transport: T = dt,
) => call<AppSnapshot>(transport, 'set_todo_panel_visibility', input);
export const setTodoTocVisibility = (
  input: { todoId: Id; descriptionTocHidden: boolean; artifactTocHidden: boolean },
  transport: T = dt,
) => call<AppSnapshot>(transport, 'set_todo_toc_visibility', input);
export const updateProjectNotes = (input: { projectId: Id; notesMarkdown: string }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'update_project_notes', input);
export const updateProjectSettings = (input: UpdateProjectSettingsInput, transport: T = dt) =>
  call<AppSnapshot>(transport, 'update_project_settings', compact(input));
export const updateProjectStatus = (input: { projectId: Id; status: string }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'update_project_status', input);
export const updateProjectPromptSettings = (
  input: { projectId: Id; aiTaskDescriptionMode: string; aiDefaultIncludeProjectNotes: boolean },
  transport: T = dt,
) => call<AppSnapshot>(transport, 'update_project_prompt_settings', input);
export const linkProject = (input: { parentProjectId: Id; childProjectId: Id }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'link_project', input);
export const unlinkProject = (input: { parentProjectId: Id; childProjectId: Id }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'unlink_project', input);
export const reorderProjectLink = (
  input: { parentProjectId: Id; childProjectId: Id; newIndex: number },
  transport: T = dt,
) => call<AppSnapshot>(transport, 'reorder_project_link', input);
export const chooseProjectBackgroundImage = (input: { projectId: Id }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'choose_project_background_image', input);
export const clearProjectBackgroundImage = (input: { projectId: Id }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'clear_project_background_image', input);
export const enableTodoWorktree = (input: { todoId: Id; worktreeName: string }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'enable_todo_worktree', input);
// Without force the desktop refuses a worktree holding uncommitted or untracked changes.
export const deleteTodoWorktree = (input: { todoId: Id; force?: boolean }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'delete_todo_worktree', compact(input));
export const renameExecutionTerminal = (input: { ptyId: Id; label: string }, transport: T = dt) =>
  call<AppSnapshot>(transport, 'rename_execution_terminal', input);

// ---- Answer: AppSettingsSummary -----------------------------------------------------------------

export const appSettings = (transport: T = dt) => callBare<AppSettingsSummary>(transport, 'app_settings');

export const updateAppSettings = (input: UpdateAppSettingsInput, transport: T = dt) =>
  call<AppSettingsSummary>(transport, 'update_app_settings', input);
export const regenerateMcpToken = (transport: T = dt) =>
  callBare<AppSettingsSummary>(transport, 'regenerate_mcp_token');
export const setTaskListWidth = (input: { width: number }, transport: T = dt) =>
  call<AppSettingsSummary>(transport, 'set_task_list_width', input);
export const setTaskDetailsRailHidden = (input: { hidden: boolean }, transport: T = dt) =>
  call<AppSettingsSummary>(transport, 'set_task_details_rail_hidden', input);
export const setTaskDetailDescriptionWidth = (input: { width: number }, transport: T = dt) =>
  call<AppSettingsSummary>(transport, 'set_task_detail_description_width', input);
export const setMarkdownTocWidth = (input: { target: 'description' | 'artifact'; width: number }, transport: T = dt) =>
  call<AppSettingsSummary>(transport, 'set_markdown_toc_width', input);

// ---- Answer: records of their own ---------------------------------------------------------------

export const startExecutionTerminal = (input: StartExecutionTerminalInput, transport: T = dt) =>
  call<ExecutionTerminalSummary>(transport, 'start_execution_terminal', compact(input));
export const openTodoWorktreeDiff = (input: { todoId: Id }, transport: T = dt) =>
  call<ExecutionTerminalSummary>(transport, 'open_todo_worktree_diff', input);
export const commitAndMergeTodoWorktree = (input: { todoId: Id }, transport: T = dt) =>
  call<ExecutionTerminalSummary>(transport, 'commit_and_merge_todo_worktree', input);
export const runProjectAction = (input: RunProjectActionInput, transport: T = dt) =>
  call<ActionRunSummary>(transport, 'run_project_action', compact(input));
export const todoWorktreeStatus = (input: { todoId: Id }, transport: T = dt) =>
  call<TodoWorktreeStatus>(transport, 'todo_worktree_status', input);
export const suggestTodoWorktreeName = (input: { todoId: Id }, transport: T = dt) =>
  call<WorktreeNameSuggestion>(transport, 'suggest_todo_worktree_name', input);
export const saveEditorImage = (input: SaveEditorImageInput, transport: T = dt) =>
  call<SavedEditorImage>(transport, 'save_editor_image', compact(input));

export const getWorkingDirectory = (input: { path: string }, transport: T = dt) =>
  call<DirectoryStatus>(transport, 'get_working_directory', input);

export const createWorkingDirectory = (input: { path: string }, transport: T = dt) =>
  call<DirectoryStatus>(transport, 'create_working_directory', input);

export const chooseWorkingDirectory = (input: { currentPath: string }, transport: T = dt) =>
  call<string | null>(transport, 'choose_working_directory', input);

export const listProjectActions = (input: { projectId: Id }, transport: T = dt) =>
  call<ProjectActionSummary[]>(transport, 'list_project_actions', input);
export const deleteProjectAction = (input: { projectId: Id; fileName: string }, transport: T = dt) =>
  call<ProjectActionSummary[]>(transport, 'delete_project_action', input);
export const getProjectActionsDirectory = (input: { projectId: Id }, transport: T = dt) =>
  call<DirectoryStatus>(transport, 'get_project_actions_directory', input);
export const createProjectActionsDirectory = (input: { projectId: Id }, transport: T = dt) =>
  call<DirectoryStatus>(transport, 'create_project_actions_directory', input);
export const getProjectGitRepository = (input: { projectId: Id }, transport: T = dt) =>
  call<ProjectGitRepositorySummary | null>(transport, 'get_project_git_repository', input);
export const connectProjectGitHubRepository = (
  input: { projectId: Id; owner: string; repoName: string; visibility: 'public' | 'private' },
  transport: T = dt,
) => call<ProjectGitRepositorySummary>(transport, 'connect_project_github_repository', input);
export const pushProjectGitRepository = (input: { projectId: Id }, transport: T = dt) =>
  call<ProjectGitRepositorySummary>(transport, 'push_project_git_repository', input);
export const listProjectGitHubOwners = (transport: T = dt) =>
  callBare<string[]>(transport, 'list_project_github_owners');
// The tunnel belongs to this machine: both tunnel commands default to the local transport.
export const startRemoteTunnel = (input: StartRemoteTunnelInput, transport: T = localTransport) =>
  call<RemoteTunnelSummary>(transport, 'start_remote_tunnel', input);
export const remoteInvoke = (input: RemoteInvokeInput, transport: T = localTransport) =>
  call<unknown>(transport, 'remote_invoke', compact(input));

// ---- No answer used -----------------------------------------------------------------------------

async function callVoid(transport: T, command: string, input: object): Promise<void> {
  await call<unknown>(transport, command, input);
}

export const recordProjectUse = (input: { projectId: Id }, transport: T = dt) =>
  callVoid(transport, 'record_project_use', input);
export const openTodoArtifact = (input: { todoId: Id }, transport: T = dt) =>
  callVoid(transport, 'open_todo_artifact', input);
export const openFilePath = (input: { path: string }, transport: T = dt) =>
  callVoid(transport, 'open_file_path', input);
export const openProjectFolder = (input: OpenProjectFolderInput, transport: T = dt) =>
  callVoid(transport, 'open_project_folder', compact(input));
export const openProjectActionsDirectory = (input: { projectId: Id }, transport: T = dt) =>
  callVoid(transport, 'open_project_actions_directory', input);
export const openProjectAction = (input: { projectId: Id; fileName: string }, transport: T = dt) =>
  callVoid(transport, 'open_project_action', input);
export const openTodoWorktreeFolder = (input: { todoId: Id }, transport: T = dt) =>
  callVoid(transport, 'open_todo_worktree_folder', input);
export const openExternalTerminal = (input: { ptyId: Id }, transport: T = dt) =>
  callVoid(transport, 'open_external_terminal', input);
export const closeExecutionTerminal = (input: { ptyId: Id }, transport: T = dt) =>
  callVoid(transport, 'close_execution_terminal', input);
export const generateTodoTitle = (input: { todoId: Id }, transport: T = dt) =>
  callVoid(transport, 'generate_todo_title', input);

export async function appendSlowdownProfileRecords(
  input: { records: JsonValue[] },
  transport: T = dt,
): Promise<void> {
  if (input.records.length === 0) return;
  await callVoid(transport, 'append_slowdown_profile_records', input);
}

export async function stopRemoteTunnel(transport: T = localTransport): Promise<void> {
  await callBare<unknown>(transport, 'stop_remote_tunnel');
}

// The shell's opener; not an input record, so its argument is {url} itself.
export async function openUrl(url: string, transport: T = dt): Promise<void> {
  await transport.invoke('plugin:opener|open_url', { url });
}

