import { describe, expect, it } from 'vitest';
import {
  dropLabel,
  dropPlacement,
  prepareDrop,
  resolvePointerDrop,
  resolveProjectLinkDrop,
  type DropInstruction,
  type Rect,
} from './dropPlacement';
import type { FlatRow } from './tree';

const todo = (id: number, depth: number, parentId: number | null, fields: Partial<FlatRow> = {}): FlatRow => ({
  id,
  type: 'todo',
  depth,
  parentId,
  projectId: 1,
  title: `Task ${id}`,
  childCount: 0,
  ...fields,
});
const projectRow = (projectId: number, childCount: number): FlatRow => ({
  id: `project:${projectId}`,
  type: 'project',
  depth: 0,
  parentId: null,
  projectId,
  title: `Project ${projectId}`,
  childCount,
});

// A row 300 px wide and 40 px high at the top of the list; y is relative to its top.
const ROW: Rect = { left: 0, top: 100, width: 300, height: 40 };
const at = (x: number, y: number) => ({ x, y: ROW.top + y });

// 1
//   2
//     3
//   4
// 5
// 6 (depth 4) under a chain, 7 at depth 6
const TREE: FlatRow[] = [
  todo(1, 0, null, { childCount: 2 }),
  todo(2, 1, 1, { childCount: 1 }),
  todo(3, 2, 2),
  todo(4, 1, 1),
  todo(5, 0, null),
  todo(6, 4, 5),
  todo(7, 6, 6),
];

describe('dropPlacement', () => {
  it.each([
    [0, 'before'],
    [9, 'before'],
    [10, 'inside'],
    [30, 'inside'],
    [31, 'after'],
    [40, 'after'],
  ])('a dragged centre %i px into a 40 px row is %s', (y, placement) => {
    expect(dropPlacement(ROW, { left: 0, top: ROW.top + y, width: 0, height: 0 })).toBe(placement);
  });
});

describe('resolvePointerDrop', () => {
  type Case = [string, FlatRow[], number | string, number | string, { x: number; y: number }, DropInstruction['result'] | null, string?];
  const cases: Case[] = [
    ['above the first row middle goes to the root start of its project', TREE, 5, 1, at(20, 5), { newParentId: null, newIndex: 0, newProjectId: 1 }, 'root-before'],
    ['middle band, right half becomes the last child', TREE, 5, 4, at(200, 20), { newParentId: 4, newIndex: 0, newProjectId: 1 }, 'child-inside'],
    ['middle band, left half is a sibling before', TREE, 5, 4, at(20, 20), { newParentId: 1, newIndex: 1, newProjectId: 1 }, 'sibling-before'],
    ['lower band is a sibling after', TREE, 5, 2, at(20, 35), { newParentId: 1, newIndex: 1, newProjectId: 1 }, 'sibling-after'],
    ['a depth 4 row takes no child; right half falls back to after', TREE, 1, 6, at(200, 20), { newParentId: 5, newIndex: 1, newProjectId: 1 }, 'sibling-after'],
    ['a depth 6 row is like depth 4', TREE, 1, 7, at(200, 20), { newParentId: 6, newIndex: 1, newProjectId: 1 }, 'sibling-after'],
    ['onto itself sends nothing', TREE, 2, 2, at(20, 20), null],
    ['onto its own descendant sends nothing', TREE, 1, 3, at(20, 35), null],
    ['between two children of its descendant sends nothing', TREE, 1, 2, at(20, 35), null],
    ['below the last row goes to the end of its project', TREE, 2, 7, at(20, 40), { newParentId: null, newIndex: 2, newProjectId: 1 }, 'root-after'],
    ['a project row puts it after that project\u2019s roots', [projectRow(2, 3), todo(9, 1, null, { projectId: 2 }), todo(8, 0, null)], 8, 'project:2', at(20, 20), { newParentId: null, newIndex: 1, newProjectId: 2 }, 'root-inside'],
    ['below a collapsed last project heading sends its task count', [todo(8, 0, null), projectRow(2, 5)], 8, 'project:2', at(20, 45), { newParentId: null, newIndex: 5, newProjectId: 2 }, 'root-after'],
    ['only shown siblings count: after the second shown one is index 2', [todo(11, 0, null), todo(14, 0, null), todo(17, 0, null), todo(20, 0, null)], 20, 14, at(20, 35), { newParentId: null, newIndex: 2, newProjectId: 1 }, 'sibling-after'],
    ['a sibling in another project is placed in that project', [todo(1, 0, null), todo(2, 0, null, { projectId: 2 })], 1, 2, at(20, 35), { newParentId: null, newIndex: 1, newProjectId: 2 }, 'sibling-after'],
  ];
  it.each(cases)('%s', (_name, rows, activeId, targetId, pointer, result, indicator) => {
    const instruction = resolvePointerDrop(prepareDrop(rows, activeId), { targetId, targetRect: ROW, pointer });
    expect(instruction?.result ?? null).toEqual(result);
    if (indicator) expect(`${instruction!.indicator.kind}-${instruction!.indicator.placement}`).toBe(indicator);
  });

  it('indents a child indicator one level deeper, at most four', () => {
    const rows = [todo(1, 0, null), todo(2, 3, 1), todo(3, 0, null)];
    const instruction = resolvePointerDrop(prepareDrop(rows, 3), { targetId: 2, targetRect: ROW, pointer: at(200, 20) });
    expect(instruction?.indicator).toEqual({ rowId: 2, kind: 'child', placement: 'inside', depth: 4 });
  });
});

