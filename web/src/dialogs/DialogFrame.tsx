// The frame every dialog shares: backdrop, titled panel, close button, body and footer. A press on
// the backdrop or Escape inside the panel closes it.

import { X } from 'lucide-react';
import { useEffect, useRef, type ReactNode } from 'react';

export function DialogFrame({
  title,
  onClose,
  children,
  footer,
  closeLabel = 'Close dialog',
}: {
  title: string;
  onClose(): void;
  children?: ReactNode;
  footer?: ReactNode;
  closeLabel?: string;
}) {
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => panel.current?.focus(), []);
  return (
    <div className="dialog-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div
        ref={panel}
        className="dialog-panel"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        tabIndex={-1}
        onKeyDown={(event) => event.key === 'Escape' && onClose()}
      >
        <div className="dialog-header">
          <h2>{title}</h2>
          <button type="button" className="icon-button" aria-label={closeLabel} onClick={onClose}>
            <X aria-hidden="true" />
          </button>
        </div>
        {children ? <div className="dialog-body">{children}</div> : null}
        {footer ? <div className="dialog-footer">{footer}</div> : null}
      </div>
    </div>
  );
}
