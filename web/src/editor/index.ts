// The Markdown editor used by task descriptions, artifacts, journals and project notes.
export {};
