import { describe, expect, it } from 'vitest';
import { ALLOWED_URI } from './sanitizeHtml';

// DOMPurify tests addresses with this white space removed.
const squeeze = (uri: string) => uri.replace(/[\u0000-\u0020\u00A0\u1680\u180E\u2000-\u2029\u205F\u3000]/g, '');

describe('allowed link and image addresses', () => {
  const cases: Array<[string, boolean]> = [
    ['https://example.com/a', true],
    ['HTTP://example.com', true],
    ['mailto:me@example.com', true],
    ['asset://localhost/%2Fhome%2Fme%2Fa.png', true],
    ['blob:http://127.0.0.1/123', true],
    ['/home/me/a.png', true],
    ['~/notes/a.md', true],
    ['#heading', true],
    ['relative/file.md', true],
    ['javascript:alert(1)', false],
    [' java\tscript:alert(1)', false],
    ['JAVASCRIPT:alert(1)', false],
    ['file:///etc/passwd', false],
    ['vbscript:x', false],
    ['data:text/html,<script>', false],
    ['ipc://localhost/app_snapshot', false],
  ];
  for (const [uri, allowed] of cases) {
    it(`${JSON.stringify(uri)} is ${allowed ? 'kept' : 'dropped'}`, () => expect(ALLOWED_URI.test(squeeze(uri))).toBe(allowed));
  }
});
