// The editor's toolbar: table of contents, rich or raw, export, the formatting buttons, and the save
// status or, after a conflict, Overwrite and Reload.

import { UnsavedMark } from '../shared/UnsavedMark';
import type { SaveStatus } from './saveController';

export interface EditorToolbarProps {
  ariaLabel: string;
  tocHidden: boolean;
  rich: boolean;
  status: SaveStatus;
  statusLabels: { clean: string; dirty: string };
  // The backend's text while the newest save failed.
  unsavedError: string | null;
  onRetry(): void;
  onToggleToc(): void;
  onMode(mode: 'rich' | 'raw'): void;
  onExport(): void;
  // A formatting command on the rich document.
  onFormat(command: 'bold' | 'heading' | 'bullets' | 'tasks' | 'code'): void;
  onLink(): void;
  onOverwrite(): void;
  onReload(): void;
}

const FORMATS: ReadonlyArray<{ command: Parameters<EditorToolbarProps['onFormat']>[0]; label: string; text: React.ReactNode }> = [
  { command: 'bold', label: 'Bold', text: <strong>B</strong> },
  { command: 'heading', label: 'Heading 1', text: 'H1' },
  { command: 'bullets', label: 'Bullet list', text: '≡' },
  { command: 'tasks', label: 'Task list', text: '☑' },
  { command: 'code', label: 'Code block', text: '<>' },
];

export function EditorToolbar(props: EditorToolbarProps) {
  const { rich, status } = props;
  return (
    <div className="markdown-toolbar" role="toolbar" aria-label={`${props.ariaLabel} toolbar`}>
      <button type="button" className="tool-button" aria-label="Toggle table of contents" aria-pressed={!props.tocHidden} onClick={props.onToggleToc}>
        TOC
      </button>
      <div className="mode-toggle" role="group" aria-label="Editor mode">
        <button type="button" className="tool-button" aria-pressed={rich} onClick={() => props.onMode('rich')}>
          Rich
        </button>
        <button type="button" className="tool-button" aria-pressed={!rich} onClick={() => props.onMode('raw')}>
          Raw
        </button>
      </div>
      <button type="button" className="tool-button" onClick={props.onExport}>
        Export
      </button>
      <span className="toolbar-divider" aria-hidden="true" />
      {FORMATS.map((format) => (
        <button key={format.command} type="button" className="tool-button" aria-label={format.label} disabled={!rich} onClick={() => props.onFormat(format.command)}>
          {format.text}
        </button>
      ))}
      <button type="button" className="tool-button" aria-label="Link" disabled={!rich} onClick={props.onLink}>
        Link
      </button>
      <span className="toolbar-spacer" />
      {status.conflict ? (
        <span className="conflict-actions">
          <button type="button" className="tool-button danger" onClick={props.onOverwrite}>
            Overwrite
          </button>
          <button type="button" className="tool-button" onClick={props.onReload}>
            Reload
          </button>
        </span>
      ) : props.unsavedError !== null && !status.dirty ? (
        <UnsavedMark error={props.unsavedError} onRetry={props.onRetry} />
      ) : (
        <span className="save-status" role="status" data-dirty={status.dirty}>
          {status.dirty ? props.statusLabels.dirty : props.statusLabels.clean}
        </span>
      )}
    </div>
  );
}
