// The view-level forms of the event subscriptions.

import type { QueryClient } from '@tanstack/react-query';
import { useEffect, useRef } from 'react';
import { getBridge } from '../bridge';
import {
  bridgeListen,
  CONNECT_REQUESTED_EVENT,
  subscribeToChangeEvents,
  type NotificationCallback,
  type TitleGenerationCallback,
} from './changeEvents';
import { takeHeldEvents } from './firstReads';

// Callbacks are read through refs, so a re-render never re-subscribes (and never drops an event).
export function useChangeEvents(
  queryClient: QueryClient,
  onNotification: NotificationCallback,
  onTitleGeneration: TitleGenerationCallback,
): void {
  const notify = useRef(onNotification);
  const titles = useRef(onTitleGeneration);
  notify.current = onNotification;
  titles.current = onTitleGeneration;
  useEffect(() => {
    let gone = false;
    let remove: (() => void) | null = null;
    subscribeToChangeEvents(
      queryClient,
      bridgeListen,
      (notification) => notify.current(notification),
      (todoId, generating) => titles.current(todoId, generating),
      takeHeldEvents(),
    ).then(
      (unlisten) => {
        if (gone) unlisten();
        else remove = unlisten;
      },
      () => undefined,
    );
    return () => {
      gone = true;
      remove?.();
    };
  }, [queryClient]);
}

export function useConnectRequested(onOpen: () => void): void {
  const open = useRef(onOpen);
  open.current = onOpen;
  useEffect(() => {
    let gone = false;
    let remove: (() => void) | null = null;
    getBridge()
      .listen(CONNECT_REQUESTED_EVENT, () => open.current())
      .then(
        (unlisten) => {
          if (gone) unlisten();
          else remove = unlisten;
        },
        () => undefined,
      );
    return () => {
      gone = true;
      remove?.();
    };
  }, []);
}
