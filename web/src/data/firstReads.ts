// The window's first snapshot and settings reads, sent before the rest of the page's script has run.
// The store builds its answer while the UI libraries and views are evaluated and the first render
// runs; the first query run, or the seeding before the first render, takes each read over, so it is
// never sent twice. This module imports only the bridge, the command client, the route reader and
// the change events' holder, which keeps what runs before the reads small.

import { isDesktopShell } from '../bridge';
import { appSettings, appSnapshot } from '../client/commands';
import type { AppSettingsSummary, AppSnapshot } from '../client/records';
import { bridgeListen, holdChangeEvents, type HeldEvents } from './changeEvents';
import { chooseView, parseRouteQuery } from './route';

export interface FirstReads {
  snapshot: Promise<AppSnapshot> | null;
  settings: Promise<AppSettingsSummary> | null;
}

export const firstReads: FirstReads = { snapshot: null, settings: null };

let heldEvents: HeldEvents | null = null;

// The change events heard since the first reads went out, for the page's subscription to take over.
export function takeHeldEvents(): HeldEvents | null {
  const held = heldEvents;
  heldEvents = null;
  return held;
}

export function startFirstReads(): void {
  if (!isDesktopShell() || firstReads.snapshot !== null) return;
  // Listening starts before the reads go out, so a change made after the store read its answer is
  // heard. Only the app's own view subscribes; a terminal or image window would keep them forever.
  if (chooseView(parseRouteQuery(window.location.search)).kind === 'app') {
    heldEvents = holdChangeEvents(bridgeListen);
  }
  firstReads.snapshot = appSnapshot();
  firstReads.settings = appSettings();
  // Failures belong to the query that takes the read over; none are lost to an unhandled rejection.
  firstReads.snapshot.catch(() => undefined);
  firstReads.settings.catch(() => undefined);
}