describe('drop labels', () => {
  // The top, the right middle and the bottom of a standard row, as the pointer meets them.
  const STANDARD = { left: 0, top: 0, width: 320, height: 64 };
  const at = (ctx: ReturnType<typeof prepareDrop>, rowId: number, x: number, y: number) => {
    const instruction = resolvePointerDrop(ctx, { targetId: rowId, targetRect: STANDARD, pointer: { x, y } });
    return instruction ? dropLabel(instruction.indicator, ctx) : null;
  };
  it('names the place at the top, the right middle and the bottom of a row', () => {
    const ctx = prepareDrop(TREE, 5);
    expect([at(ctx, 4, 40, 6), at(ctx, 4, 280, 32), at(ctx, 4, 40, 58)]).toEqual(['Before “Task 4”', 'Inside “Task 4”', 'After “Task 4”']);
    // A depth 4 row: "inside" on the right falls back to after.
    const deep = prepareDrop(TREE, 1);
    expect([at(deep, 6, 40, 6), at(deep, 6, 280, 32), at(deep, 6, 40, 58)]).toEqual(['Before “Task 6”', 'After “Task 6”', 'After “Task 6”']);
    expect(at(ctx, 5, 40, 6)).toBeNull();
  });

  it.each([
    [{ rowId: 1, kind: 'root', placement: 'before', depth: 0 }, 'Root task · Before “Task 1”'],
    [{ rowId: 'project:2', kind: 'root', placement: 'inside', depth: 0 }, 'Root of “Project 2”'],
    [{ rowId: 9, kind: 'sibling', placement: 'after', depth: 0 }, 'After task'],
  ] as const)('labels %o as %s', (indicator, label) => {
    const rows = [todo(1, 0, null), projectRow(2, 0), todo(9, 0, null, { title: '' })];
    expect(dropLabel(indicator, prepareDrop(rows, 1))).toBe(label);
  });
});

describe('resolveProjectLinkDrop', () => {
  const links = [projectRow(2, 0), projectRow(3, 0), projectRow(4, 0)];
  it.each([
    ['before the first', 'project:4', 'project:2', 5, 0],
    ['inside counts as after', 'project:4', 'project:2', 20, 1],
    ['after the last other row', 'project:2', 'project:4', 35, 2],
  ])('%s', (_name, activeId, targetId, y, index) => {
    const drop = resolveProjectLinkDrop(links, activeId, targetId, ROW, { left: 0, top: ROW.top + y, width: 0, height: 0 });
    expect(drop?.newIndex).toBe(index);
    expect(drop?.childProjectId).toBe(Number(activeId.slice('project:'.length)));
  });

  it('needs two different child-project rows', () => {
    expect(resolveProjectLinkDrop(links, 'project:2', 'project:2', ROW, ROW)).toBeNull();
    expect(resolveProjectLinkDrop(links, 'project:2', 7, ROW, ROW)).toBeNull();
  });
});
