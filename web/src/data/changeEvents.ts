// The desktop's change events keep every window's cache current. A burst of "todos:changed" (a bulk
// state change, the database watcher echoing our own writes, agents at work) is throttled so the
// snapshot is read at the burst's start and then at most once per 500 ms.

import type { QueryClient } from '@tanstack/react-query';
import { getBridge, type ShellEvent, type Unlisten } from '../bridge';
import { queryKeys } from './queryKeys';

export const REFRESH_THROTTLE_MS = 500;

export type ListenOperation = <T>(event: string, handler: (event: ShellEvent<T>) => void) => Promise<Unlisten>;

// Listening through the window's own bridge.
export const bridgeListen: ListenOperation = (event, handler) => getBridge().listen(event, handler);

export type ToastKind = 'info' | 'warning' | 'error' | (string & {});

export interface NotificationPayload {
  kind: ToastKind;
  title: string;
  body?: string;
}

export type NotificationCallback = (notification: NotificationPayload) => void;
export type TitleGenerationCallback = (todoId: number, generating: boolean) => void;

export const CHANGE_EVENTS = ['todos:changed', 'projects:changed', 'settings:changed', 'notifications:show'] as const;
export const CONNECT_REQUESTED_EVENT = 'remote:connect-requested';

export interface ThrottledRefresh {
  request(): void;
  cancel(): void;
}

// One read at once, then, if more requests came while the window ran, one more at its end.
export function createThrottledRefresh(refresh: () => void, windowMs: number = REFRESH_THROTTLE_MS): ThrottledRefresh {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let again = false;
  const start = () => {
    refresh();
    timer = setTimeout(() => {
      timer = null;
      if (again) {
        again = false;
        start();
      }
    }, windowMs);
  };
  return {
    request() {
      if (timer === null) start();
      else again = true;
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      again = false;
    },
  };
}

function record(payload: unknown): Record<string, unknown> {
  return typeof payload === 'object' && payload !== null ? (payload as Record<string, unknown>) : {};
}

function positiveId(value: unknown): number | null {
  return typeof value === 'number' && Number.isInteger(value) && value > 0 ? value : null;
}

export function parseNotification(payload: unknown): NotificationPayload | null {
  const { kind, title, body } = record(payload);
  if (typeof title !== 'string' || title === '') return null;
  const notification: NotificationPayload = { kind: typeof kind === 'string' && kind !== '' ? kind : 'info', title };
  if (typeof body === 'string' && body !== '') notification.body = body;
  return notification;
}

// Change events heard before the views subscribe.
export interface HeldEvents {
  // Stops holding and hands over what arrived meanwhile, in order.
  take(): ShellEvent[];
}

// Listens for the change events at once and keeps what arrives until a subscription takes it over.
// The shell delivers an event only to a window that has asked for it, so a change made while the
// first reads are answered would otherwise reach no one, and the window would show the store as it
// was until the next change.
export function holdChangeEvents(listen: ListenOperation): HeldEvents {
  const held: ShellEvent[] = [];
  let holding = true;
  const listening = CHANGE_EVENTS.map((name) =>
    listen<unknown>(name, (event) => {
      if (holding) held.push(event);
    }),
  );
  return {
    take() {
      if (holding) {
        holding = false;
        // Let go only now: the subscription's own listeners keep the shell delivering.
        for (const unlisten of listening) unlisten.then((stop) => stop(), () => undefined);
      }
      return held.splice(0);
    },
  };
}

// `held`, where given, is replayed once the subscription listens, so nothing between the two is lost.
export async function subscribeToChangeEvents(
  queryClient: QueryClient,
  listen: ListenOperation,
  onNotification: NotificationCallback,
  onTitleGeneration: TitleGenerationCallback,
  held: HeldEvents | null = null,
): Promise<Unlisten> {
  const refresh = createThrottledRefresh(() => {
    void queryClient.invalidateQueries({ queryKey: queryKeys.appSnapshot() });
  });

  const handlers: Record<(typeof CHANGE_EVENTS)[number], (payload: unknown) => void> = {
    'todos:changed': (payload) => {
      const { todoId, changeType } = record(payload);
      const id = positiveId(todoId);
      if (changeType === 'title_generation_started' || changeType === 'title_generation_finished') {
        if (id !== null) onTitleGeneration(id, changeType === 'title_generation_started');
        return;
      }
      refresh.request();
    },
    'projects:changed': (payload) => {
      refresh.request();
      const id = positiveId(record(payload)['projectId']);
      if (id === null) return;
      void queryClient.invalidateQueries({ queryKey: queryKeys.projectActions(id), exact: true });
      void queryClient.invalidateQueries({ queryKey: queryKeys.projectActionsDirectory(id), exact: true });
    },
    'settings:changed': () => {
      void queryClient.invalidateQueries({ queryKey: queryKeys.appSettings() });
    },
    'notifications:show': (payload) => {
      const notification = parseNotification(payload);
      if (notification) onNotification(notification);
    },
  };

  const settled = await Promise.allSettled(
    CHANGE_EVENTS.map((name) => listen<unknown>(name, (event) => handlers[name](event.payload))),
  );
  const removers = settled.flatMap((result) => (result.status === 'fulfilled' ? [result.value] : []));
  const removeAll = () => {
    refresh.cancel();
    for (const remove of removers) remove();
  };
  const early = held?.take() ?? [];
  const failed = settled.find((result) => result.status === 'rejected');
  if (failed) {
    removeAll();
    throw (failed as PromiseRejectedResult).reason;
  }
  for (const event of early) handlers[event.event as (typeof CHANGE_EVENTS)[number]]?.(event.payload);
  return removeAll;
}
