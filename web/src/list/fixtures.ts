// Small task and project records for the list's tests.

import { untouchedTodoFields } from '../client/untouchedTodo';
import type { ProjectSummary, TodoSummary } from '../client/records';

export function project(id: number, name: string, fields: Partial<ProjectSummary> = {}): ProjectSummary {
  return {
    id,
    name,
    client: '',
    workingDirectory: `/home/dev/${name}`,
    displayIdPrefix: name.slice(0, 1).toUpperCase(),
    actionsDirectory: '',
    projectFolderOpenApp: '',
    mainBranch: 'main',
    terminalWslEnabled: false,
    backgroundImagePath: '',
    notesMarkdown: '',
    aiDefaultIncludeProjectNotes: false,
    aiTaskDescriptionMode: 'task',
    aiDefaultProvider: null,
    activeTodoCount: 0,
    status: 'Active',
    inheritParent: false,
    subprojects: [],
    ...fields,
  };
}

export function task(id: number, fields: Partial<TodoSummary> = {}): TodoSummary {
  return {
    ...untouchedTodoFields(),
    id,
    projectId: 1,
    parentId: null,
    contextProjectId: null,
    effectiveContextProjectId: null,
    position: id,
    displayId: `T-${id}`,
    title: `Task ${id}`,
    artifactMarkdownPath: '',
    state: 'To Do',
    priority: 'None',
    activeWorkingDirectory: '',
    createdAt: '2026-01-01T00:00:00Z',
    updatedAt: '2026-01-01T00:00:00Z',
    ...fields,
  };
}

// Subtask summaries the way the snapshot names them.
export function subtasksOf(...ids: number[]): TodoSummary['subtasks'] {
  return ids.map((id) => ({ id, displayId: `T-${id}`, title: `Task ${id}`, state: 'To Do', done: false }));
}
