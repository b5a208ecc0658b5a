// The window's first snapshot and settings reads, sent before the rest of the page's script has run.
// The store builds its answer while the UI libraries and views are evaluated and the first render
// runs; the first query run, or the seeding before the first render, takes each read over, so it is
// never sent twice. This module imports only the bridge and the command client, which keeps what
// runs before the reads small.

import { isDesktopShell } from '../bridge';
import { appSettings, appSnapshot } from '../client/commands';
import type { AppSettingsSummary, AppSnapshot } from '../client/records';

export interface FirstReads {
  snapshot: Promise<AppSnapshot> | null;
  settings: Promise<AppSettingsSummary> | null;
}

export const firstReads: FirstReads = { snapshot: null, settings: null };

export function startFirstReads(): void {
  if (!isDesktopShell() || firstReads.snapshot !== null) return;
  firstReads.snapshot = appSnapshot();
  firstReads.settings = appSettings();
  // Failures belong to the query that takes the read over; none are lost to an unhandled rejection.
  firstReads.snapshot.catch(() => undefined);
  firstReads.settings.catch(() => undefined);
}
