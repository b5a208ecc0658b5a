// The Markdown editor used by task descriptions, artifacts, journals and project notes. It is heavy;
// load MarkdownEditor lazily (import('./MarkdownEditor')) rather than through this file.
// MarkdownField is that lazy form, for dialogs and the focused project view.
export type { AttachmentTarget, EditorMode, MarkdownEditorProps } from './MarkdownEditor';
export { MarkdownField } from './MarkdownField';
export { EditorSkeleton } from './EditorSkeleton';
