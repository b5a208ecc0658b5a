// Where a dragged task or child-project row lands. Pure functions over the flattened display rows
// and plain rectangles, so the rules can be checked without a browser.

import type { FlatRow } from './tree';

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

export type Placement = 'before' | 'inside' | 'after';

export interface DropIndicator {
  rowId: number | string;
  kind: 'root' | 'child' | 'sibling';
  placement: Placement;
  depth: number;
}

export interface DropResult {
  newParentId: number | null;
  newIndex: number;
  newProjectId?: number;
}

export interface DropInstruction {
  indicator: DropIndicator;
  result: DropResult;
}

export const MAX_INDENT_DEPTH = 4;

export function dropPlacement(target: Rect, dragged: Rect): Placement {
  const centre = dragged.top + dragged.height / 2;
  const upper = target.top + target.height * 0.25;
  const lower = target.top + target.height - target.height * 0.25;
  if (centre < upper) return 'before';
  if (centre > lower) return 'after';
  return 'inside';
}

// What every placement during one drag needs, computed once per drag start and row set.
export interface DropContext {
  rows: readonly FlatRow[];
  activeId: number | string;
  indexById: Map<number | string, number>;
  // The rows that follow the dragged row with a greater depth.
  subtree: Set<number | string>;
  // Displayed task rows other than the dragged one, per parent and project, in display order.
  siblings: Map<string, Array<number | string>>;
  rootCounts: Map<number, number>;
}

const siblingKey = (parentId: number | null, projectId: number) => `${parentId ?? 'root'}:${projectId}`;

export function prepareDrop(rows: readonly FlatRow[], activeId: number | string): DropContext {
  const indexById = new Map<number | string, number>();
  const siblings = new Map<string, Array<number | string>>();
  const rootCounts = new Map<number, number>();
  rows.forEach((row, index) => {
    indexById.set(row.id, index);
    if (row.type !== 'todo' || row.id === activeId) return;
    const key = siblingKey(row.parentId, row.projectId);
    const list = siblings.get(key);
    if (list) list.push(row.id);
    else siblings.set(key, [row.id]);
    if (row.parentId === null) rootCounts.set(row.projectId, (rootCounts.get(row.projectId) ?? 0) + 1);
  });
  const subtree = new Set<number | string>();
  const start = indexById.get(activeId);
  if (start !== undefined) {
    const depth = rows[start]!.depth;
    for (let i = start + 1; i < rows.length && rows[i]!.depth > depth; i += 1) subtree.add(rows[i]!.id);
  }
  return { rows, activeId, indexById, subtree, siblings, rootCounts };
}

export function dropOnProjectRow(ctx: DropContext, projectRow: FlatRow): DropInstruction {
  const count = ctx.rootCounts.get(projectRow.projectId) ?? 0;
  return {
    indicator: { rowId: projectRow.id, kind: 'root', placement: 'inside', depth: 0 },
    result: { newParentId: null, newIndex: count > 0 ? count : projectRow.childCount, newProjectId: projectRow.projectId },
  };
}

export function dropAtListEnd(ctx: DropContext): DropInstruction | null {
  const last = ctx.rows[ctx.rows.length - 1];
  if (!last) return null;
  const count = ctx.rootCounts.get(last.projectId) ?? 0;
  const newIndex = count === 0 && last.type === 'project' ? last.childCount : count;
  return {
    indicator: { rowId: last.id, kind: 'root', placement: 'after', depth: 0 },
    result: { newParentId: null, newIndex, newProjectId: last.projectId },
  };
}

export interface TaskDropInput {
  targetId: number | string;
  targetRect: Rect;
  // The dragged rectangle, or a zero-size one at the pointer.
  draggedRect: Rect;
}

