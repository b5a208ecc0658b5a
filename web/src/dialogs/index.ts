// Dialogs: the dialogs the application view opens from its state (each loaded on demand by
// AppDialogs). Their frame, its window-wide stack and the small form controls live in shared/.
export { AppDialogs, type AppDialogsProps } from './AppDialogs';
export { doneWarningText } from './projectActions';
export { remoteSessionHooks } from './remoteSession';
