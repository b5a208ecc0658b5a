// Pure changes of a snapshot: the optimistic view of a command before its answer arrives, and the
// answers of the browser preview's stand-in for the desktop (previewTransport.ts). None modifies its
// input; each answers the input itself when there is nothing to change.

import { untouchedTodoFields } from '../client/untouchedTodo';
import { USER_DISPLAY_NAME } from '../client/actor';
import type {
  AppSnapshot,
  EventSummary,
  ExecutionTerminalSummary,
  MessageSummary,
  ProjectSummary,
  TimeLogSummary,
  TodoDependencySummary,
  TodoSummary,
} from '../client/records';

export function nowText(): string {
  return new Date().toISOString();
}

function updateTodo(snapshot: AppSnapshot, todoId: number, change: (todo: TodoSummary) => TodoSummary): AppSnapshot {
  const index = snapshot.todos.findIndex((todo) => todo.id === todoId);
  if (index < 0) return snapshot;
  const current = snapshot.todos[index]!;
  const next = change(current);
  if (next === current) return snapshot;
  const todos = snapshot.todos.slice();
  todos[index] = next;
  return { ...snapshot, todos };
}

function updateProject(
  snapshot: AppSnapshot,
  projectId: number,
  change: (project: ProjectSummary) => ProjectSummary,
): AppSnapshot {
  const index = snapshot.projects.findIndex((project) => project.id === projectId);
  if (index < 0) return snapshot;
  const projects = snapshot.projects.slice();
  projects[index] = change(snapshot.projects[index]!);
  return { ...snapshot, projects };
}

const touch = (todo: TodoSummary, now: string): TodoSummary => ({ ...todo, stale: false, updatedAt: now });

export function localEvent(todo: TodoSummary, eventType: string, now: string): EventSummary {
  return {
    id: `local-${eventType}-${todo.id}-${todo.events.length + 1}`,
    eventType,
    actorType: 'human',
    actorName: USER_DISPLAY_NAME,
    before: {},
    after: {},
    message: null,
    link: null,
    createdAt: now,
  };
}

const withEvent = (todo: TodoSummary, eventType: string, now: string): TodoSummary => ({
  ...todo,
  events: [localEvent(todo, eventType, now), ...todo.events],
});

export function localReviewMessage(todoId: number, body: string, now: string): MessageSummary {
  return {
    id: `local-${todoId}-${now.replace(/[^A-Za-z0-9]/gu, '')}`,
    todoId,
    actorName: USER_DISPLAY_NAME,
    actorType: 'human',
    body,
    conversationId: null,
    createdLabel: 'just now',
    delivery: 'Recorded locally',
    link: null,
    unread: null,
  };
}

function setField<K extends keyof TodoSummary>(
  snapshot: AppSnapshot,
  todoId: number,
  key: K,
  value: TodoSummary[K],
  now: string,
): AppSnapshot {
  return updateTodo(snapshot, todoId, (todo) => touch({ ...todo, [key]: value }, now));
}

// ---- Single fields ------------------------------------------------------------------------------

export function withTodoState(snapshot: AppSnapshot, todoId: number, state: string, now = nowText()): AppSnapshot {
  return setField(snapshot, todoId, 'state', state, now);
}

function withReviewAnswer(snapshot: AppSnapshot, todoId: number, state: string, body: string, now: string): AppSnapshot {
  const changed = withTodoState(snapshot, todoId, state, now);
  if (changed === snapshot) return snapshot;
  return { ...changed, messages: [...changed.messages, localReviewMessage(todoId, body, now)] };
}

// A message the user left on a task, shown as recorded here; the task counts as touched.
export function withLocalMessage(snapshot: AppSnapshot, todoId: number, body: string, now = nowText()): AppSnapshot {
  const changed = updateTodo(snapshot, todoId, (todo) => touch(todo, now));
  if (changed === snapshot) return snapshot;
  return { ...changed, messages: [...changed.messages, localReviewMessage(todoId, body, now)] };
}

export function withAcceptedDone(snapshot: AppSnapshot, todoId: number, now = nowText()): AppSnapshot {
  return withReviewAnswer(snapshot, todoId, 'Done', 'Accepted as done.', now);
}

export function withRequestedChanges(snapshot: AppSnapshot, todoId: number, now = nowText()): AppSnapshot {
  return withReviewAnswer(snapshot, todoId, 'Delegated', 'Requested changes.', now);
}

