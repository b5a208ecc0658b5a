// Terminal tabs of tasks: starting, renaming, opening outside and closing them.

import * as commands from '../../client/commands';
import type { ExecutionTerminalSummary, TodoSummary } from '../../client/records';
import * as t from '../snapshotTransforms';
import { EXECUTION_START_CANCELED, NO_TASK_SELECTED, unique, type DataContext } from './context';

// Unfinished dependencies block nothing, but an agent session is only started after asking.
export function unfinishedDependencyQuestion(todo: TodoSummary): string | null {
  const open = todo.dependencies.filter((dep) => dep.state !== 'Done' && dep.state !== 'Archived');
  if (open.length === 0) return null;
  return [
    'This task has unfinished dependencies:',
    '',
    ...open.map((dep) => `${dep.displayId} ${dep.title}`),
    '',
    'Start the AI session anyway?',
  ].join('\n');
}

export function createTerminalOperations(dc: DataContext) {
  const { ctx, transport, displayedSnapshot, applySnapshot, mutations } = dc;
  async function closeTerminalTabs(ptyIds: readonly number[]): Promise<void> {
    const ids = unique(ptyIds);
    if (ids.length === 0) return;
    const remembered = displayedSnapshot();
    applySnapshot(ids.reduce((snapshot, id) => t.withoutExecutionTerminal(snapshot, id), remembered));
    try {
      await Promise.all(ids.map((ptyId) => mutations.closeExecutionTerminalMutation({ ptyId })));
    } catch (failure) {
      applySnapshot(remembered);
      throw failure;
    }
  }

  // ---- Terminals of the selected task -----------------------------------------------------------

  async function startExecutionTerminalForSelectedTask(
    kind: string,
    options: { resumeSessionId?: string } = {},
  ): Promise<ExecutionTerminalSummary> {
    const { selectedTodo, selectedTodoProject } = ctx.selection();
    if (!selectedTodo || !selectedTodoProject) throw new Error(NO_TASK_SELECTED);
    if (kind !== 'terminal') {
      const question = unfinishedDependencyQuestion(selectedTodo);
      if (question !== null && !ctx.confirm(question)) throw new Error(EXECUTION_START_CANCELED);
    }
    const input: commands.StartExecutionTerminalInput =
      kind === 'terminal'
        ? { kind, todoId: selectedTodo.id }
        : options.resumeSessionId
          ? { kind, resumeSessionId: options.resumeSessionId, todoId: selectedTodo.id }
          : { kind, prompt: ctx.agentPrompt(selectedTodo, selectedTodoProject), todoId: selectedTodo.id };
    const terminal = await commands.startExecutionTerminal(input, transport);
    applySnapshot(t.withExecutionTerminal(displayedSnapshot(), terminal));
    return terminal;
  }

  async function renameExecutionTerminalForSelectedTask(ptyId: number, label: string): Promise<void> {
    applySnapshot(await commands.renameExecutionTerminal({ label, ptyId }, transport));
  }

  const openExternalTerminalForPty = (ptyId: number) => commands.openExternalTerminal({ ptyId }, transport);
  const closeExecutionTerminalForSelectedTask = (ptyId: number) => closeTerminalTabs([ptyId]);

  return {
    closeTerminalTabs,
    closeExecutionTerminalForSelectedTask,
    startExecutionTerminalForSelectedTask,
    renameExecutionTerminalForSelectedTask,
    openExternalTerminalForPty,
  };
}

export type TerminalOperations = ReturnType<typeof createTerminalOperations>;
