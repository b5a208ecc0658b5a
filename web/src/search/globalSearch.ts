// Ranking of the global search over the cached snapshot: substring tests on normalised texts, a
// weight per matching field and an excerpt around the first match.

import type { AppSnapshot, ProjectSummary, TodoSummary } from '../client/records';

export const RESULT_LIMIT = 40;
export const EXACT_ID_BONUS = 40;

export interface TodoResult {
  kind: 'todo';
  todoId: number;
  displayId: string;
  title: string;
  state: string;
  priority: string;
  tags: string[];
  projectId: number;
  projectName: string;
  excerpt: string;
  matchedFields: string[];
}

export interface NotesResult {
  kind: 'project-notes';
  projectId: number;
  projectName: string;
  title: 'Project Notes';
  excerpt: string;
  matchedFields: ['Project'];
}

export type SearchResult = TodoResult | NotesResult;

interface Field {
  label: string;
  text: string;
  weight: number;
}

export function normalizeSearch(text: string): string {
  return text.trim().toLowerCase().replace(/\s+/gu, ' ');
}

function fieldsOf(todo: TodoSummary, project: ProjectSummary | undefined): Field[] {
  const projectText = project ? [project.name, project.client, project.workingDirectory].filter((part) => part !== '').join(' ') : '';
  return [
    { label: 'ID', text: todo.displayId, weight: 120 },
    { label: 'Title', text: todo.title, weight: 100 },
    { label: 'Project', text: projectText, weight: 65 },
    { label: 'Tags', text: todo.tags.join(' '), weight: 58 },
    { label: 'State', text: todo.state, weight: 45 },
    { label: 'Priority', text: todo.priority, weight: 40 },
    { label: 'Description', text: todo.descriptionMarkdown, weight: 25 },
    { label: 'Artifact', text: todo.artifactMarkdown, weight: 20 },
  ];
}

export function searchExcerpt(text: string, query: string, tokens: readonly string[]): string {
  const collapsed = text.replace(/\s+/gu, ' ').trim();
  if (collapsed === '') return '';
  const lower = collapsed.toLowerCase();
  let position = lower.indexOf(query);
  if (position < 0) {
    const found = tokens.map((token) => lower.indexOf(token)).filter((index) => index >= 0);
    position = found.length > 0 ? Math.min(...found) : 0;
  }
  const start = Math.max(0, position - 42);
  const end = Math.min(collapsed.length, position + query.length + 90);
  return `${start > 0 ? '...' : ''}${collapsed.slice(start, end)}${end < collapsed.length ? '...' : ''}`;
}

function updatedMs(todo: TodoSummary): number {
  const value = Date.parse(todo.updatedAt);
  return Number.isNaN(value) ? 0 : value;
}

export function rankSearch(snapshot: AppSnapshot, rawQuery: string, selectedProjectId: number): SearchResult[] {
  const query = normalizeSearch(rawQuery);
  if (query === '') {
    const project = selectedProjectId > 0 ? snapshot.projects.find((entry) => entry.id === selectedProjectId) : undefined;
    if (!project) return [];
    return [
      {
        kind: 'project-notes',
        projectId: project.id,
        projectName: project.name,
        title: 'Project Notes',
        excerpt: `Open notes for ${project.name}`,
        matchedFields: ['Project'],
      },
    ];
  }
  const tokens = query.split(' ').filter((token) => token !== '');
  const projects = new Map(snapshot.projects.map((project) => [project.id, project]));
  const scored: Array<{ result: TodoResult; score: number; updated: number }> = [];
  for (const todo of snapshot.todos) {
    const project = projects.get(todo.projectId);
    const fields = fieldsOf(todo, project);
    const normalized = fields.map((field) => normalizeSearch(field.text));
    const whole = normalized.join(' ');
    if (!tokens.every((token) => whole.includes(token))) continue;
    let score = 0;
    const matching: number[] = [];
    normalized.forEach((text, index) => {
      if (text.includes(query) || tokens.every((token) => text.includes(token))) {
        matching.push(index);
        score += fields[index]!.weight;
      }
    });
    if (normalizeSearch(todo.displayId) === query) score += EXACT_ID_BONUS;
    const labelled =
      matching.length > 0 ? matching : normalized.flatMap((text, index) => (tokens.some((token) => text.includes(token)) ? [index] : []));
    const matchedFields = [...new Set(labelled.map((index) => fields[index]!.label))];
    const excerptIndex = matching.find((index) => fields[index]!.label === 'Description' || fields[index]!.label === 'Artifact') ?? matching[0];
    const excerpt = excerptIndex === undefined ? '' : searchExcerpt(fields[excerptIndex]!.text, query, tokens);
    scored.push({
      score,
      updated: updatedMs(todo),
      result: {
        kind: 'todo',
        todoId: todo.id,
        displayId: todo.displayId,
        title: todo.title,
        state: todo.state,
        priority: todo.priority,
        tags: todo.tags,
        projectId: todo.projectId,
        projectName: project?.name ?? 'Unknown project',
        excerpt,
        matchedFields,
      },
    });
  }
  scored.sort((a, b) => b.score - a.score || b.updated - a.updated || a.result.todoId - b.result.todoId);
  return scored.slice(0, RESULT_LIMIT).map((entry) => entry.result);
}
