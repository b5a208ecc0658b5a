// Fills this window's terminal output cache for every terminal of the snapshot, so that opening a
// terminal tab shows its output before the first round trip.

import { useEffect } from 'react';
import type { ExecutionTerminalSummary } from '../client/records';
import { prefetchTerminalOutput } from './terminalClient';

export function usePrefetchTerminalOutput(terminals: readonly ExecutionTerminalSummary[], enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return;
    for (const terminal of terminals) void prefetchTerminalOutput(terminal.ptyId);
  }, [terminals, enabled]);
}