export function withTodoPriority(snapshot: AppSnapshot, todoId: number, priority: string, now = nowText()): AppSnapshot {
  return setField(snapshot, todoId, 'priority', priority, now);
}

export function withTodoContextProject(
  snapshot: AppSnapshot,
  todoId: number,
  projectId: number | null,
  now = nowText(),
): AppSnapshot {
  return updateTodo(snapshot, todoId, (todo) =>
    touch({ ...todo, contextProjectId: projectId, effectiveContextProjectId: projectId }, now),
  );
}

export function withTodoStarred(snapshot: AppSnapshot, todoId: number, starred: boolean, now = nowText()): AppSnapshot {
  return setField(snapshot, todoId, 'starred', starred, now);
}

export function withTodoTitle(snapshot: AppSnapshot, todoId: number, title: string, now = nowText()): AppSnapshot {
  const trimmed = title.trim();
  if (trimmed === '') return snapshot;
  return setField(snapshot, todoId, 'title', trimmed, now);
}

export function withTodoDeadline(
  snapshot: AppSnapshot,
  todoId: number,
  deadline: string | null,
  now = nowText(),
): AppSnapshot {
  return setField(snapshot, todoId, 'deadline', deadline, now);
}

// Trimmed, without empties, one entry per case-insensitive name (the last spelling wins), sorted.
export function normalizeTags(tags: readonly string[]): string[] {
  const byKey = new Map<string, string>();
  for (const raw of tags) {
    const tag = raw.trim();
    if (tag === '') continue;
    const key = tag.toLocaleLowerCase();
    byKey.delete(key);
    byKey.set(key, tag);
  }
  return [...byKey.values()].sort((a, b) => a.localeCompare(b));
}

export function withTodoTags(snapshot: AppSnapshot, todoId: number, tags: readonly string[], now = nowText()): AppSnapshot {
  return setField(snapshot, todoId, 'tags', normalizeTags(tags), now);
}

export function withTodoDescription(snapshot: AppSnapshot, todoId: number, markdown: string, now = nowText()): AppSnapshot {
  return setField(snapshot, todoId, 'descriptionMarkdown', markdown, now);
}

export function withTodoJournal(snapshot: AppSnapshot, todoId: number, markdown: string, now = nowText()): AppSnapshot {
  return setField(snapshot, todoId, 'journalMarkdown', markdown, now);
}

export function withTodoArtifact(snapshot: AppSnapshot, todoId: number, markdown: string, now = nowText()): AppSnapshot {
  return setField(snapshot, todoId, 'artifactMarkdown', markdown, now);
}

export function withPanelVisibility(
  snapshot: AppSnapshot,
  todoId: number,
  flags: { descriptionPanelHidden: boolean; executionPanelHidden: boolean },
): AppSnapshot {
  return updateTodo(snapshot, todoId, (todo) => ({
    ...todo,
    descriptionPanelHidden: flags.descriptionPanelHidden,
    executionPanelHidden: flags.executionPanelHidden,
  }));
}

export function withTocVisibility(
  snapshot: AppSnapshot,
  todoId: number,
  flags: { artifactTocHidden: boolean; descriptionTocHidden: boolean },
): AppSnapshot {
  return updateTodo(snapshot, todoId, (todo) => ({
    ...todo,
    artifactTocHidden: flags.artifactTocHidden,
    descriptionTocHidden: flags.descriptionTocHidden,
  }));
}

export function withPromptCopied(snapshot: AppSnapshot, todoId: number, now = nowText()): AppSnapshot {
  return updateTodo(snapshot, todoId, (todo) => touch(withEvent(todo, 'prompt_copied', now), now));
}

export function withMessagesRead(snapshot: AppSnapshot, todoId: number): AppSnapshot {
  if (!snapshot.messages.some((message) => message.todoId === todoId && message.unread === true)) return snapshot;
  return {
    ...snapshot,
    messages: snapshot.messages.map((message) =>
      message.todoId === todoId && message.unread === true ? { ...message, unread: false } : message,
    ),
  };
}

// ---- Timer and terminals ------------------------------------------------------------------------

export function withRunningTimer(snapshot: AppSnapshot, todoId: number): AppSnapshot {
  const todo = snapshot.todos.find((candidate) => candidate.id === todoId);
  if (!todo) return snapshot;
  return {
    ...snapshot,
    runningTimer: { todoId, projectId: todo.projectId, displayId: todo.displayId, title: todo.title, elapsedSeconds: 0 },
  };
}

