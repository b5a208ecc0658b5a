// The Markdown editor used by task descriptions, artifacts, journals and project notes. It is heavy;
// load MarkdownEditor lazily (import('./MarkdownEditor')) rather than through this file.
export type { AttachmentTarget, EditorMode, MarkdownEditorProps } from './MarkdownEditor';
