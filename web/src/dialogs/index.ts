// Dialogs: the shared frame and the dialogs the application view opens from its state.
export { AppDialogs, doneWarningText } from './AppDialogs';
export { DialogFrame } from './DialogFrame';
