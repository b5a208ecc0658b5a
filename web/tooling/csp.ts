// The content-security policy every page of the UI runs under. The desktop shell sends the same policy
// as a response header (with frame-ancestors, which a meta tag cannot carry); the meta tag written
// here makes the browser preview and the tests run under it too.

export type PolicyMode = 'build' | 'dev';

// Origins of the desktop shell's custom schemes. Local files come through the asset scheme only:
// nothing serves an HTTP form of it.
export const IPC_SOURCES = ['ipc:', 'http://ipc.localhost'] as const;
export const ASSET_SOURCES = ['asset:'] as const;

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

const PLACEHOLDER_TAG = /[ \t]*<meta http-equiv="Content-Security-Policy" content="%CONTENT_SECURITY_POLICY%"\s*\/?>\r?\n?/u;
const HEAD_OPEN = /<head(?:\s[^>]*)?>/iu;

function escapeAttribute(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// Writes the policy into index.html as the first element of its head: a meta policy governs only
// what follows it, and the build tools insert their own script tags near the top of the head. A page
// without the placeholder tag is an error, so that a page without a policy is never shipped silently.
export function injectPolicy(html: string, options: PolicyOptions): string {
  if (!PLACEHOLDER_TAG.test(html)) {
    throw new Error('index.html lacks the Content-Security-Policy placeholder tag');
  }
  const withoutPlaceholder = html.replace(PLACEHOLDER_TAG, '');
  const head = HEAD_OPEN.exec(withoutPlaceholder);
  if (!head) throw new Error('index.html has no <head>');
  const tag = `<meta http-equiv="Content-Security-Policy" content="${escapeAttribute(contentSecurityPolicy(options))}" />`;
  const at = head.index + head[0].length;
  return `${withoutPlaceholder.slice(0, at)}\n    ${tag}${withoutPlaceholder.slice(at)}`;
}
