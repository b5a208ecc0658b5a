// The new-task dialog's rules: its three forms, drafts kept per project and placement, the
// remembered parent and the parent picker's choices, and the create command's input.

import type { CreateTodoInput } from '../client/commands';
import type { NewTaskDialog } from '../data/appState';
import type { AppSnapshot, TodoSummary } from '../client/records';
import { readStored, removeStored, writeStored } from '../shared/storage';

export type NewTaskRequest = NewTaskDialog;

export interface NewTaskDraft {
  title: string;
  descriptionMarkdown: string;
}

const DRAFT_PREFIX = 'kestrovan:new-task-dialog-draft';
const PARENT_PREFIX = 'kestrovan:new-task-dialog-parent';

const usableProject = (projectId: number | null | undefined): projectId is number =>
  typeof projectId === 'number' && projectId > 0;

export function draftKey(request: NewTaskRequest, projectId: number | null): string | null {
  if (!usableProject(projectId)) return null;
  if (request.kind === 'action') return `${DRAFT_PREFIX}:action:${projectId}`;
  const parent = request.kind === 'task' ? request.placement?.parentId ?? null : null;
  return `${DRAFT_PREFIX}:task:${projectId}:parent:${parent ?? 'root'}`;
}

export function parentKey(projectId: number | null): string | null {
  return usableProject(projectId) ? `${PARENT_PREFIX}:${projectId}` : null;
}

// Each field counts only when it is text; a broken value reads as no draft.
export function readDraft(key: string | null): Partial<NewTaskDraft> {
  if (!key) return {};
  const text = readStored(key);
  if (!text) return {};
  try {
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed !== 'object' || parsed === null) return {};
    const record = parsed as Record<string, unknown>;
    return {
      ...(typeof record['title'] === 'string' ? { title: record['title'] } : {}),
      ...(typeof record['descriptionMarkdown'] === 'string' ? { descriptionMarkdown: record['descriptionMarkdown'] } : {}),
    };
  } catch {
    return {};
  }
}

export function writeDraft(key: string | null, draft: NewTaskDraft): void {
  if (key) writeStored(key, JSON.stringify({ descriptionMarkdown: draft.descriptionMarkdown, title: draft.title }));
}

export function clearDraft(key: string | null): void {
  if (key) removeStored(key);
}

// The project the dialog creates in: the placement's, else the window's task project.
export function dialogProjectId(request: NewTaskRequest, taskProjectId: number | null): number | null {
  if (request.kind === 'task' && request.placement) return request.placement.projectId;
  return taskProjectId;
}

export interface NewTaskHeading {
  title: string;
  subtitle: string;
  submitLabel: string;
}

export function newTaskHeading(request: NewTaskRequest, snapshot: AppSnapshot, projectId: number | null): NewTaskHeading {
  if (request.kind === 'action') {
    return {
      title: 'New action task',
      subtitle: 'Create a task that writes or updates a project action file.',
      submitLabel: 'Create Task',
    };
  }
  const parentId = request.kind === 'task' ? request.placement?.parentId ?? null : null;
  if (parentId !== null) {
    const parent = snapshot.todos.find((todo) => todo.id === parentId);
    return {
      title: 'New subtask',
      subtitle: `Create a subtask under ${parent ? parent.displayId : 'the selected task'}.`,
      submitLabel: 'Create Subtask',
    };
  }
  const project = snapshot.projects.find((entry) => entry.id === projectId);
  return {
    title: 'New task',
    subtitle: `Create a task in ${project ? project.name : 'the selected project'}.`,
    submitLabel: 'Create Task',
  };
}

// The parent picker is offered only to the task form without a placement parent.
export function offersParentPicker(request: NewTaskRequest): boolean {
  return request.kind === 'task' && (request.placement?.parentId ?? null) === null;
}

export interface ParentOption {
  id: number;
  label: string;
}

export function parentOptions(todos: readonly TodoSummary[], projectId: number | null): ParentOption[] {
  return todos
    .filter((todo) => todo.projectId === projectId && todo.state !== 'Archived')
    .map((todo) => ({ id: todo.id, label: `${todo.displayId} ${todo.title}` }));
}

export function filterParentOptions(options: readonly ParentOption[], query: string): ParentOption[] {
  const needle = query.trim().toLowerCase();
  return needle === '' ? [...options] : options.filter((option) => option.label.toLowerCase().includes(needle));
}

// A remembered parent counts only while it is still offered.
export function rememberedParent(projectId: number | null, options: readonly ParentOption[]): number | null {
  const key = parentKey(projectId);
  const text = key ? readStored(key) : null;
  if (!text || !/^\d+$/u.test(text.trim())) return null;
  const id = Number(text.trim());
  return id > 0 && options.some((option) => option.id === id) ? id : null;
}

export function rememberParent(projectId: number | null, parentId: number | null): void {
  const key = parentKey(projectId);
  if (!key) return;
  if (parentId === null) removeStored(key);
  else writeStored(key, String(parentId));
}

export function initialDraft(request: NewTaskRequest, stored: Partial<NewTaskDraft>, actionPrompt: string): NewTaskDraft {
  const defaults: NewTaskDraft =
    request.kind === 'action' ? { title: 'Create project action', descriptionMarkdown: actionPrompt } : { title: '', descriptionMarkdown: '' };
  return { title: stored.title ?? defaults.title, descriptionMarkdown: stored.descriptionMarkdown ?? defaults.descriptionMarkdown };
}

// Requests with the same key share one dialog instance (and its typed values).
export function instanceKey(request: NewTaskRequest): string {
  if (request.kind === 'action') return 'action';
  const placement = request.kind === 'task' ? request.placement : undefined;
  if (!placement) return 'task';
  return `task:${placement.projectId}:${placement.parentId ?? 'root'}:${placement.position}`;
}

export function createTodoInput(
  request: NewTaskRequest,
  projectId: number,
  draft: NewTaskDraft,
  pickedParentId: number | null,
): CreateTodoInput {
  const placement = request.kind === 'task' ? request.placement : undefined;
  const description = draft.descriptionMarkdown.trim();
  const parentId = pickedParentId ?? placement?.parentId ?? null;
  return {
    projectId,
    title: draft.title.trim(),
    ...(description !== '' ? { descriptionMarkdown: description } : {}),
    ...(parentId !== null ? { parentId } : {}),
    ...(placement ? { position: placement.position } : {}),
  };
}