export function withoutRunningTimer(snapshot: AppSnapshot): AppSnapshot {
  return snapshot.runningTimer === null ? snapshot : { ...snapshot, runningTimer: null };
}

export function withExecutionTerminal(snapshot: AppSnapshot, terminal: ExecutionTerminalSummary): AppSnapshot {
  if (snapshot.executionTerminals.some((existing) => existing.ptyId === terminal.ptyId)) return snapshot;
  return { ...snapshot, executionTerminals: [...snapshot.executionTerminals, terminal] };
}

export function withoutExecutionTerminal(snapshot: AppSnapshot, ptyId: number): AppSnapshot {
  if (!snapshot.executionTerminals.some((terminal) => terminal.ptyId === ptyId)) return snapshot;
  return { ...snapshot, executionTerminals: snapshot.executionTerminals.filter((terminal) => terminal.ptyId !== ptyId) };
}

// ---- Dependencies -------------------------------------------------------------------------------

const byDisplayId = (a: TodoDependencySummary, b: TodoDependencySummary) => a.displayId.localeCompare(b.displayId);

export function withDependency(
  snapshot: AppSnapshot,
  todoId: number,
  dependsOnTodoId: number,
  now = nowText(),
): AppSnapshot {
  // A task cannot wait on itself; the store refuses that too.
  if (todoId === dependsOnTodoId) return snapshot;
  const other = snapshot.todos.find((todo) => todo.id === dependsOnTodoId);
  if (!other) return snapshot;
  return updateTodo(snapshot, todoId, (todo) => {
    if (todo.dependencies.some((dep) => dep.id === dependsOnTodoId)) return todo;
    const added: TodoDependencySummary = { id: other.id, displayId: other.displayId, title: other.title, state: other.state };
    const dependencies = [...todo.dependencies, added].sort(byDisplayId);
    return { ...withEvent(todo, 'dependency_added', now), dependencies, dependency: dependencies[0] ?? null, stale: false };
  });
}

export function withoutDependency(
  snapshot: AppSnapshot,
  todoId: number,
  dependsOnTodoId: number,
  now = nowText(),
): AppSnapshot {
  return updateTodo(snapshot, todoId, (todo) => {
    if (!todo.dependencies.some((dep) => dep.id === dependsOnTodoId)) return todo;
    const dependencies = todo.dependencies.filter((dep) => dep.id !== dependsOnTodoId);
    return { ...withEvent(todo, 'dependency_removed', now), dependencies, dependency: dependencies[0] ?? null, stale: false };
  });
}

// ---- Time logs ----------------------------------------------------------------------------------

const addTime = (todo: TodoSummary, delta: number): Pick<TodoSummary, 'ownTimeSeconds' | 'rolledUpTimeSeconds'> => ({
  ownTimeSeconds: Math.max(0, todo.ownTimeSeconds + delta),
  rolledUpTimeSeconds: Math.max(0, todo.rolledUpTimeSeconds + delta),
});

export function withManualTimeLog(snapshot: AppSnapshot, todoId: number, seconds: number, now = nowText()): AppSnapshot {
  if (!(seconds > 0)) return snapshot;
  const largestId = snapshot.todos.reduce(
    (max, todo) => todo.timeLogs.reduce((inner, log) => Math.max(inner, log.id), max),
    0,
  );
  // Like the store's manual logs, the log ends now and starts its duration earlier, so that time
  // ranges such as "today" count it.
  const nowMs = Date.parse(now);
  const startedAt = Number.isNaN(nowMs) ? now : new Date(nowMs - seconds * 1000).toISOString();
  const log: TimeLogSummary = {
    id: largestId + 1,
    startedAt,
    endedAt: now,
    durationSeconds: seconds,
    source: 'manual',
    running: false,
  };
  return updateTodo(snapshot, todoId, (todo) => ({
    ...withEvent(todo, 'time_log_added', now),
    timeLogs: [log, ...todo.timeLogs],
    ...addTime(todo, seconds),
    stale: false,
  }));
}

function todoWithLog(snapshot: AppSnapshot, timeLogId: number): TodoSummary | undefined {
  return snapshot.todos.find((todo) => todo.timeLogs.some((log) => log.id === timeLogId));
}

