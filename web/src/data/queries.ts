// The window's reads. Each query names its key, the command that fills it and what views see until
// (or instead of) an answer.

import { useQuery, type QueryClient } from '@tanstack/react-query';
import { isDesktopShell } from '../bridge';
import {
  appSettings,
  appSnapshot,
  getProjectActionsDirectory,
  getProjectGitRepository,
  listProjectActions,
  listProjectGitHubOwners,
} from '../client/commands';
import type {
  AppSettingsSummary,
  AppSnapshot,
  DirectoryStatus,
  ProjectActionSummary,
  ProjectGitRepositorySummary,
  ProjectSummary,
} from '../client/records';
import { builtinProjectActions } from '../client/builtinActions';
import { previewActionsDirectory, previewSettings, previewSnapshot } from '../client/sampleWorkspace';
import { firstReads, type FirstReads } from './firstReads';
import { queryKeys, SNAPSHOT_REFETCH_INTERVAL_MS } from './queryKeys';
import { shareSnapshot } from './snapshotSharing';

// Built once per page, so that every view compares the same placeholder object.
let snapshotPlaceholder: AppSnapshot | null = null;
let settingsPlaceholder: AppSettingsSummary | null = null;

// In the desktop window the placeholder is empty: until the store answers, the user must not see
// the preview's made-up workspace as if it were theirs.
export function placeholderSnapshot(): AppSnapshot {
  snapshotPlaceholder ??= isDesktopShell() ? emptySnapshot() : previewSnapshot();
  return snapshotPlaceholder;
}

function emptySnapshot(): AppSnapshot {
  return {
    projects: [],
    selectedProjectId: 0,
    selectedTodoId: 0,
    todos: [],
    runningTimer: null,
    sessions: [],
    executionTerminals: [],
    messages: [],
    kestrovanBinaryPath: '',
  };
}

export function placeholderSettings(): AppSettingsSummary {
  settingsPlaceholder ??= previewSettings();
  return settingsPlaceholder;
}

// The first query run takes over the read sent before the first render instead of sending it again.
function takeOver<K extends keyof FirstReads>(key: K, read: () => NonNullable<FirstReads[K]>): NonNullable<FirstReads[K]> {
  const early = firstReads[key];
  if (early === null) return read();
  firstReads[key] = null;
  return early as NonNullable<FirstReads[K]>;
}

// The first render waits for the settings answer, which is small and quick, and takes the snapshot
// along when it has answered by then: an empty or small store answers at once, and rendering the
// window once with its data is much cheaper than rendering it with the placeholder and again. A
// large store is still on its way then, and its window shows the placeholder meanwhile; mounting
// the shell before the large answer arrives leaves less to do after it. The render waits for the
// settings no longer than this (0: not at all). A timer alone cannot decide: while a large answer
// streams in, the page's timers may wait for the stream.
export const FIRST_ANSWER_WAIT_MS = 40;

// A first answer put in the cache before the first render counts as fresh for a moment, so that the
// views mounting with it do not send the same read again; afterwards entries are stale as usual.
export const SEEDED_ANSWER_FRESH_MS = 2000;
let seededUpdatedAt: number | null = null;

export function seededStaleTime(dataUpdatedAt: number): number {
  return seededUpdatedAt !== null && dataUpdatedAt === seededUpdatedAt ? SEEDED_ANSWER_FRESH_MS : 0;
}

interface Watched<T> {
  answer: { value: T } | null;
  settled: Promise<void>;
}

function watch<T>(read: Promise<T> | null): Watched<T> {
  const watched: Watched<T> = { answer: null, settled: Promise.resolve() };
  if (read !== null) {
    watched.settled = read.then(
      (value) => {
        watched.answer = { value };
      },
      () => undefined,
    );
  }
  return watched;
}

// Resolves when the settings read has settled or `waitMs` has passed, whichever is first; each read
// answered by then is in the cache. A read still on its way, or failed, stays for its query to take
// over, so that its answer or its error reaches the views as before.
export async function seedFirstAnswers(queryClient: QueryClient, waitMs = FIRST_ANSWER_WAIT_MS): Promise<void> {
  if ((firstReads.snapshot === null && firstReads.settings === null) || waitMs <= 0) return;
  const snapshot = watch(firstReads.snapshot);
  const settings = watch(firstReads.settings);
  let timer = 0;
  const deadline = new Promise<void>((done) => {
    timer = window.setTimeout(done, waitMs);
  });
  await Promise.race([settings.settled, deadline]);
  window.clearTimeout(timer);
  const updatedAt = Date.now();
  if (snapshot.answer) {
    firstReads.snapshot = null;
    queryClient.setQueryData(queryKeys.appSnapshot(), snapshot.answer.value, { updatedAt });
  }
  if (settings.answer) {
    firstReads.settings = null;
    queryClient.setQueryData(queryKeys.appSettings(), settings.answer.value, { updatedAt });
  }
  if (snapshot.answer || settings.answer) seededUpdatedAt = updatedAt;
}

