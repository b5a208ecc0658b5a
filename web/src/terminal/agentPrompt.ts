// The plain-text prompt a coding agent is started with (and the one "Copy Agent Prompt" copies): the
// task, the duty to keep its state current through the command line, and the task's context. Pure:
// everything comes from the cached snapshot and settings.

import type { MessageSummary, ProjectSummary, TodoDependencySummary, TodoSummary } from '../client/records';

export type PromptTodo = Pick<
  TodoSummary,
  | 'id'
  | 'parentId'
  | 'displayId'
  | 'title'
  | 'state'
  | 'descriptionMarkdown'
  | 'artifactMarkdown'
  | 'artifactMarkdownPath'
  | 'activeWorkingDirectory'
  | 'dependencies'
  | 'dependency'
>;

export type PromptProject = Pick<ProjectSummary, 'name' | 'workingDirectory' | 'notesMarkdown'>;

export interface AgentPromptInput {
  todo: PromptTodo;
  todos: readonly PromptTodo[];
  project: PromptProject;
  contextProject: PromptProject | null;
  taskDescriptionMode: string;
  includeProjectNotes: boolean;
  messages: readonly Pick<MessageSummary, 'todoId' | 'actorType' | 'actorName' | 'body' | 'delivery'>[];
  appSettings: { appContextMarkdown: string; mcpPort: number };
  binaryPath: string;
}

export const PENDING_DELIVERY = 'Pending for next session';

// Root first, the task last; a missing parent or a cycle ends the walk.
export function descriptionTasks(todo: PromptTodo, todos: readonly PromptTodo[], mode: string): PromptTodo[] {
  if (mode === 'none') return [];
  if (mode === 'task') return [todo];
  const byId = new Map(todos.map((entry) => [entry.id, entry]));
  const chain: PromptTodo[] = [todo];
  const seen = new Set([todo.id]);
  let parentId = todo.parentId;
  while (parentId !== null) {
    const parent = byId.get(parentId);
    if (!parent || seen.has(parent.id)) break;
    seen.add(parent.id);
    chain.push(parent);
    parentId = parent.parentId;
  }
  return chain.reverse();
}

const MARKDOWN_IMAGE = /!\[[^\]]*\]\(([^)]*)\)/g;
const HTML_IMAGE = /<img\b[^>]*?\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+))/gi;
const LOCAL_REFERENCE = /^(?:~\/|\/|[A-Za-z]:[/\\]|file:\/\/)/;

function cleanReference(raw: string): string {
  const value = raw.trim();
  if (value.startsWith('<') && value.endsWith('>') && value.length >= 2) return value.slice(1, -1).trim();
  return value;
}

// Local image references of one description: Markdown images first, then HTML image tags.
export function imageReferences(markdown: string): string[] {
  const found: string[] = [];
  for (const match of markdown.matchAll(MARKDOWN_IMAGE)) found.push(cleanReference(match[1] ?? ''));
  for (const match of markdown.matchAll(HTML_IMAGE)) found.push(cleanReference(match[1] ?? match[2] ?? match[3] ?? ''));
  return found.filter((value) => LOCAL_REFERENCE.test(value));
}

function attachments(tasks: readonly PromptTodo[]): string[] {
  const unique = new Set<string>();
  for (const task of tasks) for (const reference of imageReferences(task.descriptionMarkdown)) unique.add(reference);
  return [...unique];
}

function dependencyList(todo: PromptTodo): TodoDependencySummary[] {
  if (todo.dependencies.length > 0) return todo.dependencies;
  return todo.dependency ? [todo.dependency] : [];
}

function requiredUpdates(displayId: string, binaryPath: string, mcpPort: number): string[] {
  const id = displayId;
  const bin = `"${binaryPath}"`;
  return [
    'Required Kestrovan updates:',
    `- CRITICAL, NON-NEGOTIABLE, EVERY TURN: whenever you are actively working, ${id} MUST be Delegated, and the instant you finish replying it MUST be in Review — Ready to Test or Needs Feedback. Never end a reply with ${id} left in To Do, Doing, or Delegated. Every single time the user messages you about this task: FIRST set ${id} to Delegated, do the work, then set it to Ready to Test or Needs Feedback before you finish. No exceptions.`,
    `- When you are tasked something, aside from this initial prompt, and you start working, FIRST set ${id} to Delegated.`,
    `- If you are resuming this task from Ready to Test or Needs Feedback because the user sent follow-up or requested changes, FIRST set ${id} to Delegated before doing any new work.`,
    `- When you finish any work pass, immediately move ${id} back to Review: set it to Ready to Test if the user can test the result, or Needs Feedback if you need user input.`,
    `- When you set ${id} to Ready to Test, explain what changed.`,
    `- Whenever you ask the user a question or need input — including a clarifying question before you start — FIRST set ${id} to Needs Feedback, then ask your specific question, so the user is alerted to respond.`,
    `- If blocked by an external dependency, set ${id} to Blocked and explain why.`,
    '- Read the task artifacts before the task description/context; use them as the durable summary of what is going on before you start making changes.',
    "- Start working on this task now without waiting for further input. Briefly note whether you were passed the project note and (task description or all parents' task descriptions), then proceed.",
    '',
    'Use the kestrovan CLI for updates. Run these commands from a shell:',
    `- Set state (optionally with a message): ${bin} state "Ready to Test" -m "what changed" --todo ${id} --port ${mcpPort}`,
    `- Leave a message (optionally also set state with -s): ${bin} message "your note" --todo ${id} --port ${mcpPort}`,
    `- Read this task and its messages: ${bin} get --todo ${id} --port ${mcpPort}`,
    '- If Codex or Claude shows a native conversation/session id, include it on state/message calls: --conversation-id <id>.',
    '- When Kestrovan started this session, --todo/--port/--token default from the KESTROVAN_* environment variables, so you can omit them.',
    'Valid states: Icebox, To Do, Doing, Blocked, Delegated, Waiting, Ready to Test, Needs Feedback, Done, Archived.',
  ];
}

