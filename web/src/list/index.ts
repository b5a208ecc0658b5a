// The task list: the panel beside the detail, its rows, selection, menus and drag and drop.
export { TaskListPanel, type TaskListProps } from './TaskListPanel';
export { followingTodo, listedGroups, treeOrder, type ListedGroup, type ListedTodo } from './listing';
