// The detail side: the selected task, the focused project and the empty detail. The application
// view loads DetailPanes lazily, so import it directly rather than through this file.
export { EmptyDetail } from './EmptyDetail';
export type { TaskDetailProps } from './DetailPanes';
