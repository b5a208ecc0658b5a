import { randomBytes } from 'node:crypto';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig, type Plugin } from 'vitest/config';
import { injectPolicy, type PolicyOptions } from './tooling/csp.ts';

// Writes the content-security policy into index.html, the development server's variant when serving.
function contentSecurityPolicyPlugin(options: PolicyOptions): Plugin {
  return {
    name: 'kestrovan-content-security-policy',
    transformIndexHtml: {
      order: 'post',
      handler: (html) => injectPolicy(html, options),
    },
  };
}

export default defineConfig(({ command }) => {
  const serving = command === 'serve';
  // The development server injects an inline module preamble for hot reload; it is allowed by a nonce
  // that changes with every server start. Builds carry no inline script at all.
  const devNonce = serving ? randomBytes(18).toString('base64url') : undefined;
  const policy: PolicyOptions = serving ? { mode: 'dev', scriptNonce: devNonce } : { mode: 'build' };
  return {
    plugins: [react(), tailwindcss(), contentSecurityPolicyPlugin(policy)],
    clearScreen: false,
    ...(devNonce ? { html: { cspNonce: devNonce } } : {}),
    server: { host: '127.0.0.1', port: 1420, strictPort: true },
    preview: { host: '127.0.0.1' },
    // The diagram renderer and the editor are large lazily loaded chunks by nature.
    build: { outDir: 'dist', emptyOutDir: true, target: 'es2022', chunkSizeWarningLimit: 1024 },
    test: {
      include: ['src/**/*.test.ts', 'tooling/**/*.test.ts'],
      environment: 'node',
    },
  };
});
