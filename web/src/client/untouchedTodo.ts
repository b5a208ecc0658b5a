// The fields a task record starts with before anything happened to it: no texts, panels shown,
// contents lists hidden, nothing tracked or linked. Callers add who and where it is.

import type { TodoSummary } from './records';

type OwnFields =
  | 'id'
  | 'projectId'
  | 'parentId'
  | 'contextProjectId'
  | 'effectiveContextProjectId'
  | 'position'
  | 'displayId'
  | 'title'
  | 'state'
  | 'priority'
  | 'artifactMarkdownPath'
  | 'activeWorkingDirectory'
  | 'createdAt'
  | 'updatedAt';

export function untouchedTodoFields(): Omit<TodoSummary, OwnFields> {
  return {
    descriptionMarkdown: '',
    journalMarkdown: '',
    artifactMarkdown: '',
    descriptionPanelHidden: false,
    executionPanelHidden: false,
    descriptionTocHidden: true,
    artifactTocHidden: true,
    starred: false,
    deadline: null,
    worktreeName: null,
    worktreePath: null,
    worktreeMergedAt: null,
    ompSessionId: null,
    codexSessionId: null,
    claudeSessionId: null,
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
  };
}
