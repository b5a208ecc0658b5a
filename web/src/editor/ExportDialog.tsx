// The export dialog: PDF into the downloads folder.

import { DialogFrame } from '../shared/DialogFrame';

export function ExportDialog({ folder, onCancel, onExport }: { folder: string; onCancel(): void; onExport(): void }) {
  return (
    <DialogFrame
      title="Export Markdown"
      onClose={onCancel}
      footer={
        <>
          <button type="button" className="secondary-button" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="primary-button" onClick={onExport}>
            Export PDF
          </button>
        </>
      }
    >
      <p>Choose an export format.</p>
      <fieldset className="export-formats">
        <label>
          <input type="radio" name="export-format" checked readOnly /> PDF
        </label>
      </fieldset>
      <div className="field-static">
        <span>Location</span>
        <strong>{folder}</strong>
      </div>
    </DialogFrame>
  );
}
