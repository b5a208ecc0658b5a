// The window's keyboard shortcuts and the Backspace guard. One listener in the capture phase, reading
// the latest actions through a ref, so it is registered once for the life of the view.

import { useEffect, useRef } from 'react';
import { openOnlyTopLevelPopup, type AppStore } from '../data/appState';
import { dialogIsOpen } from '../shared/dialogStack';
import { focusInTerminal, shortcutFor, shouldBlockBackspace, type FocusTarget } from './keyboard';

export interface ShortcutActions {
  openNewTask(kind: 'task' | 'worktree-task'): void;
  openNewWindow(): void;
}

export function useAppShortcuts(store: AppStore, actions: ShortcutActions): void {
  const latest = useRef(actions);
  latest.current = actions;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const active = document.activeElement;
      if (shouldBlockBackspace(event, active as FocusTarget | null)) {
        event.preventDefault();
        return;
      }
      // A terminal with the focus opens its own find bar for the find key, and only that one.
      const action = shortcutFor(event, { inTerminal: focusInTerminal(active) });
      if (!action) return;
      event.preventDefault();
      // An open dialog keeps the window's shortcuts from stacking another one on top of it.
      if (dialogIsOpen() && action !== 'new-window') return;
      switch (action) {
        case 'new-window':
          latest.current.openNewWindow();
          break;
        case 'new-task':
          latest.current.openNewTask('task');
          break;
        case 'new-worktree-task':
          latest.current.openNewTask('worktree-task');
          break;
        case 'app-settings':
          openOnlyTopLevelPopup(store, 'appSettingsOpen');
          break;
        case 'global-search':
          openOnlyTopLevelPopup(store, 'globalSearchOpen');
          break;
        case 'find':
          store.set({ findOpen: true });
          break;
      }
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, [store]);
}
