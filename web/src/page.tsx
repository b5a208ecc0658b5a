// The page itself, loaded by the entry once the window's first reads are on their way.

import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from './app/AppRoot';
import { createAppStore } from './data/appState';
import { PageContextProvider, type PageContext } from './app/pageContext';
import { createRouter } from './app/router';
import { followWindowChrome } from './app/windowChrome';
import { getBridge } from './bridge';
import { installPreviewTransport } from './data/previewTransport';
import { createAppQueryClient } from './data/queryClient';
import { seedFirstAnswers } from './data/queries';
import './index.css';

// Without the desktop, the page answers its own commands from the sample workspace.
installPreviewTransport();

const root = document.getElementById('root');
if (!root) throw new Error('Root element #root was not found');

const page: PageContext = {
  queryClient: createAppQueryClient(),
  store: createAppStore(),
  router: createRouter(window),
  bridge: getBridge(),
};

// Before the first paint: a window without a compositor must not show see-through corners.
followWindowChrome(page.bridge, document.documentElement);

// A store that answers at once is rendered once, with its data, rather than first with the placeholder.
void seedFirstAnswers(page.queryClient).then(() =>
  createRoot(root).render(
    <StrictMode>
      <QueryClientProvider client={page.queryClient}>
        <PageContextProvider value={page}>
          <AppRoot />
        </PageContextProvider>
      </QueryClientProvider>
    </StrictMode>,
  ),
);
