import { expect, test } from 'vitest';
import { imageMarkdown, shownImageAddress } from './imageMarkdown';

const asset = (path: string) => `asset://localhost/${encodeURIComponent(path)}`;

test.each([
  [{ src: 'a.png', alt: 'x' }, '![x](a.png)'],
  [{ src: '~/my shot.png', alt: '' }, '![](<~/my shot.png>)'],
  [{ src: '/p.png', alt: 'a', title: 'say "hi"' }, '![a](/p.png "say \\"hi\\"")'],
])('writes %j', (attrs, want) => expect(imageMarkdown(attrs)).toBe(want));

test.each([
  ['', '/home/u', ''],
  ['https://x/y.png', '/home/u', 'https://x/y.png'],
  ['DATA:image/png;base64,AA', '/home/u', 'DATA:image/png;base64,AA'],
  ['blob:abc', '/home/u', 'blob:abc'],
  ['~/shots/my shot.png', null, '~/shots/my shot.png'],
  ['~/shots/my shot.png', '/home/u', asset('/home/u/shots/my shot.png')],
  ['/tmp/a.png', null, asset('/tmp/a.png')],
  ['C:\\x\\a.png', null, asset('C:\\x\\a.png')],
  ['relative/a.png', '/home/u', 'relative/a.png'],
])('shows %j', (address, home, want) => expect(shownImageAddress(address, home, asset)).toBe(want));

test('an address the shell cannot convert stays as it is', () => {
  expect(shownImageAddress('/tmp/a.png', null, () => { throw new Error('no'); })).toBe('/tmp/a.png');
});
