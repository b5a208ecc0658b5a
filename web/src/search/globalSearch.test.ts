import { describe, expect, it } from 'vitest';
import type { AppSnapshot } from '../client/records';
import { previewSnapshot } from '../client/sampleWorkspace';
import { project, task } from '../list/fixtures';
import { rankSearch, searchExcerpt } from './globalSearch';

function snapshotOf(todos: AppSnapshot['todos']): AppSnapshot {
  return { ...previewSnapshot(null), projects: [project(1, 'quorsel', { client: 'Acme' })], todos };
}

describe('rankSearch', () => {
  const todos = [
    task(12, { title: 'Ship the release' }),
    task(13, { title: 'Follow-up', descriptionMarkdown: 'Blocked by T-12 until review.' }),
    task(14, { title: 'Parser cleanup', descriptionMarkdown: 'alpha notes', updatedAt: '2026-03-01T00:00:00Z' }),
    task(15, { title: 'Parser rewrite', descriptionMarkdown: 'alpha again', updatedAt: '2026-03-01T00:00:00Z' }),
    task(16, { title: 'beta title', descriptionMarkdown: 'alpha here', state: 'Archived' }),
    task(17, { title: 'Older parser note', updatedAt: '2025-01-01T00:00:00Z' }),
  ];
  const snapshot = snapshotOf(todos);
  const rank = (query: string) => rankSearch(snapshot, query, 1).map((r) => (r.kind === 'todo' ? r.displayId : r.kind));

  it.each([
    ['an exact display id, any case, ranks above a mention in a description', 't-12', ['T-12', 'T-13']],
    ['equal scores: most recently updated first, then smaller id', 'parser', ['T-14', 'T-15', 'T-17']],
    ['tokens may spread over fields; archived tasks are found too', 'alpha beta', ['T-16']],
    ['every token must occur somewhere', 'alpha missing', []],
    ['project fields are searched', 'acme', ['T-14', 'T-15', 'T-12', 'T-13', 'T-16', 'T-17']],
  ])('%s', (_name, query, ids) => {
    expect(rank(query)).toEqual(ids);
  });

  it('a task found only across fields scores 0 and names the fields holding a token', () => {
    const [result] = rankSearch(snapshot, 'alpha beta', 1);
    expect(result).toMatchObject({ kind: 'todo', matchedFields: ['Title', 'Description'], excerpt: '' });
  });

  it('names the matching fields and takes the excerpt from the description first', () => {
    const [, second] = rankSearch(snapshot, 'T-12', 1);
    expect(second).toMatchObject({ displayId: 'T-13', matchedFields: ['Description'], excerpt: 'Blocked by T-12 until review.' });
  });

  it('an empty query yields the notes of the selected project only', () => {
    expect(rankSearch(snapshot, '   ', 1)).toEqual([
      { kind: 'project-notes', projectId: 1, projectName: 'quorsel', title: 'Project Notes', excerpt: 'Open notes for quorsel', matchedFields: ['Project'] },
    ]);
    expect(rankSearch(snapshot, '', 0)).toEqual([]);
  });

  it('keeps at most 40 results and names a missing project', () => {
    const many = snapshotOf(Array.from({ length: 50 }, (_, i) => task(100 + i, { projectId: 9, title: 'same words' })));
    const results = rankSearch(many, 'same', 0);
    expect(results).toHaveLength(40);
    expect(results[0]).toMatchObject({ projectName: 'Unknown project', todoId: 100 });
  });
});

describe('searchExcerpt', () => {
  it('cuts 42 characters before and 90 after the match, with marks on both sides', () => {
    const text = `${'a'.repeat(300)}needle${'b'.repeat(194)}`;
    const excerpt = searchExcerpt(text, 'needle', ['needle']);
    expect(excerpt).toBe(`...${text.slice(258, 300 + 6 + 90)}...`);
  });

  it.each([
    ['the start has no leading mark', 'needle  and\n more', 'needle', 'needle and more'],
    ['without the whole query the earliest token counts', 'x two y one', 'one two', 'x two y one'],
    ['nothing to show', '   ', 'q', ''],
  ])('%s', (_name, text, query, excerpt) => {
    expect(searchExcerpt(text, query, query.split(' '))).toBe(excerpt);
  });
});
