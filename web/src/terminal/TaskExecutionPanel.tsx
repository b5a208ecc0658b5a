// The execution panel of one task, bound to the application view's operations and the cached
// snapshot and settings.

import type { ReactNode } from 'react';
import type { AppSnapshot, TodoSummary } from '../client/records';
import type { AppData } from '../data/appOperations';
import { useAppState } from '../data/appState';
import { useSettingsQuery } from '../data/queries';
import type { RemoteGate } from '../data/useRemoteGate';
import { usePage } from '../app/pageContext';
import { useResolvedTheme } from '../app/theme';
import type { ToolbarItem } from '../shared/OverflowToolbar';
import { ExecutionPanel } from './ExecutionPanel';
import { terminalTabKey } from './panelState';

export function TaskExecutionPanel({
  todo,
  snapshot,
  data,
  gate,
  artifactsPane,
  toolbarItems,
  onArtifactsContextMenu,
}: {
  todo: TodoSummary;
  snapshot: AppSnapshot;
  data: AppData;
  gate: RemoteGate;
  artifactsPane?: ReactNode;
  toolbarItems?: readonly ToolbarItem[];
  onArtifactsContextMenu?: (event: React.MouseEvent) => void;
}) {
  const settings = useSettingsQuery();
  const theme = useResolvedTheme(settings.theme);
  const { store } = usePage();
  const request = useAppState(store, (state) => state.terminalTabRequest);
  // The prompt options edit the task's own project.
  const ownProject = snapshot.projects.find((project) => project.id === todo.projectId) ?? null;
  return (
    <ExecutionPanel
      todoId={todo.id}
      executionTerminals={snapshot.executionTerminals}
      canStart={ownProject !== null}
      startUnavailable={gate('start_execution_terminal')}
      requestedTab={request && request.todoId === todo.id ? { key: terminalTabKey(request), nonce: request.nonce } : null}
      attachmentTarget={ownProject ? { projectId: ownProject.id, todoId: todo.id } : null}
      theme={theme}
      terminalTmuxEnabled={settings.terminalTmuxEnabled}
      codexSessionId={todo.codexSessionId}
      claudeSessionId={todo.claudeSessionId}
      ompSessionId={todo.ompSessionId}
      promptSettings={
        ownProject
          ? { aiTaskDescriptionMode: ownProject.aiTaskDescriptionMode, aiDefaultIncludeProjectNotes: ownProject.aiDefaultIncludeProjectNotes }
          : null
      }
      onStartExecutionTerminal={(kind, options) => data.startExecutionTerminalForSelectedTask(kind, options)}
      onCloseExecutionTerminal={(ptyId) => data.closeExecutionTerminalForSelectedTask(ptyId)}
      onRenameExecutionTerminal={(ptyId, label) => data.renameExecutionTerminalForSelectedTask(ptyId, label)}
      onOpenExternalTerminal={(ptyId) => data.openExternalTerminalForPty(ptyId)}
      onCopyPrompt={() => data.review.copyAgentPrompt(todo.id)}
      onPromptSettingsChange={(prompt) => {
        if (ownProject) void data.edits.updateProjectPromptSettings({ projectId: ownProject.id, ...prompt });
      }}
      artifactsPane={artifactsPane}
      {...(toolbarItems ? { toolbarItems } : {})}
      {...(onArtifactsContextMenu ? { onArtifactsContextMenu } : {})}
    />
  );
}
