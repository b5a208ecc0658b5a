// The fixed keys of the window's query cache. Invalidating by a bare first element (["projectActions"])
// reaches the entries of every project.

export const queryKeys = {
  appSnapshot: () => ['appSnapshot'] as const,
  appSettings: () => ['appSettings'] as const,
  projectActions: (projectId: number) => ['projectActions', projectId] as const,
  projectActionsDirectory: (projectId: number) => ['projectActionsDirectory', projectId] as const,
  projectGitRepository: (projectId: number) => ['projectGitRepository', projectId] as const,
  projectGitHubOwners: () => ['projectGitHubOwners'] as const,
};

export const SNAPSHOT_REFETCH_INTERVAL_MS = 300_000;