const NO_DESCRIPTION = '(No task description provided.)';

function descriptionOf(task: PromptTodo): string {
  return task.descriptionMarkdown.trim() || NO_DESCRIPTION;
}

export function buildAgentPrompt(input: AgentPromptInput): string {
  const { todo, project, contextProject } = input;
  const lines: string[] = [`Task: ${todo.displayId}: ${todo.title}`, `Project: ${project.name}`];
  if (contextProject) lines.push(`Context project: ${contextProject.name}`);
  const workingDirectory = todo.activeWorkingDirectory || (contextProject ?? project).workingDirectory;
  lines.push(`Working directory: ${workingDirectory}`, `Current state: ${todo.state}`, '');
  lines.push(...requiredUpdates(todo.displayId, input.binaryPath, input.appSettings.mcpPort));

  const appContext = input.appSettings.appContextMarkdown.trim();
  if (appContext) lines.push('', 'App-wide context:', appContext);

  const described = descriptionTasks(todo, input.todos, input.taskDescriptionMode);
  const images = attachments(described);
  if (images.length > 0) lines.push('', 'Task attachments:', ...images.map((path) => `- ${path}`));

  const artifactPath = todo.artifactMarkdownPath.trim();
  lines.push(
    '',
    'Task artifacts:',
    `Artifact file: ${artifactPath || '(not available)'}`,
    'Keep task artifacts updated with durable summaries, charts, graphs, images, Markdown tables, Mermaid diagrams, important links, file links, and FAQ-style answers that another LLM or the user may need later.',
    todo.artifactMarkdown.trim() || '(No task artifacts yet.)',
  );

  const dependencies = dependencyList(todo);
  if (dependencies.length > 0) {
    lines.push('', dependencies.length === 1 ? 'Dependency warning:' : 'Dependency warnings:');
    for (const dep of dependencies) lines.push(`${dep.displayId} ${dep.title} (${dep.state})`);
  }

  const notes = (contextProject ?? project).notesMarkdown.trim();
  if (input.includeProjectNotes && notes) lines.push('', 'Project notes:', notes);

  const replies = input.messages.filter(
    (message) => message.todoId === todo.id && message.actorType === 'human' && message.delivery === PENDING_DELIVERY,
  );
  if (replies.length > 0) {
    lines.push('', 'Pending human replies:', ...replies.map((message) => `- ${message.actorName}: ${message.body}`));
  }

  if (described.length === 1 && described[0] === todo) {
    lines.push('', 'Task description:', descriptionOf(todo));
  } else if (described.length > 0) {
    lines.push('', 'Task description context:');
    described.forEach((task, index) => {
      if (index > 0) lines.push('');
      const heading = task === todo ? 'Current task' : 'Parent task';
      lines.push(`${heading} ${task.displayId}: ${task.title}`, descriptionOf(task));
    });
  }
  return lines.join('\n');
}

const NO_PROJECT: PromptProject & { aiTaskDescriptionMode: string; aiDefaultIncludeProjectNotes: boolean } = {
  name: '',
  workingDirectory: '',
  notesMarkdown: '',
  aiTaskDescriptionMode: 'task',
  aiDefaultIncludeProjectNotes: false,
};

// The prompt for a task as the window shows it: the project is the one shown in the window, or the
// task's own when the window shows all projects; its prompt settings choose what is included.
export function agentPromptFor(
  todo: TodoSummary,
  shownProject: ProjectSummary | null,
  ownProject: ProjectSummary | null,
  snapshot: { todos: readonly TodoSummary[]; projects: readonly ProjectSummary[]; messages: readonly MessageSummary[]; kestrovanBinaryPath: string },
  settings: { appContextMarkdown: string; mcpPort: number },
): string {
  const project = shownProject ?? ownProject ?? snapshot.projects.find((entry) => entry.id === todo.projectId) ?? NO_PROJECT;
  const contextProject =
    todo.effectiveContextProjectId === null
      ? null
      : snapshot.projects.find((entry) => entry.id === todo.effectiveContextProjectId) ?? null;
  return buildAgentPrompt({
    todo,
    todos: snapshot.todos,
    project,
    contextProject,
    taskDescriptionMode: project.aiTaskDescriptionMode,
    includeProjectNotes: project.aiDefaultIncludeProjectNotes,
    messages: snapshot.messages,
    appSettings: settings,
    binaryPath: snapshot.kestrovanBinaryPath,
  });
}