export function withTimeLogDuration(
  snapshot: AppSnapshot,
  timeLogId: number,
  seconds: number,
  now = nowText(),
): AppSnapshot {
  if (!(seconds > 0)) return snapshot;
  const owner = todoWithLog(snapshot, timeLogId);
  const log = owner?.timeLogs.find((candidate) => candidate.id === timeLogId);
  if (!owner || !log || log.running) return snapshot;
  return updateTodo(snapshot, owner.id, (todo) => ({
    ...withEvent(todo, 'time_log_updated', now),
    timeLogs: todo.timeLogs.map((candidate) =>
      candidate.id === timeLogId ? { ...candidate, durationSeconds: seconds } : candidate,
    ),
    ...addTime(todo, seconds - log.durationSeconds),
    stale: false,
  }));
}

export function withoutTimeLog(snapshot: AppSnapshot, timeLogId: number, now = nowText()): AppSnapshot {
  const owner = todoWithLog(snapshot, timeLogId);
  const log = owner?.timeLogs.find((candidate) => candidate.id === timeLogId);
  if (!owner || !log) return snapshot;
  return updateTodo(snapshot, owner.id, (todo) => ({
    ...withEvent(todo, 'time_log_deleted', now),
    timeLogs: todo.timeLogs.filter((candidate) => candidate.id !== timeLogId),
    ...addTime(todo, -log.durationSeconds),
    stale: false,
  }));
}

// ---- Projects -----------------------------------------------------------------------------------

export function withProjectNotes(snapshot: AppSnapshot, projectId: number, markdown: string): AppSnapshot {
  return updateProject(snapshot, projectId, (project) => ({ ...project, notesMarkdown: markdown }));
}

export interface ProjectSettingsChange {
  projectId: number;
  name: string;
  client: string;
  workingDirectory: string;
  displayIdPrefix: string;
  actionsDirectory: string;
  projectFolderOpenApp: string;
  mainBranch: string;
  terminalWslEnabled: boolean;
  inheritParent?: boolean;
}

export function withProjectSettings(snapshot: AppSnapshot, input: ProjectSettingsChange): AppSnapshot {
  return updateProject(snapshot, input.projectId, (project) => ({
    ...project,
    name: input.name,
    client: input.client,
    workingDirectory: input.workingDirectory,
    displayIdPrefix: input.displayIdPrefix,
    actionsDirectory: input.actionsDirectory,
    projectFolderOpenApp: input.projectFolderOpenApp,
    mainBranch: input.mainBranch,
    terminalWslEnabled: input.terminalWslEnabled,
    ...(input.inheritParent === undefined ? {} : { inheritParent: input.inheritParent }),
  }));
}

export function withProjectPromptSettings(
  snapshot: AppSnapshot,
  input: { projectId: number; aiTaskDescriptionMode: string; aiDefaultIncludeProjectNotes: boolean },
): AppSnapshot {
  return updateProject(snapshot, input.projectId, (project) => ({
    ...project,
    aiTaskDescriptionMode: input.aiTaskDescriptionMode,
    aiDefaultIncludeProjectNotes: input.aiDefaultIncludeProjectNotes,
  }));
}

export function cleanDisplayIdPrefix(prefix: string): string {
  return prefix.trim().replace(/[^A-Za-z0-9]/gu, '').toUpperCase();
}

export interface NewProjectInput {
  name: string;
  workingDirectory: string;
  displayIdPrefix: string;
  parentProjectId?: number;
  inheritParent?: boolean;
}

export function withProjectLink(snapshot: AppSnapshot, parentProjectId: number, childProjectId: number): AppSnapshot {
  return {
    ...snapshot,
    projects: snapshot.projects.map((project) =>
      project.id === parentProjectId && !project.subprojects.some((link) => link.childProjectId === childProjectId)
        ? { ...project, subprojects: [...project.subprojects, { childProjectId, kind: 'link' }] }
        : project,
    ),
  };
}

export function withNewProject(snapshot: AppSnapshot, input: NewProjectInput): AppSnapshot {
  const name = input.name.trim();
  const workingDirectory = input.workingDirectory.trim();
  const displayIdPrefix = cleanDisplayIdPrefix(input.displayIdPrefix);
  if (name === '' || workingDirectory === '' || displayIdPrefix === '') return snapshot;
  const id = snapshot.projects.reduce((max, project) => Math.max(max, project.id), 0) + 1;
  const project: ProjectSummary = {
    id,
    name,
    client: '',
    workingDirectory,
    displayIdPrefix,
    actionsDirectory: 'actions',
    projectFolderOpenApp: 'cursor',
    mainBranch: 'main',
    terminalWslEnabled: false,
    backgroundImagePath: '',
    notesMarkdown: '',
    aiDefaultIncludeProjectNotes: false,
    aiTaskDescriptionMode: 'task',
    aiDefaultProvider: null,
    activeTodoCount: 0,
    status: 'Active',
    inheritParent: input.inheritParent ?? false,
    subprojects: [],
  };
  const parentId = input.parentProjectId;
  const projects = snapshot.projects.map((existing) =>
    parentId !== undefined && existing.id === parentId
      ? { ...existing, subprojects: [...existing.subprojects, { childProjectId: id, kind: 'subproject' }] }
      : existing,
  );
  return {
    ...snapshot,
    projects: [...projects, project],
    selectedProjectId: id,
    selectedTodoId: 0,
    todos: [],
    messages: [],
    sessions: [],
  };
}

