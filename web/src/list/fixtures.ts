// Small task and project records for the list's tests.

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
    id,
    projectId: 1,
    parentId: null,
    contextProjectId: null,
    effectiveContextProjectId: null,
    position: id,
    displayId: `T-${id}`,
    title: `Task ${id}`,
    descriptionMarkdown: '',
    journalMarkdown: '',
    artifactMarkdown: '',
    artifactMarkdownPath: '',
    descriptionPanelHidden: false,
    executionPanelHidden: false,
    descriptionTocHidden: true,
    artifactTocHidden: true,
    state: 'To Do',
    starred: false,
    priority: 'None',
    deadline: null,
    worktreeName: null,
    worktreePath: null,
    worktreeMergedAt: null,
    ompSessionId: null,
    codexSessionId: null,
    claudeSessionId: null,
    activeWorkingDirectory: '',
    createdAt: '2026-01-01T00:00:00Z',
    updatedAt: '2026-01-01T00:00:00Z',
    tags: [],
    ownTimeSeconds: 0,
    rolledUpTimeSeconds: 0,
    stateAgeLabel: null,
    stale: false,
    dependency: null,
    dependencies: [],
    subtasks: [],
    linkedTasks: [],
    timeLogs: [],
    events: [],
    ...fields,
  };
}

// Subtask summaries the way the snapshot names them.
export function subtasksOf(...ids: number[]): TodoSummary['subtasks'] {
  return ids.map((id) => ({ id, displayId: `T-${id}`, title: `Task ${id}`, state: 'To Do', done: false }));
}
