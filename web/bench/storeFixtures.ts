// The stores the browser benchmarks load: tasks as the store writes them, for one project or several.

import type { AppSnapshot, ProjectSummary, TodoSummary } from '../src/client/records.ts';
import { untouchedTodoFields } from '../src/client/untouchedTodo.ts';

const STATES = ['To Do', 'To Do', 'Doing', 'Done', 'Blocked', 'Delegated', 'Ready to Test', 'Icebox', 'Done', 'Archived'];
const PRIORITIES = ['None', 'Low', 'Medium', 'High', 'Urgent'];
const TAGS = ['Backend', 'UI', 'Storage', 'Docs', 'Release'];

// Every task as the store writes it: each field present, a tag on most, a parent and subtask
// summaries for some, a time log here and there.
export function storeTasks(count: number, projects: ProjectSummary[]): TodoSummary[] {
  const todos: TodoSummary[] = [];
  const perProject = Math.ceil(count / projects.length);
  for (let i = 0; i < count; i += 1) {
    const project = projects[Math.floor(i / perProject)]!;
    const sequence = (i % perProject) + 1;
    const id = i + 1;
    const displayId = `${project.displayIdPrefix}-${sequence}`;
    const parent = sequence % 6 === 0 ? todos[i - 1] ?? null : null;
    const state = STATES[i % STATES.length]!;
    const created = new Date(Date.UTC(2026, 0, 1) + i * 60_000).toISOString().replace('.000Z', 'Z');
    const todo: TodoSummary = {
      ...untouchedTodoFields(),
      id,
      projectId: project.id,
      parentId: parent?.id ?? null,
      contextProjectId: null,
      effectiveContextProjectId: null,
      position: parent ? 0 : sequence,
      displayId,
      title: `Check the ${TAGS[i % TAGS.length]!.toLowerCase()} path ${sequence}`,
      descriptionMarkdown: i % 3 === 0 ? `Steps to reproduce for ${displayId}.` : '',
      artifactMarkdownPath: `/home/dev/.local/share/com.drelmonte.kestrovantasks/artifacts/${displayId}.md`,
      state,
      starred: i % 17 === 0,
      priority: PRIORITIES[i % PRIORITIES.length]!,
      deadline: i % 11 === 0 ? '2026-07-01' : null,
      activeWorkingDirectory: project.workingDirectory,
      createdAt: created,
      updatedAt: created,
      tags: i % 4 === 3 ? [] : [TAGS[i % TAGS.length]!],
      ownTimeSeconds: i % 7 === 0 ? 1800 : 0,
      rolledUpTimeSeconds: i % 7 === 0 ? 1800 : 0,
      stateAgeLabel: `${(i % 30) + 1}d`,
      timeLogs:
        i % 7 === 0
          ? [{ id, startedAt: created, endedAt: created, durationSeconds: 1800, source: 'manual', running: false }]
          : [],
    };
    if (parent) parent.subtasks.push({ id, displayId, title: todo.title, state, done: state === 'Done' });
    if (state !== 'Done' && state !== 'Archived') project.activeTodoCount += 1;
    todos.push(todo);
  }
  return todos;
}

// A snapshot of the given projects and tasks, nothing running and nothing selected but the project.
export function snapshotOf(projects: ProjectSummary[], todos: TodoSummary[], selectedProjectId = 0): AppSnapshot {
  return {
    projects,
    selectedProjectId,
    selectedTodoId: 0,
    todos,
    runningTimer: null,
    sessions: [],
    executionTerminals: [],
    messages: [],
    kestrovanBinaryPath: '/usr/bin/kestrovan_tasks',
  };
}