export function resolveTaskDrop(ctx: DropContext, { targetId, targetRect, draggedRect }: TaskDropInput): DropInstruction | null {
  if (targetId === ctx.activeId) return null;
  const index = ctx.indexById.get(targetId);
  const target = index === undefined ? undefined : ctx.rows[index];
  if (index === undefined || !target) return null;
  if (target.type === 'project') return dropOnProjectRow(ctx, target);

  const centreY = draggedRect.top + draggedRect.height / 2;
  const centreX = draggedRect.left + draggedRect.width / 2;
  if (index === 0 && centreY < targetRect.top + targetRect.height / 2) {
    return {
      indicator: { rowId: target.id, kind: 'root', placement: 'before', depth: 0 },
      result: { newParentId: null, newIndex: 0, newProjectId: target.projectId },
    };
  }

  const placement = dropPlacement(targetRect, draggedRect);
  const rightHalf = targetRect.width > 0 && centreX >= targetRect.left + targetRect.width / 2;
  const { subtree } = ctx;
  if (placement === 'inside' && rightHalf && target.depth < MAX_INDENT_DEPTH && !subtree.has(target.id)) {
    return {
      indicator: { rowId: target.id, kind: 'child', placement: 'inside', depth: Math.min(target.depth + 1, MAX_INDENT_DEPTH) },
      result: { newParentId: target.id as number, newIndex: target.childCount, newProjectId: target.projectId },
    };
  }
  if (subtree.has(target.id) || (target.parentId !== null && subtree.has(target.parentId))) return null;

  const siblings = ctx.siblings.get(siblingKey(target.parentId, target.projectId)) ?? [];
  const position = siblings.indexOf(target.id);
  const siblingIndex = position < 0 ? siblings.length : position;
  const after = placement === 'after' || (placement === 'inside' && rightHalf);
  return {
    indicator: { rowId: target.id, kind: 'sibling', placement: after ? 'after' : 'before', depth: target.depth },
    result: { newParentId: target.parentId, newIndex: after ? siblingIndex + 1 : siblingIndex, newProjectId: target.projectId },
  };
}

export interface PointerDropInput {
  targetId: number | string;
  targetRect: Rect;
  pointer: Point;
}

export function resolvePointerDrop(ctx: DropContext, { targetId, targetRect, pointer }: PointerDropInput): DropInstruction | null {
  const last = ctx.rows[ctx.rows.length - 1];
  if (last && last.id === targetId && pointer.y >= targetRect.top + targetRect.height) return dropAtListEnd(ctx);
  return resolveTaskDrop(ctx, { targetId, targetRect, draggedRect: { left: pointer.x, top: pointer.y, width: 0, height: 0 } });
}

export interface ProjectLinkDrop {
  childProjectId: number;
  newIndex: number;
  indicator: DropIndicator;
}

// Only between two different child-project rows; "inside" counts as after.
export function resolveProjectLinkDrop(
  subprojectRows: readonly FlatRow[],
  activeId: number | string,
  targetId: number | string,
  targetRect: Rect,
  draggedRect: Rect,
): ProjectLinkDrop | null {
  if (activeId === targetId) return null;
  const active = subprojectRows.find((row) => row.id === activeId);
  if (!active) return null;
  const others = subprojectRows.filter((row) => row.id !== activeId);
  const index = others.findIndex((row) => row.id === targetId);
  if (index < 0) return null;
  const before = dropPlacement(targetRect, draggedRect) === 'before';
  return {
    childProjectId: active.projectId,
    newIndex: before ? index : index + 1,
    indicator: { rowId: targetId, kind: 'sibling', placement: before ? 'before' : 'after', depth: 0 },
  };
}

// Where a drop goes, in words (read out while a row is dragged).
function quoted(title: string): string {
  return title === '' ? 'task' : `“${title}”`;
}

export function dropLabel(indicator: DropIndicator, ctx: DropContext): string {
  const index = ctx.indexById.get(indicator.rowId);
  const row = index === undefined ? undefined : ctx.rows[index];
  const title = row?.title ?? '';
  const side = indicator.placement === 'before' ? 'Before' : 'After';
  if (indicator.kind === 'child') return `Inside ${quoted(title)}`;
  if (indicator.kind === 'root') return row?.type === 'project' ? `Root of ${quoted(title)}` : `Root task · ${side} ${quoted(title)}`;
  return `${side} ${quoted(title)}`;
}
