// The task list: the panel beside the detail, its rows, selection, menus and drag and drop.
export { TaskListPanel, type TaskListPanelProps } from './TaskListPanel';
export { TaskList, type TaskListProps } from './TaskList';
export { buildTaskTree, flatRow, type DisplayRow, type FlatRow } from './tree';
export { useListPipeline, type ListView } from './useListPipeline';