export const snapshotQueryOptions = {
  queryKey: queryKeys.appSnapshot(),
  // Without the shell the preview's transport answers, first with the placeholder object itself:
  // that spares building and comparing a second copy of a large sample.
  queryFn: () => takeOver('snapshot', () => appSnapshot()),
  placeholderData: () => placeholderSnapshot(),
  staleTime: (query: { state: { dataUpdatedAt: number } }) => seededStaleTime(query.state.dataUpdatedAt),
  structuralSharing: shareSnapshot,
  refetchInterval: SNAPSHOT_REFETCH_INTERVAL_MS,
  refetchIntervalInBackground: false,
} as const;

export const settingsQueryOptions = {
  queryKey: queryKeys.appSettings(),
  queryFn: () => takeOver('settings', () => appSettings()),
  placeholderData: () => placeholderSettings(),
  staleTime: (query: { state: { dataUpdatedAt: number } }) => seededStaleTime(query.state.dataUpdatedAt),
} as const;

export interface SnapshotView {
  snapshot: AppSnapshot;
  // True until the first real answer arrived; automatic marking of messages as read waits for it.
  isPlaceholder: boolean;
}

export function useSnapshotQuery(): SnapshotView {
  const query = useQuery(snapshotQueryOptions);
  const snapshot = query.data ?? placeholderSnapshot();
  return { snapshot, isPlaceholder: query.data === undefined || query.isPlaceholderData };
}

export function useSettingsQuery(): AppSettingsSummary {
  const query = useQuery(settingsQueryOptions);
  return query.data ?? placeholderSettings();
}

export function projectActionsQueryOptions(project: ProjectSummary | null) {
  const projectId = project?.id ?? 0;
  return {
    queryKey: queryKeys.projectActions(projectId),
    queryFn: () => listProjectActions({ projectId }),
    enabled: project !== null,
    placeholderData: () => builtinProjectActions(project),
  };
}

export function useProjectActions(project: ProjectSummary | null): ProjectActionSummary[] {
  const query = useQuery(projectActionsQueryOptions(project));
  return query.data ?? builtinProjectActions(project);
}

export function projectActionsDirectoryQueryOptions(project: ProjectSummary | null) {
  const projectId = project?.id ?? 0;
  const fallback = (): DirectoryStatus =>
    project ? previewActionsDirectory(project) : { path: '', exists: false };
  return {
    queryKey: queryKeys.projectActionsDirectory(projectId),
    queryFn: () => getProjectActionsDirectory({ projectId }),
    enabled: project !== null,
    placeholderData: fallback,
  };
}

export function useProjectActionsDirectory(project: ProjectSummary | null): DirectoryStatus {
  const options = projectActionsDirectoryQueryOptions(project);
  const query = useQuery(options);
  return query.data ?? options.placeholderData();
}

export function useProjectGitRepository(projectId: number | null): ProjectGitRepositorySummary | null {
  const query = useQuery({
    queryKey: queryKeys.projectGitRepository(projectId ?? 0),
    queryFn: () => getProjectGitRepository({ projectId: projectId ?? 0 }),
    enabled: projectId !== null,
  });
  return query.data ?? null;
}

// Always enabled; read when the view starts and again whenever the page becomes visible.
const gitHubOwnersQueryOptions = {
  queryKey: queryKeys.projectGitHubOwners(),
  queryFn: () => listProjectGitHubOwners(),
};

export function useProjectGitHubOwners(): string[] {
  const query = useQuery(gitHubOwnersQueryOptions);
  return query.data ?? [];
}

// Keeps the read going for the views that show the owners, without rendering the caller again
// when it answers.
export function useProjectGitHubOwnersRead(): void {
  useQuery({ ...gitHubOwnersQueryOptions, notifyOnChangeProps: [] });
}

export function cachedSnapshot(queryClient: QueryClient): AppSnapshot | undefined {
  return queryClient.getQueryData<AppSnapshot>(queryKeys.appSnapshot());
}

export function cachedSettings(queryClient: QueryClient): AppSettingsSummary | undefined {
  return queryClient.getQueryData<AppSettingsSummary>(queryKeys.appSettings());
}
