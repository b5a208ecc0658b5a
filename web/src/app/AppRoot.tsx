// Every window loads this page; the URL decides what it is.

import { lazy, Suspense } from 'react';
import { useSettingsQuery } from '../data/queries';
import { AppView } from './AppView';
import { ImageViewer } from './ImageViewer';
import { useRoute } from './pageContext';
import { chooseView } from '../data/route';
import { useResolvedTheme } from './theme';

// The emulator is heavy; only terminal windows and task terminals load it.
const DetachedTerminalWindow = lazy(() =>
  import('../terminal/DetachedTerminalWindow').then((m) => ({ default: m.DetachedTerminalWindow })),
);

function ImageWindow({ src }: { src: string }) {
  const settings = useSettingsQuery();
  return <ImageViewer source={src} theme={useResolvedTheme(settings.theme)} />;
}

export function AppRoot() {
  const { query } = useRoute();
  const view = chooseView(query);
  switch (view.kind) {
    case 'terminal':
      return (
        <Suspense fallback={<div className="page-window terminal-window" data-theme="dark" />}>
          <DetachedTerminalWindow ptyId={view.ptyId} title={view.title} attachmentTarget={view.attachment} />
        </Suspense>
      );
    case 'image':
      return <ImageWindow src={view.src} />;
    case 'app':
      return <AppView />;
  }
}
