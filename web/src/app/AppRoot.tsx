// Every window loads this page; the URL decides what it is.

import { useSettingsQuery } from '../data/queries';
import { AppView } from './AppView';
import { DetachedTerminalWindow } from '../terminal/DetachedTerminalWindow';
import { ImageViewer } from './ImageViewer';
import { useRoute } from './pageContext';
import { chooseView } from '../data/route';
import { useResolvedTheme } from './theme';

function ImageWindow({ src }: { src: string }) {
  const settings = useSettingsQuery();
  return <ImageViewer source={src} theme={useResolvedTheme(settings.theme)} />;
}

export function AppRoot() {
  const { query } = useRoute();
  const view = chooseView(query);
  switch (view.kind) {
    case 'terminal':
      return <DetachedTerminalWindow ptyId={view.ptyId} title={view.title} />;
    case 'image':
      return <ImageWindow src={view.src} />;
    case 'app':
      return <AppView />;
  }
}
