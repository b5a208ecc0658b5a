// Settings and view flags changed optimistically: panel and table-of-contents visibility, widths
// and the theme.

import type * as commands from '../../client/commands';
import type { AppSettingsSummary, AppSnapshot } from '../../client/records';
import { queryKeys } from '../queryKeys';
import * as t from '../snapshotTransforms';
import type { DataContext, FailingOperation, SaveResult } from './context';

// Snapshot keys a settings change can set optimistically, and the command that stores each.
export type OptimisticSettingKey =
  | 'taskListWidth'
  | 'taskDetailDescriptionWidth'
  | 'taskDetailsRailHidden'
  | 'markdownDescriptionTocWidth'
  | 'markdownArtifactTocWidth'
  | 'theme';

export function appSettingsForm(settings: AppSettingsSummary): commands.UpdateAppSettingsInput {
  return {
    appContextMarkdown: settings.appContextMarkdown,
    claudePath: settings.claudePath,
    codexPath: settings.codexPath,
    deepLinkFallback: settings.deepLinkFallback,
    externalTerminalOpeners: settings.externalTerminalOpeners,
    folderOpenApp: settings.folderOpenApp,
    homeProjectId: settings.homeProjectId,
    markdownEditorFontFamily: settings.markdownEditorFontFamily,
    markdownEditorFontSize: settings.markdownEditorFontSize,
    markdownEditorMaxImageHeight: settings.markdownEditorMaxImageHeight,
    mcpEnabled: settings.mcpEnabled,
    projectAccentBorderWidth: settings.projectAccentBorderWidth,
    slowdownProfilerEnabled: settings.slowdownProfilerEnabled,
    taskTitler: settings.taskTitler,
    terminalTmuxEnabled: settings.terminalTmuxEnabled,
    theme: settings.theme,
  };
}

export function createSettingsOperations(dc: DataContext) {
  const { ctx, queryClient, displayedSnapshot, currentSettings, applySnapshot, failed, save, mutations, todoOf } = dc;
  // ---- Panels, table of contents, settings ------------------------------------------------------

  function optimisticSnapshotChange(
    operation: FailingOperation,
    optimistic: AppSnapshot,
    send: () => Promise<unknown>,
  ): Promise<SaveResult> {
    const previous = displayedSnapshot();
    applySnapshot(optimistic);
    return save(operation, send, () => applySnapshot(previous));
  }

  function setPanelVisibility(todoId: number, flags: { descriptionPanelHidden: boolean; executionPanelHidden: boolean }) {
    return optimisticSnapshotChange('setPanelVisibility', t.withPanelVisibility(displayedSnapshot(), todoId, flags), () =>
      mutations.setTodoPanelVisibilityMutation({ todoId, ...flags }),
    );
  }

  function setTocVisibility(todoId: number, target: 'description' | 'artifact', hidden: boolean) {
    const todo = todoOf(todoId);
    const flags = {
      descriptionTocHidden: target === 'description' ? hidden : todo?.descriptionTocHidden ?? true,
      artifactTocHidden: target === 'artifact' ? hidden : todo?.artifactTocHidden ?? true,
    };
    return optimisticSnapshotChange('setTocVisibility', t.withTocVisibility(displayedSnapshot(), todoId, flags), () =>
      mutations.setTodoTocVisibilityMutation({ todoId, ...flags }),
    );
  }

  const settingSenders: { [K in OptimisticSettingKey]: (value: AppSettingsSummary[K], next: AppSettingsSummary) => Promise<unknown> } = {
    taskListWidth: (width) => mutations.setTaskListWidthMutation({ width }),
    taskDetailDescriptionWidth: (width) => mutations.setTaskDetailDescriptionWidthMutation({ width }),
    taskDetailsRailHidden: (hidden) => mutations.setTaskDetailsRailHiddenMutation({ hidden }),
    markdownDescriptionTocWidth: (width) => mutations.setMarkdownTocWidthMutation({ target: 'description', width }),
    markdownArtifactTocWidth: (width) => mutations.setMarkdownTocWidthMutation({ target: 'artifact', width }),
    theme: (_theme, next) => mutations.updateAppSettingsMutation(appSettingsForm(next)),
  };

  function setSettingOptimistic<K extends OptimisticSettingKey>(key: K, value: AppSettingsSummary[K]): Promise<SaveResult> {
    const previous = currentSettings();
    const next = { ...previous, [key]: value };
    queryClient.setQueryData(queryKeys.appSettings(), next);
    return save(key === 'theme' ? 'saveTheme' : 'saveLayout', () => settingSenders[key](value, next), () =>
      queryClient.setQueryData(queryKeys.appSettings(), previous),
    );
  }

  // The theme shows at once; the answer replaces the settings, and a refusal puts the previous
  // ones back.
  function saveAppSettings(input: commands.UpdateAppSettingsInput): Promise<SaveResult> {
    const previous = currentSettings();
    queryClient.setQueryData(queryKeys.appSettings(), { ...previous, theme: input.theme });
    return save('saveAppSettings', () => mutations.updateAppSettingsMutation(input), () =>
      queryClient.setQueryData(queryKeys.appSettings(), previous),
    );
  }

  // The new token, or null when none was made.
  async function regenerateMcpToken(): Promise<string | null> {
    try {
      return (await mutations.regenerateMcpTokenMutation()).mcpToken;
    } catch (failure) {
      failed('regenerateMcpToken', failure);
      return null;
    }
  }

  // A "system" preference is replaced by an explicit one.
  const toggleTheme = () => setSettingOptimistic('theme', ctx.resolvedTheme() === 'dark' ? 'light' : 'dark');

  return { setPanelVisibility, setTocVisibility, setSettingOptimistic, toggleTheme, saveAppSettings, regenerateMcpToken };
}
