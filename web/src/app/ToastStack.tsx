import { dismissToast, useAppState } from '../data/appState';
import { usePage } from './pageContext';
import { toastKind } from '../data/toasts';

export function ToastStack() {
  const { store } = usePage();
  const toasts = useAppState(store, (state) => state.toasts);
  return (
    <div className="toast-stack" role="status" aria-live="polite">
      {toasts.map((toast) => (
        <div key={toast.id} className="toast" data-kind={toastKind(toast)}>
          <div className="toast-text">
            <strong>{toast.title}</strong>
            {toast.body ? <p>{toast.body}</p> : null}
            {toast.action ? (
              <button
                type="button"
                className="secondary-button toast-action"
                onClick={() => {
                  dismissToast(store, toast.id);
                  toast.action?.run();
                }}
              >
                {toast.action.label}
              </button>
            ) : null}
          </div>
          <button type="button" className="toast-dismiss" aria-label={`Dismiss ${toast.title}`} onClick={() => dismissToast(store, toast.id)}>
            x
          </button>
        </div>
      ))}
    </div>
  );
}
