// A terminal in a window of its own: the header with the window controls, the logo and the title,
// and the terminal surface below.

import { useSettingsQuery } from '../data/queries';
import { useSlowdownProfiler, useSlowdownSurface } from '../profiler/useSlowdownProfiler';
import { DragRegion, LogoMark, WindowControls } from '../app/chrome';
import { usePage } from '../app/pageContext';

export function DetachedTerminalWindow({ ptyId, title }: { ptyId: number; title: string }) {
  const { bridge } = usePage();
  const settings = useSettingsQuery();
  const route = `detached-terminal/pty:${ptyId}`;
  useSlowdownProfiler({
    enabled: bridge.isDesktopShell && settings.slowdownProfilerEnabled,
    route,
    ...(bridge.isDesktopShell ? { windowLabel: bridge.windowLabel } : {}),
  });
  useSlowdownSurface('detached-terminal-window', route);
  // Detached terminals always use the dark colours.
  return (
    <div className="page-window terminal-window" data-theme="dark">
      <DragRegion className="window-header">
        <WindowControls />
        <LogoMark />
        <h1 className="window-title">{title}</h1>
      </DragRegion>
      <main className="terminal-surface" aria-label={title} data-pty-id={ptyId} />
    </div>
  );
}