export interface NewTodoInput {
  projectId: number;
  title: string;
  descriptionMarkdown?: string;
  parentId?: number;
  position?: number;
}

// The number after the last "-" of a display id; anything but a positive whole number counts 0.
function displaySequence(displayId: string): number {
  const tail = displayId.slice(displayId.lastIndexOf('-') + 1);
  if (!/^[0-9]+$/u.test(tail)) return 0;
  const value = Number(tail);
  return value > 0 ? value : 0;
}

export function withNewTodo(snapshot: AppSnapshot, input: NewTodoInput, now = nowText()): AppSnapshot {
  const title = input.title.trim();
  if (title === '') return snapshot;
  const project = snapshot.projects.find((candidate) => candidate.id === input.projectId);
  if (!project) return snapshot;
  const projectTodos = snapshot.todos.filter((todo) => todo.projectId === project.id);
  const sequence = 1 + projectTodos.reduce((max, todo) => Math.max(max, displaySequence(todo.displayId)), 0);
  const parentId = input.parentId ?? null;
  const siblings = projectTodos.filter((todo) => todo.parentId === parentId);
  const wanted = input.position ?? siblings.length;
  const position = Math.min(Math.max(0, Math.trunc(wanted)), siblings.length);
  const displayId = `${project.displayIdPrefix || 'T'}-${sequence}`;
  const id = snapshot.todos.reduce((max, todo) => Math.max(max, todo.id), 0) + 1;
  const created: TodoSummary = {
    ...untouchedTodoFields(),
    id,
    projectId: project.id,
    parentId,
    contextProjectId: null,
    effectiveContextProjectId: null,
    position,
    displayId,
    title,
    descriptionMarkdown: input.descriptionMarkdown ?? '',
    artifactMarkdownPath: '',
    state: 'To Do',
    priority: 'None',
    activeWorkingDirectory: project.workingDirectory,
    createdAt: now,
    updatedAt: now,
  };
  const todos = snapshot.todos.map((todo) => {
    let next = todo;
    if (todo.projectId === project.id && todo.parentId === parentId && todo.position >= position) {
      next = { ...next, position: todo.position + 1 };
    }
    if (parentId !== null && todo.id === parentId) {
      const subtasks = next.subtasks.slice();
      subtasks.splice(Math.min(position, subtasks.length), 0, {
        id,
        displayId,
        title,
        state: 'To Do',
        done: false,
      });
      next = touch({ ...next, subtasks }, now);
    }
    return next;
  });
  return {
    ...snapshot,
    projects: snapshot.projects.map((candidate) =>
      candidate.id === project.id ? { ...candidate, activeTodoCount: candidate.activeTodoCount + 1 } : candidate,
    ),
    todos: [...todos, created],
    selectedProjectId: project.id,
    selectedTodoId: id,
  };
}

export function withoutTodo(snapshot: AppSnapshot, todoId: number): AppSnapshot {
  const removed = snapshot.todos.find((todo) => todo.id === todoId);
  if (!removed) return snapshot;
  const todos = snapshot.todos.filter((todo) => todo.id !== todoId);
  // The counter holds unfinished tasks only, so removing a finished one leaves it as it is.
  const countedActive = removed.state !== 'Done' && removed.state !== 'Archived';
  const projects = countedActive
    ? snapshot.projects.map((project) =>
        project.id === removed.projectId
          ? { ...project, activeTodoCount: Math.max(0, project.activeTodoCount - 1) }
          : project,
      )
    : snapshot.projects;
  const next = todos.find((todo) => todo.projectId === removed.projectId) ?? todos[0];
  return { ...snapshot, projects, todos, selectedTodoId: next?.id ?? 0 };
}
