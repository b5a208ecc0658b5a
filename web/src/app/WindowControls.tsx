// The window controls the page draws in its title bar, on the sides the desktop's layout names:
// minimise, maximise or restore, and close, as flat buttons in the page's own style, with the
// application menu button where the layout puts the menu. Only frameless windows of the shell
// draw them; a window with a system title bar has its controls there.

import { Copy, Minus, Square, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import type { Bridge } from '../bridge';
import { AppMenuButton } from './AppMenuButton';
import { usePage } from './pageContext';
import { titleBarLayout, useWindowChrome, type TitleBarItem } from './windowChrome';
import './windowChrome.css';

// Whether the window is maximised, asked again (once a frame at most) whenever its size changes.
function useMaximized(bridge: Bridge, label: string, asking: boolean): boolean {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    if (!asking) return;
    let live = true;
    let frame = 0;
    const ask = () =>
      void bridge.windows
        .isMaximized(label)
        .then((value) => live && setMaximized(value))
        .catch(() => undefined);
    const onResize = () => {
      if (frame === 0) frame = requestAnimationFrame(() => {
        frame = 0;
        ask();
      });
    };
    ask();
    window.addEventListener('resize', onResize);
    return () => {
      live = false;
      cancelAnimationFrame(frame);
      window.removeEventListener('resize', onResize);
    };
  }, [bridge, label, asking]);
  return maximized;
}

function ControlButton({ item, label, maximized }: { item: Exclude<TitleBarItem, 'menu'>; label: string; maximized: boolean }) {
  const { bridge } = usePage();
  const run = (action: (label: string) => Promise<void>) => () => void action(label).catch(() => undefined);
  switch (item) {
    case 'minimize':
      return (
        <button type="button" className="window-control minimize" aria-label="Minimize window" title="Minimize" onClick={run(bridge.windows.minimize)}>
          <Minus aria-hidden="true" />
        </button>
      );
    case 'maximize':
      return (
        <button
          type="button"
          className="window-control maximize"
          aria-label="Toggle maximize window"
          title={maximized ? 'Restore' : 'Maximize'}
          onClick={run(bridge.windows.toggleMaximize)}
        >
          {maximized ? <Copy aria-hidden="true" /> : <Square aria-hidden="true" />}
        </button>
      );
    case 'close':
      return (
        <button type="button" className="window-control close" aria-label="Close window" title="Close" onClick={run(bridge.windows.close)}>
          <X aria-hidden="true" />
        </button>
      );
  }
}

export function WindowControls({ side }: { side: 'start' | 'end' }) {
  const { bridge } = usePage();
  const chrome = useWindowChrome(bridge);
  const label = bridge.windowLabel;
  const items = bridge.isDesktopShell && label && chrome?.frameless ? titleBarLayout(chrome.decorationLayout)[side] : [];
  const maximized = useMaximized(bridge, label, items.includes('maximize'));
  if (items.length === 0) return null;
  const controls = items.filter((item): item is Exclude<TitleBarItem, 'menu'> => item !== 'menu');
  const menuFirst = items.indexOf('menu') === 0;
  const group =
    controls.length > 0 ? (
      <div className="window-controls" role="group" aria-label="Window controls" data-no-drag="">
        {controls.map((item) => (
          <ControlButton key={item} item={item} label={label} maximized={maximized} />
        ))}
      </div>
    ) : null;
  const menu = items.includes('menu') ? <AppMenuButton /> : null;
  return (
    <div className={`title-bar-side ${side}`} data-no-drag="">
      {menuFirst ? menu : group}
      {menuFirst ? group : menu}
    </div>
  );
}
