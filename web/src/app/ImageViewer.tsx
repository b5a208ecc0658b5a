// The image window: one image with zoom from 25 % to 800 %.

import { useEffect, useRef, useState } from 'react';
import { DragRegion, LogoMark } from './chrome';
import { WindowControls } from './WindowControls';
import { WHEEL_ZOOM_STEP, ZOOM_STEP, zoomBy, zoomKey, zoomLabel } from './imageZoom';
import { decodeImageSource } from '../data/route';

export function ImageViewer({ source, theme }: { source: string; theme: string }) {
  const [zoom, setZoom] = useState(1);
  const main = useRef<HTMLElement>(null);
  useEffect(() => main.current?.focus(), []);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const key = zoomKey(event);
      if (!key) return;
      event.preventDefault();
      setZoom((z) => (key === 'reset' ? 1 : zoomBy(z, key === 'in' ? ZOOM_STEP : -ZOOM_STEP)));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  // Registered natively: a passive wheel listener could not keep the page from scrolling.
  useEffect(() => {
    const stage = main.current;
    if (!stage) return;
    const onWheel = (event: WheelEvent) => {
      if (!event.metaKey && !event.ctrlKey) return;
      event.preventDefault();
      setZoom((z) => zoomBy(z, event.deltaY < 0 ? WHEEL_ZOOM_STEP : -WHEEL_ZOOM_STEP));
    };
    stage.addEventListener('wheel', onWheel, { passive: false });
    return () => stage.removeEventListener('wheel', onWheel);
  }, []);
  return (
    <div className="page-window image-window" data-theme={theme}>
      <DragRegion className="window-header">
        <WindowControls side="start" />
        <LogoMark />
        <h1 className="window-title">Image</h1>
        <div className="zoom-controls">
          <button type="button" className="icon-button" aria-label="Zoom out" onClick={() => setZoom((z) => zoomBy(z, -ZOOM_STEP))}>
            -
          </button>
          <button type="button" className="zoom-value" aria-label="Reset zoom" onClick={() => setZoom(1)}>
            {zoomLabel(zoom)}
          </button>
          <button type="button" className="icon-button" aria-label="Zoom in" onClick={() => setZoom((z) => zoomBy(z, ZOOM_STEP))}>
            +
          </button>
        </div>
        <WindowControls side="end" />
      </DragRegion>
      <main ref={main} className="image-stage" aria-label="Image viewer" tabIndex={-1}>
        <img src={decodeImageSource(source)} alt="Opened image" style={{ width: `${zoom * 100}vw` }} />
      </main>
    </div>
  );
}
