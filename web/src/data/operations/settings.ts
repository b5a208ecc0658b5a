// Settings and view flags changed optimistically: panel and table-of-contents visibility, widths
// and the theme.

import type * as commands from '../../client/commands';
import type { AppSettingsSummary, AppSnapshot } from '../../client/records';
import { queryKeys } from '../queryKeys';
import * as t from '../snapshotTransforms';
import type { DataContext } from './context';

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
  const {
    ctx,
    queryClient,
    preview,
    displayedSnapshot,
    currentSettings,
    applySnapshot,
    mutations,
    todoOf,
  } = dc;
  // ---- Panels, table of contents, settings ------------------------------------------------------

  async function optimisticSnapshotChange(optimistic: AppSnapshot, send: () => Promise<unknown>): Promise<void> {
    const previous = displayedSnapshot();
    applySnapshot(optimistic);
    try {
      await send();
    } catch {
      if (!preview) applySnapshot(previous);
    }
  }

  function setPanelVisibility(todoId: number, flags: { descriptionPanelHidden: boolean; executionPanelHidden: boolean }) {
    return optimisticSnapshotChange(t.withPanelVisibility(displayedSnapshot(), todoId, flags), () =>
      mutations.setTodoPanelVisibilityMutation({ todoId, ...flags }),
    );
  }

  function setTocVisibility(todoId: number, target: 'description' | 'artifact', hidden: boolean) {
    const todo = todoOf(todoId);
    const flags = {
      descriptionTocHidden: target === 'description' ? hidden : todo?.descriptionTocHidden ?? true,
      artifactTocHidden: target === 'artifact' ? hidden : todo?.artifactTocHidden ?? true,
    };
    return optimisticSnapshotChange(t.withTocVisibility(displayedSnapshot(), todoId, flags), () =>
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

  async function setSettingOptimistic<K extends OptimisticSettingKey>(key: K, value: AppSettingsSummary[K]): Promise<void> {
    const previous = currentSettings();
    const next = { ...previous, [key]: value };
    queryClient.setQueryData(queryKeys.appSettings(), next);
    try {
      await settingSenders[key](value, next);
    } catch {
      if (!preview) queryClient.setQueryData(queryKeys.appSettings(), previous);
    }
  }

  // The theme shows at once (the preview shows every field at once); the answer replaces the
  // settings, and a refusal inside the shell puts the previous ones back.
  async function saveAppSettings(input: commands.UpdateAppSettingsInput): Promise<void> {
    const previous = currentSettings();
    queryClient.setQueryData(queryKeys.appSettings(), preview ? { ...previous, ...input } : { ...previous, theme: input.theme });
    try {
      await mutations.updateAppSettingsMutation(input);
    } catch {
      if (!preview) queryClient.setQueryData(queryKeys.appSettings(), previous);
    }
  }

  // A "system" preference is replaced by an explicit one.
  const toggleTheme = () => setSettingOptimistic('theme', ctx.resolvedTheme() === 'dark' ? 'light' : 'dark');

  return { setPanelVisibility, setTocVisibility, setSettingOptimistic, toggleTheme, saveAppSettings };
}
