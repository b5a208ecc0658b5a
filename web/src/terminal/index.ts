// Terminals: the detached terminal window, the execution panel of a task, the terminal client and
// the agent prompt. The emulator itself loads only when a terminal is shown.
export { agentPromptFor, buildAgentPrompt } from './agentPrompt';
export { TaskExecutionPanel } from './TaskExecutionPanel';
export { usePrefetchTerminalOutput } from './usePrefetchTerminalOutput';
