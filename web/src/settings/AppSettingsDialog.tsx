// The App Settings dialog: the application settings record, the MCP token and the browser-local
// switch of the single-terminal Done warning.

import { useState, type FormEvent } from 'react';
import type { AppSettingsSummary, ProjectSummary } from '../client/records';
import type { AppData } from '../data/appOperations';
import { DONE_TERMINAL_WARNING_DISMISSED_KEY, type AppStore } from '../data/appState';
import { DialogFrame } from '../shared/DialogFrame';
import { SegmentedControl, Select } from '../shared/formControls';
import { removeStored, writeStored } from '../shared/storage';
import {
  appSettingsFormValues,
  appSettingsInput,
  canSaveAppSettings,
  maskedToken,
  mcpEndpoint,
  THEME_OPTIONS,
  TITLER_OPTIONS,
  type AppSettingsFormValues,
} from './appSettingsForm';

type TextKey = {
  [K in keyof AppSettingsFormValues]: AppSettingsFormValues[K] extends string ? K : never;
}[keyof AppSettingsFormValues];
type FlagKey = {
  [K in keyof AppSettingsFormValues]: AppSettingsFormValues[K] extends boolean ? K : never;
}[keyof AppSettingsFormValues];

export function AppSettingsDialog({
  store,
  data,
  settings,
  projects,
  doneWarningEnabled,
  copyText,
}: {
  store: AppStore;
  data: AppData;
  settings: AppSettingsSummary;
  projects: readonly ProjectSummary[];
  doneWarningEnabled: boolean;
  copyText(text: string): Promise<void>;
}) {
  const [form, setForm] = useState(() => appSettingsFormValues(settings));
  const [token, setToken] = useState(settings.mcpToken);
  const close = () => store.set({ appSettingsOpen: false });
  const set = <K extends keyof AppSettingsFormValues>(key: K, value: AppSettingsFormValues[K]) => setForm((current) => ({ ...current, [key]: value }));
  const text = (key: TextKey, label: string, extra: { mono?: boolean } = {}) => (
    <label className="field-block">
      <span>{label}</span>
      <input type="text" aria-label={label} className={extra.mono ? 'mono' : undefined} value={form[key]} onChange={(event) => set(key, event.target.value)} />
    </label>
  );
  const flag = (key: FlagKey, label: string) => (
    <label className="check-row">
      <input type="checkbox" checked={form[key]} onChange={(event) => set(key, event.target.checked)} />
      {label}
    </label>
  );
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!canSaveAppSettings(form)) return;
    close();
    void data.saveAppSettings(appSettingsInput(form));
  };
  const regenerate = () => void data.regenerateMcpToken().then((fresh) => fresh !== null && setToken(fresh));
  const setDoneWarning = (enabled: boolean) => {
    if (enabled) removeStored(DONE_TERMINAL_WARNING_DISMISSED_KEY);
    else writeStored(DONE_TERMINAL_WARNING_DISMISSED_KEY, 'true');
    store.set({ doneTerminalWarningEnabled: enabled });
  };

  return (
    <DialogFrame
      title="App Settings"
      subtitle={
        <>
          MCP status: {form.mcpEnabled ? 'Running' : 'Stopped'} · <span className="mono">{mcpEndpoint(settings.mcpPort)}</span>
        </>
      }
      closeLabel="Close app settings"
      onClose={close}
      size="wide"
      footer={
        <>
          <button type="button" className="secondary-button" onClick={close}>
            Cancel
          </button>
          <button type="submit" form="app-settings-form" className="primary-button" disabled={!canSaveAppSettings(form)}>
            Save Settings
          </button>
        </>
      }
    >
      <form noValidate id="app-settings-form" className="dialog-form settings-form" onSubmit={submit}>
        {flag('mcpEnabled', 'Enable MCP server')}
        <div className="token-row">
          <span className="token-mask mono" aria-label="MCP token">
            {maskedToken(token)}
          </span>
          <button type="button" className="secondary-button" aria-label="Copy MCP token" onClick={() => void copyText(token).catch(() => undefined)}>
            Copy
          </button>
          <button type="button" className="secondary-button" onClick={regenerate}>
            Regenerate
          </button>
        </div>
        <div className="field-block">
          <span>Theme</span>
          <SegmentedControl label="Theme" value={form.theme} options={THEME_OPTIONS} onChange={(theme) => set('theme', theme)} />
        </div>
        {text('claudePath', 'Claude path', { mono: true })}
        {text('folderOpenApp', 'Folder open app')}
        {text('codexPath', 'Codex path', { mono: true })}
        <div className="field-block">
          <span>Task titler</span>
          <SegmentedControl label="Task titler" value={form.taskTitler} options={TITLER_OPTIONS} onChange={(titler) => set('taskTitler', titler)} />
        </div>
        <label className="field-block">
          <span>Home project</span>
          <Select
            label="Home project"
            value={form.homeProjectId}
            options={[{ value: 0, label: 'All Projects' }, ...projects.map((project) => ({ value: project.id, label: project.name }))]}
            onChange={(id) => set('homeProjectId', id)}
          />
        </label>
        <label className="field-block">
          <span>App-wide context</span>
          <textarea aria-label="App-wide context" rows={5} value={form.appContextMarkdown} onChange={(event) => set('appContextMarkdown', event.target.value)} />
        </label>
        {text('markdownEditorFontFamily', 'Markdown editor font')}
        {text('markdownEditorFontSize', 'Markdown editor font size')}
        {text('markdownEditorMaxImageHeight', 'Markdown editor max image height')}
        <label className="field-block">
          <span>Project border width</span>
          <input
            type="number"
            aria-label="Project border width"
            min={1}
            max={12}
            value={form.projectAccentBorderWidth}
            onChange={(event) => set('projectAccentBorderWidth', event.target.value)}
          />
        </label>
        {flag('deepLinkFallback', 'Show deep-link fallbacks')}
        {flag('slowdownProfilerEnabled', 'Enable slowdown profiler')}
        {flag('terminalTmuxEnabled', 'Enable tmux external terminals')}
        <label className="field-block">
          <span>External terminal openers</span>
          <textarea
            aria-label="External terminal openers"
            className="mono"
            rows={3}
            value={form.externalTerminalOpeners}
            onChange={(event) => set('externalTerminalOpeners', event.target.value)}
          />
        </label>
        <label className="check-row">
          <input type="checkbox" checked={doneWarningEnabled} onChange={(event) => setDoneWarning(event.target.checked)} />
          Show single-terminal Done warning
        </label>
      </form>
    </DialogFrame>
  );
}
