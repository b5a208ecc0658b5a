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

// The entry only sends the first reads and then imports the page; the page's script and what it
// imports are announced in index.html, so that they are fetched and compiled while the entry runs
// instead of after it.
function preloadPagePlugin(pageModule: string): Plugin {
  return {
    name: 'kestrovan-preload-page',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler: (_html, context) => {
        const bundle = context.bundle;
        const entry = context.chunk;
        if (!bundle || !entry) return [];
        const chunks = Object.values(bundle).flatMap((output) => (output.type === 'chunk' ? [output] : []));
        const page = chunks.find((chunk) => chunk.facadeModuleId?.endsWith(pageModule));
        if (!page) throw new Error(`the build has no chunk for ${pageModule}`);
        const files = new Set<string>();
        const visit = (fileName: string) => {
          if (fileName === entry.fileName || files.has(fileName)) return;
          files.add(fileName);
          for (const imported of chunks.find((chunk) => chunk.fileName === fileName)?.imports ?? []) visit(imported);
        };
        visit(page.fileName);
        const styles = new Set<string>();
        for (const fileName of files) {
          for (const css of chunks.find((chunk) => chunk.fileName === fileName)?.viteMetadata?.importedCss ?? []) styles.add(css);
        }
        const link = (rel: string, fileName: string) => ({
          tag: 'link',
          attrs: { rel, crossorigin: true, href: `/${fileName}` },
          injectTo: 'head' as const,
        });
        return [...[...styles].map((fileName) => link('stylesheet', fileName)), ...[...files].map((fileName) => link('modulepreload', fileName))];
      },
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
    plugins: [react(), tailwindcss(), contentSecurityPolicyPlugin(policy), preloadPagePlugin('/src/page.tsx')],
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
