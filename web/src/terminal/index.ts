// Terminals: the detached terminal window and, later, the terminal views of a task.
export { DetachedTerminalWindow } from './DetachedTerminalWindow';
