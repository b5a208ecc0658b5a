// The content-security policy every page of the UI runs under. The desktop shell sends the same policy
// as a response header (with frame-ancestors, which a meta tag cannot carry); the meta tag written
// here makes the browser preview and the tests run under it too.

export type PolicyMode = 'build' | 'dev';

// Origins of the desktop shell's custom schemes, in their scheme and HTTP forms.
export const IPC_SOURCES = ['ipc:', 'http://ipc.localhost'] as const;
export const ASSET_SOURCES = ['asset:', 'http://asset.localhost'] as const;

// Only the development server talks to loopback ports (its own module server and hot-reload socket);
// a built page has no reason to reach local services such as the MCP port or a tunnel's local end.
const DEV_LOOPBACK_SOURCES = [
  'http://127.0.0.1:*',
  'http://localhost:*',
  'ws://127.0.0.1:*',
  'ws://localhost:*',
] as const;

export interface PolicyOptions {
  mode: PolicyMode;
  // Nonce for the development server's own inline module preamble; never used in a build.
  scriptNonce?: string;
}

export type PolicyDirectives = ReadonlyArray<readonly [string, readonly string[]]>;

export function policyDirectives(options: PolicyOptions): PolicyDirectives {
  const dev = options.mode === 'dev';
  const scriptSources = ["'self'", "'wasm-unsafe-eval'"];
  if (dev && options.scriptNonce) scriptSources.push(`'nonce-${options.scriptNonce}'`);
  return [
    ['default-src', ["'self'", ...IPC_SOURCES]],
    ['connect-src', ["'self'", ...IPC_SOURCES, ...(dev ? DEV_LOOPBACK_SOURCES : [])]],
    ['script-src', scriptSources],
    ['worker-src', ["'self'", 'blob:']],
    ['img-src', ["'self'", ...ASSET_SOURCES, 'http:', 'https:', 'data:', 'blob:']],
    ['font-src', ["'self'", 'data:']],
    ['style-src', ["'self'", "'unsafe-inline'"]],
    ['frame-src', ["'self'"]],
    ['child-src', ["'self'", 'blob:']],
    ['base-uri', ["'none'"]],
    ['form-action', ["'none'"]],
    ['object-src', ["'none'"]],
  ];
}

export function contentSecurityPolicy(options: PolicyOptions): string {
  return policyDirectives(options)
    .map(([name, sources]) => `${name} ${sources.join(' ')}`)
    .join('; ');
}

const PLACEHOLDER = '%CONTENT_SECURITY_POLICY%';

function escapeAttribute(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// Fills the policy into index.html. A page without the placeholder is an error: shipping a page with
// no policy must never happen silently.
export function injectPolicy(html: string, options: PolicyOptions): string {
  if (!html.includes(PLACEHOLDER)) {
    throw new Error(`index.html lacks the ${PLACEHOLDER} placeholder`);
  }
  return html.split(PLACEHOLDER).join(escapeAttribute(contentSecurityPolicy(options)));
}
