// The mark an editor shows while its newest save failed, with the backend's text on hover and the
// Retry that sends the text again.

import './unsavedMark.css';

export function UnsavedMark({ error, onRetry, className = '' }: { error: string; onRetry(): void; className?: string }) {
  return (
    <span className="unsaved-mark">
      <span className="unsaved-mark-text" role="status" title={error}>
        Not saved
      </span>
      <button type="button" className={`unsaved-retry ${className}`.trim()} title={error} onClick={onRetry}>
        Retry
      </button>
    </span>
  );
}
