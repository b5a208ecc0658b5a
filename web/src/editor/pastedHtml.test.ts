// @vitest-environment happy-dom
import { expect, test } from 'vitest';
import { checklistsToTaskLists, embeddedImages, parsePastedHtml, pastedImageName } from './pastedHtml';

const img = (attrs: Record<string, string>) => {
  const element = document.createElement('img');
  for (const [k, v] of Object.entries(attrs)) element.setAttribute(k, v);
  return element;
};

test.each([
  [{ 'data-filename': 'C:\\shots\\Screen shot.PNG' }, 1, 'image/png', 'Screen shot.PNG'],
  [{ alt: 'diagram: v2?' }, 1, 'image/jpeg', 'diagram- v2-.jpg'],
  [{ title: 'a/b/c' }, 2, 'image/webp', 'c.webp'],
  [{}, 3, 'image/gif', 'jira-image-3.gif'],
  [{ alt: 'photo.jpeg' }, 1, 'image/png', 'photo.jpeg'],
])('image name %j', (attrs, index, mime, want) => {
  expect(pastedImageName(img(attrs), index, mime)).toBe(want);
});

test('only data images of the accepted types become files, numbered in pasted order', () => {
  const doc = parsePastedHtml(
    '<img src="data:image/png;base64,AAAA"><img src="https://x/y.png"><img src="data:image/svg+xml;base64,PHN2Zz4="><img src="data:image/jpeg,%41%42">',
  );
  const found = embeddedImages(doc);
  expect(found.map((f) => [f.fileName, f.mimeType, f.base64Data])).toEqual([
    ['jira-image-1.png', 'image/png', 'AAAA'],
    ['jira-image-2.jpg', 'image/jpeg', btoa('AB')],
  ]);
});

test('a pasted checklist becomes a task list with its ticks', () => {
  const doc = parsePastedHtml(
    '<ul><li><input type="checkbox" checked> Ship it</li><li><label><input type="checkbox"></label> Test it</li></ul>' +
      '<div><input type="checkbox" aria-checked="true"> Loose one</div><div><input type="checkbox"> Loose two</div><p>after</p>',
  );
  checklistsToTaskLists(doc);
  const out = doc;
  const lists = Array.from(out.querySelectorAll('ul[data-type="taskList"]'));
  expect(lists).toHaveLength(2);
  const items = lists.map((list) => Array.from(list.querySelectorAll(':scope > li')).map((li) => [li.getAttribute('data-checked'), li.textContent]));
  expect(items[0]).toEqual([['true', 'Ship it'], ['false', 'Test it']]);
  expect(items[1]).toEqual([['true', 'Loose one'], ['false', 'Loose two']]);
  expect(out.querySelector('input')).toBeNull();
  expect(out.body.lastElementChild?.textContent).toBe('after');
});

test('a list without checkboxes on every item stays a list', () => {
  const doc = parsePastedHtml('<ul><li><input type="checkbox"> a</li><li>b</li></ul>');
  checklistsToTaskLists(doc);
  expect(doc.body.innerHTML).not.toContain('taskList');
});

