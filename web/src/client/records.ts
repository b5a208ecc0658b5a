// The read records the desktop answers with, as JSON. Optional values arrive as null, never absent.

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };
export type JsonObject = { [key: string]: JsonValue };

export type TodoStateLabel =
  | 'Icebox'
  | 'To Do'
  | 'Doing'
  | 'Blocked'
  | 'Delegated'
  | 'Waiting'
  | 'Ready to Test'
  | 'Needs Feedback'
  | 'Done'
  | 'Archived';

export type PriorityLabel = 'None' | 'Low' | 'Medium' | 'High' | 'Urgent';
export type ProjectStatusLabel = 'Active' | 'Blocked' | 'Done' | 'Archived';

export interface ProjectLinkSummary {
  childProjectId: number;
  kind: 'subproject' | 'link' | string;
}

export interface ProjectSummary {
  id: number;
  name: string;
  client: string;
  workingDirectory: string;
  displayIdPrefix: string;
  actionsDirectory: string;
  projectFolderOpenApp: string;
  mainBranch: string;
  terminalWslEnabled: boolean;
  backgroundImagePath: string;
  notesMarkdown: string;
  aiDefaultIncludeProjectNotes: boolean;
  aiTaskDescriptionMode: string;
  aiDefaultProvider?: string | null;
  activeTodoCount: number;
  status: string;
  inheritParent: boolean;
  subprojects: ProjectLinkSummary[];
}

export interface TodoDependencySummary {
  id: number;
  displayId: string;
  title: string;
  state: string;
}

export interface SubtaskSummary {
  id: number;
  displayId: string;
  title: string;
  state: string;
  done: boolean;
}

export interface LinkedTaskSummary {
  id: number;
  displayId: string;
  title: string;
  state: string;
  done: boolean;
  sourceProjectId: number;
  targetProjectId: number;
  parentTodoId: number | null;
  position: number;
}

export interface TimeLogSummary {
  id: number;
  startedAt: string;
  endedAt: string | null;
  durationSeconds: number;
  source: 'timer' | 'manual' | string;
  running: boolean;
}

export interface EventSummary {
  id: string;
  eventType: string;
  actorType: string;
  actorName: string;
  before: JsonValue;
  after: JsonValue;
  message: string | null;
  link: string | null;
  createdAt: string;
}

export interface TodoSummary {
  id: number;
  projectId: number;
  parentId: number | null;
  contextProjectId: number | null;
  effectiveContextProjectId: number | null;
  position: number;
  displayId: string;
  title: string;
  descriptionMarkdown: string;
  journalMarkdown: string;
  artifactMarkdown: string;
  artifactMarkdownPath: string;
  descriptionPanelHidden: boolean;
  executionPanelHidden: boolean;
  descriptionTocHidden: boolean;
  artifactTocHidden: boolean;
  state: string;
  starred: boolean;
  priority: string;
  deadline: string | null;
  worktreeName: string | null;
  worktreePath: string | null;
  worktreeMergedAt: string | null;
  ompSessionId: string | null;
  codexSessionId: string | null;
  claudeSessionId: string | null;
  activeWorkingDirectory: string;
  createdAt: string;
  updatedAt: string;
  tags: string[];
  ownTimeSeconds: number;
  rolledUpTimeSeconds: number;
  stateAgeLabel: string | null;
  stale: boolean;
  dependency: TodoDependencySummary | null;
  dependencies: TodoDependencySummary[];
  subtasks: SubtaskSummary[];
  linkedTasks: LinkedTaskSummary[];
  timeLogs: TimeLogSummary[];
  events: EventSummary[];
}

export interface MessageSummary {
  id: string;
  todoId: number;
  actorName: string;
  actorType: string;
  createdLabel: string;
  body: string;
  conversationId: string | null;
  delivery: string | null;
  link: string | null;
  unread: boolean | null;
}

export interface AgentSessionSummary {
  id: string;
  todoId: number;
  conversationId: string;
  provider: string;
  providerSessionId: string | null;
  ptyId: number | null;
  command: string;
  state: string;
  pendingReplyCount: number;
  elapsedLabel: string;
  workingDirectory: string;
  lastActivity: string;
}

export interface ExecutionTerminalSummary {
  todoId: number;
  ptyId: number;
  label: string;
  kind: string;
  state: string;
  exitCode: number | null;
}

export interface RunningTimerSummary {
  todoId: number;
  projectId: number;
  displayId: string;
  title: string;
  elapsedSeconds: number;
}

export interface AppSnapshot {
  projects: ProjectSummary[];
  selectedProjectId: number;
  selectedTodoId: number;
  todos: TodoSummary[];
  runningTimer: RunningTimerSummary | null;
  sessions: AgentSessionSummary[];
  executionTerminals: ExecutionTerminalSummary[];
  messages: MessageSummary[];
  kestrovanBinaryPath: string;
}

export interface AppSettingsSummary {
  appContextMarkdown: string;
  folderOpenApp: string;
  mcpEnabled: boolean;
  mcpPort: number;
  mcpToken: string;
  theme: string;
  claudePath: string;
  codexPath: string;
  taskTitler: string;
  deepLinkFallback: boolean;
  homeProjectId: number;
  taskDetailsRailHidden: boolean;
  taskListWidth: number;
  taskDetailDescriptionWidth: number;
  markdownEditorMode: string;
  markdownEditorFontFamily: string;
  markdownEditorFontSize: string;
  markdownEditorMaxImageHeight: string;
  markdownTocHidden: boolean;
  markdownDescriptionTocWidth: number;
  markdownArtifactTocWidth: number;
  projectAccentBorderWidth: number;
  slowdownProfilerEnabled: boolean;
  terminalTmuxEnabled: boolean;
  externalTerminalOpeners: string;
}

export interface ProjectActionArgument {
  name: string;
  kind: string;
  required: boolean;
  label: string;
  choices: string[];
}

export interface ProjectActionSummary {
  fileName: string;
  path: string | null;
  title: string;
  description: string;
  icon: string | null;
  iconConfigured: boolean;
  runtime: 'shell' | 'python' | 'native' | string;
  arguments: ProjectActionArgument[];
  validationError: string | null;
}

export interface ActionRunSummary {
  id: number;
  projectId: number;
  todoId: number | null;
  actionFileName: string;
  actionTitle: string;
  runtime: string;
  ptyId: number | null;
  command: string | null;
  workingDirectory: string;
  state: string;
  exitCode: number | null;
  startedAt: string;
  endedAt: string | null;
}

export interface TodoWorktreeStatus {
  todoId: number;
  dirty: boolean;
}

export interface WorktreeNameSuggestion {
  name: string;
}

export interface SavedEditorImage {
  absolutePath: string;
  markdownPath: string;
}

export interface DirectoryStatus {
  path: string;
  exists: boolean;
}

export interface ProjectGitRepositorySummary {
  fullName: string;
  htmlUrl: string;
  remoteUrl: string;
}

export interface RemoteTunnelSummary {
  baseUrl: string;
  localPort: number;
  serverPort: number;
  sshHost: string;
}
