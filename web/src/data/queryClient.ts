// The one query cache of a window. Entries are stale as soon as they are stored, so a view that is
// shown, or a page that becomes visible again, reads them again; failed reads are retried a few times
// with a growing pause, failed changes never.

import { QueryClient } from '@tanstack/react-query';
import { queryKeys } from './queryKeys';
import { shareSnapshot } from './snapshotSharing';

export const READ_RETRIES = 3;

export function shouldRetryRead(failureCount: number): boolean {
  return failureCount < READ_RETRIES;
}

// Pause before the n-th retry, n counted from 0.
export function readRetryDelayMs(attempt: number): number {
  return Math.min(1000 * 2 ** attempt, 30_000);
}

export function createAppQueryClient(): QueryClient {
  const client = new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: 0,
        retry: (failureCount) => shouldRetryRead(failureCount),
        retryDelay: (attempt) => readRetryDelayMs(attempt),
        refetchOnWindowFocus: true,
        refetchIntervalInBackground: false,
        // Answers are whole records; structural sharing would only hide that a new answer arrived.
        structuralSharing: false,
      },
      mutations: { retry: false },
    },
  });
  // The snapshot is the exception: it keeps its unchanged records (and is still a new object), so
  // an answer re-renders only the tasks it changed, however it reached the cache.
  client.setQueryDefaults(queryKeys.appSnapshot(), { structuralSharing: shareSnapshot });
  return client;
}
