// A width dragged on a separator: follows the pointer while it is held (captured, so leaving the
// handle does not drop the drag) and commits once on release or cancel.
import type React from 'react';

export function dragWidth(
  event: React.PointerEvent<HTMLElement>,
  startWidth: number,
  widthAt: (startWidth: number, deltaX: number) => number,
  onDrag: (width: number | null) => void,
  onCommit: (width: number) => void,
): void {
  event.preventDefault();
  const handle = event.currentTarget;
  handle.setPointerCapture(event.pointerId);
  const startX = event.clientX;
  let last = startWidth;
  const move = (moveEvent: PointerEvent) => {
    last = widthAt(startWidth, moveEvent.clientX - startX);
    onDrag(last);
  };
  const up = () => {
    handle.removeEventListener('pointermove', move);
    handle.removeEventListener('pointerup', up);
    handle.removeEventListener('pointercancel', up);
    onDrag(null);
    onCommit(last);
  };
  handle.addEventListener('pointermove', move);
  handle.addEventListener('pointerup', up);
  handle.addEventListener('pointercancel', up);
}
