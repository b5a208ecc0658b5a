// Ctrl+Home and Ctrl+End go to the document's start and end (with Shift, extend the selection).
// Blocks far from the view are laid out lazily, and the browser's own movement then stops at the
// start of the last block instead of its end, so the editor moves the selection itself.

import { Extension } from '@tiptap/core';
import { Selection, TextSelection } from '@tiptap/pm/state';

export const DocumentEnds = Extension.create({
  name: 'documentEnds',
  addKeyboardShortcuts() {
    const go = (end: boolean, extend: boolean) => () => {
      const { state, view } = this.editor;
      const target = end ? Selection.atEnd(state.doc) : Selection.atStart(state.doc);
      const selection = extend ? TextSelection.between(state.selection.$anchor, target.$head) : target;
      view.dispatch(state.tr.setSelection(selection).scrollIntoView());
      return true;
    };
    return {
      'Mod-End': go(true, false),
      'Mod-Home': go(false, false),
      'Shift-Mod-End': go(true, true),
      'Shift-Mod-Home': go(false, true),
    };
  },
});
