// A terminal in a window of its own: the header with the window controls, the logo and the title,
// and one terminal view below. It always uses the dark colours.

import { useSettingsQuery } from '../data/queries';
import { useSlowdownProfiler, useSlowdownSurface } from '../profiler/useSlowdownProfiler';
import { DragRegion, LogoMark } from '../app/chrome';
import { WindowControls } from '../app/WindowControls';
import { usePage } from '../app/pageContext';
import { TerminalView, type AttachmentTarget } from './TerminalView';

export function DetachedTerminalWindow({
  ptyId,
  title,
  attachmentTarget = null,
}: {
  ptyId: number;
  title: string;
  attachmentTarget?: AttachmentTarget | null;
}) {
  const { bridge } = usePage();
  const settings = useSettingsQuery();
  const route = `detached-terminal/pty:${ptyId}`;
  useSlowdownProfiler({
    enabled: bridge.isDesktopShell && settings.slowdownProfilerEnabled,
    route,
    ...(bridge.isDesktopShell ? { windowLabel: bridge.windowLabel } : {}),
  });
  useSlowdownSurface('detached-terminal-window', route);
  return (
    <div className="page-window terminal-window" data-theme="dark">
      <DragRegion className="window-header">
        <WindowControls side="start" />
        <LogoMark />
        <h1 className="window-title">{title}</h1>
        <WindowControls side="end" />
      </DragRegion>
      <main className="terminal-window-body" aria-label={title}>
        <TerminalView ptyId={ptyId} label={title} attachmentTarget={attachmentTarget} />
      </main>
    </div>
  );
}
