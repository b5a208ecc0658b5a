// The App Settings form: its fields as typed, when it may be saved, and the input of
// update_app_settings built from it.

import type { UpdateAppSettingsInput } from '../client/commands';
import type { AppSettingsSummary } from '../client/records';

export interface AppSettingsFormValues {
  mcpEnabled: boolean;
  theme: string;
  claudePath: string;
  folderOpenApp: string;
  codexPath: string;
  taskTitler: string;
  homeProjectId: number;
  appContextMarkdown: string;
  markdownEditorFontFamily: string;
  markdownEditorFontSize: string;
  markdownEditorMaxImageHeight: string;
  projectAccentBorderWidth: string;
  deepLinkFallback: boolean;
  slowdownProfilerEnabled: boolean;
  terminalTmuxEnabled: boolean;
  externalTerminalOpeners: string;
}

export const THEME_OPTIONS = [
  { value: 'system', label: 'System' },
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
] as const;

export const TITLER_OPTIONS = [
  { value: 'codex-spark', label: 'Codex Spark' },
  { value: 'local-fallback', label: 'Local fallback' },
] as const;

export function appSettingsFormValues(settings: AppSettingsSummary): AppSettingsFormValues {
  return {
    mcpEnabled: settings.mcpEnabled,
    theme: settings.theme,
    claudePath: settings.claudePath,
    folderOpenApp: settings.folderOpenApp,
    codexPath: settings.codexPath,
    taskTitler: settings.taskTitler,
    homeProjectId: settings.homeProjectId,
    appContextMarkdown: settings.appContextMarkdown,
    markdownEditorFontFamily: settings.markdownEditorFontFamily,
    markdownEditorFontSize: settings.markdownEditorFontSize,
    markdownEditorMaxImageHeight: settings.markdownEditorMaxImageHeight,
    // Kept as text: a stored value that is no number must still reach the save as one.
    projectAccentBorderWidth: String(settings.projectAccentBorderWidth),
    deepLinkFallback: settings.deepLinkFallback,
    slowdownProfilerEnabled: settings.slowdownProfilerEnabled,
    terminalTmuxEnabled: settings.terminalTmuxEnabled,
    externalTerminalOpeners: settings.externalTerminalOpeners,
  };
}

// Empty reads as 0 and so lands on 1; text that is no number at all falls back to 4.
export function borderWidth(text: string): number {
  const value = text.trim() === '' ? 0 : Number(text);
  if (!Number.isFinite(value)) return 4;
  return Math.min(12, Math.max(1, Math.round(value)));
}

export function canSaveAppSettings(form: AppSettingsFormValues): boolean {
  return [form.claudePath, form.codexPath, form.externalTerminalOpeners, form.folderOpenApp].every((text) => text.trim() !== '');
}

export function appSettingsInput(form: AppSettingsFormValues): UpdateAppSettingsInput {
  return {
    appContextMarkdown: form.appContextMarkdown.trim(),
    claudePath: form.claudePath.trim(),
    codexPath: form.codexPath.trim(),
    deepLinkFallback: form.deepLinkFallback,
    externalTerminalOpeners: form.externalTerminalOpeners.trim(),
    folderOpenApp: form.folderOpenApp.trim(),
    homeProjectId: form.homeProjectId,
    markdownEditorFontFamily: form.markdownEditorFontFamily.trim(),
    markdownEditorFontSize: form.markdownEditorFontSize.trim(),
    markdownEditorMaxImageHeight: form.markdownEditorMaxImageHeight.trim(),
    mcpEnabled: form.mcpEnabled,
    projectAccentBorderWidth: borderWidth(form.projectAccentBorderWidth),
    slowdownProfilerEnabled: form.slowdownProfilerEnabled,
    taskTitler: form.taskTitler,
    terminalTmuxEnabled: form.terminalTmuxEnabled,
    theme: form.theme,
  };
}

export const mcpEndpoint = (port: number) => `http://127.0.0.1:${port}/mcp`;

// The token is never drawn; its length is hinted, capped so a long token keeps the row short.
export const maskedToken = (token: string) => (token === '' ? '' : '•'.repeat(Math.min(token.length, 24)));
