// The frame every dialog shares: backdrop, titled panel, close button, body and footer. While shown
// it sits on the window's dialog stack (Escape cancels the newest one), keeps the focus inside
// itself and, when it goes, hands the focus back to where it was before it opened.

import { X } from 'lucide-react';
import { useId, useLayoutEffect, useRef, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { dialogStack, trappedFocusIndex, type DialogEntry } from './dialogStack';
import './dialogs.css';

const FIELDS = 'input:not([type="hidden"]):not([disabled]), select:not([disabled]), textarea:not([disabled]), [contenteditable="true"]';
const TABBABLE = `${FIELDS}, button:not([disabled]), a[href], [tabindex]:not([tabindex="-1"])`;

function tabbable(panel: HTMLElement): HTMLElement[] {
  return [...panel.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (element) => element.tabIndex >= 0 && element.getClientRects().length > 0 && !element.closest('[inert]'),
  );
}

export interface DialogFrameProps {
  title: string;
  subtitle?: ReactNode;
  onClose(): void;
  closeLabel?: string;
  // A persistent dialog ignores Escape and the backdrop; only its buttons close it.
  persistent?: boolean;
  // "field": the element marked data-autofocus, else the first field of the body, else the panel.
  initialFocus?: 'field' | 'panel';
  footer?: ReactNode;
  children?: ReactNode;
  size?: 'normal' | 'wide';
  className?: string;
  onPanelKeyDown?(event: KeyboardEvent<HTMLDivElement>): void;
}

export function DialogFrame({
  title,
  subtitle,
  onClose,
  closeLabel = 'Close dialog',
  persistent = false,
  initialFocus = 'field',
  footer,
  children,
  size = 'normal',
  className,
  onPanelKeyDown,
}: DialogFrameProps) {
  const panel = useRef<HTMLDivElement>(null);
  const headingId = useId();
  const cancel = useRef(onClose);
  cancel.current = onClose;
  const entry = useRef<DialogEntry | null>(null);
  const pressedBackdrop = useRef(false);

  useLayoutEffect(() => {
    const element = panel.current;
    if (!element) return undefined;
    const returnTo = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const own: DialogEntry = { persistent, cancel: () => cancel.current() };
    entry.current = own;
    const pop = dialogStack.push(own);
    const field =
      initialFocus === 'field'
        ? element.querySelector<HTMLElement>('[data-autofocus]') ?? element.querySelector<HTMLElement>(`.dialog-body :is(${FIELDS})`)
        : null;
    (field ?? element).focus({ preventScroll: true });
    // Focus that lands outside the newest dialog (a click on the page behind) is taken back.
    const onFocusIn = (event: FocusEvent) => {
      if (dialogStack.top() !== own || !(event.target instanceof Node) || element.contains(event.target)) return;
      element.focus({ preventScroll: true });
    };
    // Focus that fell to the page (its element went away) comes back with the next Tab.
    const onTab = (event: globalThis.KeyboardEvent) => {
      if (event.key !== 'Tab' || dialogStack.top() !== own || element.contains(document.activeElement)) return;
      event.preventDefault();
      const elements = tabbable(element);
      ((event.shiftKey ? elements.at(-1) : elements[0]) ?? element).focus();
    };
    document.addEventListener('focusin', onFocusIn);
    document.addEventListener('keydown', onTab, true);
    return () => {
      document.removeEventListener('focusin', onFocusIn);
      document.removeEventListener('keydown', onTab, true);
      pop();
      const active = document.activeElement;
      const focusLeftWithUs = !active || active === document.body || element.contains(active) || !active.isConnected;
      if (focusLeftWithUs && returnTo?.isConnected) returnTo.focus({ preventScroll: true });
    };
    // The entry is made once per shown dialog; a persistent flag does not change while it is shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const element = panel.current;
    // Keys of a nested dialog reach this handler through the component tree; they are not ours.
    if (!element || !(event.target instanceof Node) || !element.contains(event.target)) return;
    if (event.key === 'Tab' && !event.altKey && !event.ctrlKey && !event.metaKey) {
      const elements = tabbable(element);
      const target = trappedFocusIndex(elements.length, elements.indexOf(document.activeElement as HTMLElement), event.shiftKey);
      if (target !== null) {
        event.preventDefault();
        (target === -1 ? element : elements[target]!).focus();
      }
      return;
    }
    onPanelKeyDown?.(event);
  };

  const onBackdropMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    pressedBackdrop.current = event.target === event.currentTarget;
    // A press on the backdrop must not drop the focus out of the dialog.
    if (pressedBackdrop.current) event.preventDefault();
  };
  const onBackdropClick = (event: MouseEvent<HTMLDivElement>) => {
    const fromBackdrop = pressedBackdrop.current && event.target === event.currentTarget;
    pressedBackdrop.current = false;
    if (!fromBackdrop || event.defaultPrevented || persistent || dialogStack.top() !== entry.current) return;
    onClose();
  };

  return (
    <div className="dialog-backdrop" onMouseDown={onBackdropMouseDown} onClick={onBackdropClick}>
      <div
        ref={panel}
        className={['dialog-panel', className].filter(Boolean).join(' ')}
        data-size={size}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        aria-labelledby={headingId}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <div className="dialog-header">
          <div className="dialog-heading">
            <h2 id={headingId}>{title}</h2>
            {subtitle ? <p className="dialog-subtitle">{subtitle}</p> : null}
          </div>
          {persistent ? null : (
            <button type="button" className="icon-button" aria-label={closeLabel} title={closeLabel} onClick={onClose}>
              <X aria-hidden="true" />
            </button>
          )}
        </div>
        {children ? <div className="dialog-body">{children}</div> : null}
        {footer ? <div className="dialog-footer">{footer}</div> : null}
      </div>
    </div>
  );
}
