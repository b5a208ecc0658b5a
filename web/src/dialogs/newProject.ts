// Rules of the new-project and link-project dialogs: the suggested folder and task prefix, the
// prefix check, when "Create Project" may run, and which projects may be linked under a parent.

import type { CreateProjectInput } from '../client/commands';
import type { ProjectSummary } from '../client/records';

export const DIRECTORY_ROOT = '~/p/';
const PREFIX_MAX = 8;

const asciiRuns = (name: string): string[] => name.match(/[A-Za-z0-9]+/gu) ?? [];

export function suggestedDirectory(name: string): string {
  return DIRECTORY_ROOT + asciiRuns(name).map((run) => run.toLowerCase()).join('-');
}

// Typed prefixes keep letters and digits only, upper-cased, at most eight.
export function cleanPrefix(text: string): string {
  return text.replace(/[^A-Za-z0-9]/gu, '').toUpperCase().slice(0, PREFIX_MAX);
}

export function prefixTaken(prefix: string, projects: readonly ProjectSummary[]): boolean {
  const wanted = prefix.trim().toUpperCase();
  return wanted !== '' && projects.some((project) => project.displayIdPrefix.trim().toUpperCase() === wanted);
}

export function suggestedPrefix(name: string, projects: readonly ProjectSummary[]): string {
  const runs = asciiRuns(name);
  const raw = runs.length >= 2 ? runs.map((run) => run[0]).join('') : runs[0]?.[0] ?? 'T';
  const base = cleanPrefix(raw) || 'T';
  if (!prefixTaken(base, projects)) return base;
  for (let n = 2; n <= 999; n += 1) {
    const digits = String(n).length;
    const candidate = `${base.slice(0, Math.max(1, PREFIX_MAX - digits))}${n}`;
    if (!prefixTaken(candidate, projects)) return candidate;
  }
  return base;
}

export type DirectoryState =
  | { kind: 'idle' }
  | { kind: 'checking'; path: string }
  | { kind: 'creating'; path: string }
  | { kind: 'ready'; path: string }
  | { kind: 'missing'; path: string }
  | { kind: 'error'; message: string };

// Nothing is asked about an empty folder or the bare root.
export function needsDirectoryCheck(directory: string): boolean {
  const trimmed = directory.trim();
  return trimmed !== '' && trimmed !== DIRECTORY_ROOT;
}

export interface NewProjectForm {
  name: string;
  workingDirectory: string;
  prefix: string;
  inherit: boolean;
}

export function canCreateProject(
  form: NewProjectForm,
  hasParent: boolean,
  status: DirectoryState,
  projects: readonly ProjectSummary[],
): boolean {
  const inherited = hasParent && form.inherit;
  const directoryOk = inherited || (form.workingDirectory.trim() !== '' && status.kind === 'ready');
  return form.name.trim() !== '' && directoryOk && form.prefix.trim() !== '' && !prefixTaken(form.prefix, projects);
}

export function createProjectInput(form: NewProjectForm, parent: ProjectSummary | null): CreateProjectInput {
  return {
    displayIdPrefix: form.prefix.trim().toUpperCase(),
    name: form.name.trim(),
    workingDirectory: form.workingDirectory.trim(),
    ...(parent ? { parentProjectId: parent.id, inheritParent: form.inherit } : {}),
  };
}

// ---- Linking ------------------------------------------------------------------------------------

// Projects that may be linked under the parent: not itself, not already below it, not a
// subproject anywhere, and not one of its ancestors (a link to one would make a cycle).
export function linkCandidates(parentId: number, projects: readonly ProjectSummary[]): ProjectSummary[] {
  const byId = new Map(projects.map((project) => [project.id, project]));
  const below = new Set<number>();
  const walk = (id: number) => {
    for (const link of byId.get(id)?.subprojects ?? []) {
      if (below.has(link.childProjectId)) continue;
      below.add(link.childProjectId);
      walk(link.childProjectId);
    }
  };
  walk(parentId);
  const subprojects = new Set(projects.flatMap((project) => project.subprojects.filter((link) => link.kind === 'subproject').map((link) => link.childProjectId)));
  const ancestors = new Set<number>();
  let frontier = [parentId];
  while (frontier.length > 0) {
    const next: number[] = [];
    for (const project of projects) {
      if (ancestors.has(project.id)) continue;
      if (project.subprojects.some((link) => frontier.includes(link.childProjectId))) {
        ancestors.add(project.id);
        next.push(project.id);
      }
    }
    frontier = next;
  }
  return projects
    .filter((project) => project.id !== parentId && !below.has(project.id) && !subprojects.has(project.id) && !ancestors.has(project.id))
    .sort((a, b) => a.name.localeCompare(b.name));
}

export function filterLinkCandidates(candidates: readonly ProjectSummary[], query: string): ProjectSummary[] {
  const needle = query.trim().toLowerCase();
  return candidates.filter((project) => project.name.toLowerCase().includes(needle) || project.displayIdPrefix.toLowerCase().includes(needle));
}

export const linkOptionLabel = (project: ProjectSummary) => `${project.name} (${project.displayIdPrefix})`;
