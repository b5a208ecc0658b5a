// What an editor's place shows while its code and document load: the editor's own outline, a
// toolbar row and a few text lines, so the pane does not flash an empty box.
export function EditorSkeleton() {
  return (
    <div className="editor-loading" role="status" aria-label="Loading editor">
      <div className="editor-loading-toolbar" aria-hidden="true">
        {[34, 64, 48, 14, 18, 22, 18].map((width, index) => (
          <span key={index} style={{ width }} />
        ))}
      </div>
      <div className="editor-loading-lines" aria-hidden="true">
        {[78, 92, 64, 85, 40].map((width, index) => (
          <span key={index} style={{ width: `${width}%` }} />
        ))}
      </div>
    </div>
  );
}
