// Dialogs: the shared frame with its window-wide stack, the small form controls, and the dialogs the
// application view opens from its state (each loaded on demand by AppDialogs).
export { AppDialogs, type AppDialogsProps } from './AppDialogs';
export { DialogFrame, type DialogFrameProps } from './DialogFrame';
export { dialogIsOpen } from './dialogStack';
export { Combobox, SegmentedControl, Select } from './formControls';
export { doneWarningText } from './projectActions';
export { remoteSessionHooks } from './remoteSession';
