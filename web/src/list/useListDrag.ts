// Dragging rows in the tree view: where a task or a child-project row would land (dropPlacement.ts
// decides), the one indicator that shows it, and the callback on release.

import {
  closestCenter,
  KeyboardSensor,
  MeasuringStrategy,
  PointerSensor,
  pointerWithin,
  useSensor,
  useSensors,
  type CollisionDetection,
  type DragEndEvent,
  type DragMoveEvent,
  type DragStartEvent,
} from '@dnd-kit/core';
import { useState } from 'react';
import {
  dropLabel,
  prepareDrop,
  resolveProjectLinkDrop,
  resolvePointerDrop,
  resolveTaskDrop,
  type DropContext,
  type DropIndicator,
  type DropInstruction,
  type ProjectLinkDrop,
  type Rect,
} from './dropPlacement';
import type { FlatRow } from './tree';

// The rows under the pointer win; off every row, the nearest one.
const collisions: CollisionDetection = (args) => {
  const within = pointerWithin(args);
  return within.length > 0 ? within : closestCenter(args);
};

// Rows are measured only while a drag runs; outside one nothing reads them, and measuring every
// row on each render forced a layout.
export const DRAG_MEASURING = { droppable: { strategy: MeasuringStrategy.WhileDragging } };

// Constants, so the sensors keep their identity: new sensors change the drag context, and every
// row in view re-renders with it.
const POINTER_SENSOR = { activationConstraint: { distance: 4 } };
const KEYBOARD_SENSOR = { keyboardCodes: { start: ['Space'], cancel: ['Escape'], end: ['Space', 'Enter', 'Tab'] } };

const rectOf = (rect: { left: number; top: number; width: number; height: number }): Rect => ({
  left: rect.left,
  top: rect.top,
  width: rect.width,
  height: rect.height,
});

interface DragState {
  activeId: number | string;
  kind: 'todo' | 'subproject';
  ctx: DropContext;
  instruction: DropInstruction | null;
  link: ProjectLinkDrop | null;
}

export interface ListDragInput {
  flatRows(): readonly FlatRow[];
  subprojectRows(): readonly FlatRow[];
  onReorder(todoId: number, newParentId: number | null, newIndex: number, newProjectId: number | undefined): void;
  onReorderProjectLink?: ((childProjectId: number, newIndex: number) => void) | undefined;
  onStart(): void;
}

export function useListDrag(input: ListDragInput) {
  const [drag, setDrag] = useState<DragState | null>(null);
  const sensors = useSensors(useSensor(PointerSensor, POINTER_SENSOR), useSensor(KeyboardSensor, KEYBOARD_SENSOR));

  const instructionFor = (event: DragMoveEvent, state: DragState): { instruction: DropInstruction | null; link: ProjectLinkDrop | null } => {
    const over = event.over;
    if (!over) return { instruction: null, link: null };
    const targetRect = rectOf(over.rect);
    const translated = event.active.rect.current.translated;
    if (state.kind === 'subproject') {
      if (!translated) return { instruction: null, link: null };
      return { instruction: null, link: resolveProjectLinkDrop(input.subprojectRows(), state.activeId, over.id, targetRect, rectOf(translated)) };
    }
    // A pointer or touch drag measures at the pointer; a keyboard drag with the dragged row.
    const activator = event.activatorEvent;
    if (activator instanceof PointerEvent || activator instanceof MouseEvent || (typeof TouchEvent !== 'undefined' && activator instanceof TouchEvent)) {
      const start = 'touches' in activator ? activator.touches[0] : (activator as PointerEvent);
      if (start) {
        const pointer = { x: start.clientX + event.delta.x, y: start.clientY + event.delta.y };
        return { instruction: resolvePointerDrop(state.ctx, { targetId: over.id, targetRect, pointer }), link: null };
      }
    }
    if (!translated) return { instruction: null, link: null };
    return { instruction: resolveTaskDrop(state.ctx, { targetId: over.id, targetRect, draggedRect: rectOf(translated) }), link: null };
  };

  const onDragStart = (event: DragStartEvent) => {
    input.onStart();
    const id = event.active.id;
    const kind = typeof id === 'string' && id.startsWith('project:') ? 'subproject' : 'todo';
    setDrag({ activeId: id, kind, ctx: prepareDrop(input.flatRows(), id), instruction: null, link: null });
  };

  const onDragMove = (event: DragMoveEvent) => {
    setDrag((state) => {
      if (!state) return state;
      const next = instructionFor(event, state);
      if (JSON.stringify(next) === JSON.stringify({ instruction: state.instruction, link: state.link })) return state;
      return { ...state, ...next };
    });
  };

  const onDragEnd = (event: DragEndEvent) => {
    const state = drag;
    setDrag(null);
    if (!state || !event.over) return;
    const { instruction, link } = instructionFor(event, state);
    if (state.kind === 'todo' && instruction) {
      const { newParentId, newIndex, newProjectId } = instruction.result;
      input.onReorder(state.activeId as number, newParentId, newIndex, newProjectId);
    } else if (state.kind === 'subproject' && link && input.onReorderProjectLink) {
      input.onReorderProjectLink(link.childProjectId, link.newIndex);
    }
  };

  const indicator: DropIndicator | null = drag ? drag.instruction?.indicator ?? drag.link?.indicator ?? null : null;
  return {
    dragging: drag !== null,
    sensors,
    collisions,
    handlers: { onDragStart, onDragMove, onDragOver: onDragMove, onDragEnd, onDragCancel: () => setDrag(null) },
    // The one row that shows where the drop goes.
    indicatorFor: (rowId: number | string): DropIndicator | null => (indicator && indicator.rowId === rowId ? indicator : null),
    // Where the drop goes, in words, for assistive technology.
    announcement: drag && indicator ? dropLabel(indicator, drag.ctx) : '',
  };
}
