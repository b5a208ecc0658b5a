import { describe, expect, it } from 'vitest';
import { contentSecurityPolicy, injectPolicy, policyDirectives } from './csp';

describe('content-security policy', () => {
  it('a build allows the shell schemes and no loopback ports', () => {
    expect(contentSecurityPolicy({ mode: 'build' })).toBe(
      [
        "default-src 'self' ipc: http://ipc.localhost",
        "connect-src 'self' ipc: http://ipc.localhost",
        "script-src 'self' 'wasm-unsafe-eval'",
        "worker-src 'self' blob:",
        "img-src 'self' asset: http: https: data: blob:",
        "font-src 'self' data:",
        "style-src 'self' 'unsafe-inline'",
        "frame-src 'self'",
        "child-src 'self' blob:",
        "base-uri 'none'",
        "form-action 'none'",
        "object-src 'none'",
      ].join('; '),
    );
  });

  it('a build ignores a nonce: its pages have no inline script', () => {
    expect(contentSecurityPolicy({ mode: 'build', scriptNonce: 'abc' })).toBe(contentSecurityPolicy({ mode: 'build' }));
  });

  it('the development server adds loopback connections and its own nonce only', () => {
    const dev = new Map(policyDirectives({ mode: 'dev', scriptNonce: 'n0nce' }));
    const build = new Map(policyDirectives({ mode: 'build' }));
    expect(dev.get('connect-src')).toEqual([
      "'self'",
      'ipc:',
      'http://ipc.localhost',
      'http://127.0.0.1:*',
      'http://localhost:*',
      'ws://127.0.0.1:*',
      'ws://localhost:*',
    ]);
    expect(dev.get('script-src')).toEqual(["'self'", "'wasm-unsafe-eval'", "'nonce-n0nce'"]);
    for (const [name, sources] of build) {
      if (name !== 'connect-src' && name !== 'script-src') expect(dev.get(name)).toEqual(sources);
    }
    expect(dev.get('connect-src')!.some((source) => source === '*' || source.startsWith('https:'))).toBe(false);
  });
});

describe('injectPolicy', () => {
  const page = [
    '<html><head>',
    '<script type="module" src="/@vite/client"></script>',
    '<meta charset="UTF-8" />',
    '    <meta http-equiv="Content-Security-Policy" content="%CONTENT_SECURITY_POLICY%" />',
    '<title>x</title></head><body><header></header></body></html>',
  ].join('\n');

  it('puts the policy first in the head, ahead of any script, and drops the placeholder', () => {
    const out = injectPolicy(page, { mode: 'build' });
    const tag = `<meta http-equiv="Content-Security-Policy" content="${contentSecurityPolicy({ mode: 'build' })}" />`;
    expect(out.indexOf(tag)).toBeGreaterThan(out.indexOf('<head>'));
    expect(out.indexOf(tag)).toBeLessThan(out.indexOf('<script'));
    expect(out).not.toContain('%CONTENT_SECURITY_POLICY%');
    expect(out.match(/Content-Security-Policy/g)).toHaveLength(1);
  });

  const broken: Array<[string, string, RegExp]> = [
    ['no placeholder', '<html><head></head></html>', /placeholder/],
    ['no head', '<meta http-equiv="Content-Security-Policy" content="%CONTENT_SECURITY_POLICY%">', /<head>/],
  ];
  for (const [name, html, message] of broken) {
    it(`refuses a page with ${name}`, () => expect(() => injectPolicy(html, { mode: 'build' })).toThrow(message));
  }
});
