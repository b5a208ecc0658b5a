import { QueryObserver, type QueryClient } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAppStore, type AppStore } from './appState';
import type { RouteQuery } from './route';
import { deriveSelection } from './selection';
import type { AppSettingsSummary, AppSnapshot, ExecutionTerminalSummary, ProjectActionSummary } from '../client/records';
import type { CommandArgs, CommandTransport } from '../client/transport';
import { previewSettings, previewSnapshot } from '../client/sampleWorkspace';
import { createAppData, EXECUTION_START_CANCELED, FAILURE_TITLES, type SaveResult } from './appOperations';
import { createPreviewTransport } from './previewTransport';
import { createAppQueryClient } from './queryClient';
import { queryKeys } from './queryKeys';

interface Sent {
  command: string;
  input: Record<string, unknown> | undefined;
}

// Answers commands from a table; a command without an entry goes to `rest`, or fails with its own
// name when there is none.
function fakeTransport(
  answers: Record<string, (input: Record<string, unknown> | undefined) => unknown> = {},
  rest?: CommandTransport,
) {
  const sent: Sent[] = [];
  const transport: CommandTransport = {
    invoke: async (command: string, args?: CommandArgs) => {
      const input = args?.['input'] as Record<string, unknown> | undefined;
      sent.push({ command, input });
      const answer = answers[command];
      if (answer) return answer(input);
      if (rest) return rest.invoke(command, args);
      throw new Error(`${command} refused`);
    },
  };
  return { transport, sent, commands: () => sent.map((s) => s.command) };
}

function tab(todoId: number, ptyId: number): ExecutionTerminalSummary {
  return { todoId, ptyId, label: `Terminal ${ptyId}`, kind: 'terminal', state: 'running', exitCode: null };
}

interface Harness {
  data: ReturnType<typeof createAppData>;
  store: AppStore;
  client: QueryClient;
  sent: Sent[];
  commands: () => string[];
  url: { query: RouteQuery };
  snapshot: () => AppSnapshot;
  stateOf: (todoId: number) => string | undefined;
}

function harness(options: {
  // The browser preview: commands without an answer of the test's go to the preview's own transport.
  preview?: boolean;
  snapshot?: AppSnapshot;
  answers?: Record<string, (input: Record<string, unknown> | undefined) => unknown>;
  query?: RouteQuery;
  confirm?: (text: string) => boolean;
  following?: number | null;
}): Harness {
  const client = createAppQueryClient();
  const store = createAppStore();
  const initial = options.snapshot ?? previewSnapshot(null);
  client.setQueryData(queryKeys.appSnapshot(), initial);
  client.setQueryData(queryKeys.appSettings(), previewSettings());
  const url = { query: options.query ?? { projectId: 1, todoId: 128 } };
  const fake = fakeTransport(
    options.answers,
    options.preview ? createPreviewTransport({ snapshot: () => initial, settings: previewSettings }) : undefined,
  );
  const data: ReturnType<typeof createAppData> = createAppData({
    queryClient: client,
    store,
    selection: () => deriveSelection(data.displayedSnapshot(), url.query),
    query: () => url.query,
    navigate: (query) => {
      url.query = query;
    },
    followingTodoId: () => options.following ?? null,
    confirm: options.confirm ?? (() => true),
    copyText: async () => {},
    agentPrompt: (todo) => `Work on ${todo.displayId}`,
    openTerminalWindow: async () => undefined,
    showTerminalWindow: async () => undefined,
    resolvedTheme: () => 'dark',
    transport: fake.transport,
  });
  const snapshot = () => data.displayedSnapshot();
  return {
    data,
    store,
    client,
    sent: fake.sent,
    commands: fake.commands,
    url,
    snapshot,
    stateOf: (id) => snapshot().todos.find((todo) => todo.id === id)?.state,
  };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('single state change', () => {
  it('shows the new state at once and keeps the answer on success', async () => {
    const answered = previewSnapshot(null);
    const h = harness({ answers: { update_todo_state: () => answered } });
    const pending = h.data.requestTodoStateChange({ todoId: 131, state: 'Blocked' });
    expect(h.stateOf(131)).toBe('Blocked');
    await pending;
    // The answer's content, with the records it did not change kept from the cache.
    expect(h.snapshot()).toEqual(answered);
    expect(h.sent[0]).toEqual({ command: 'update_todo_state', input: { todoId: 131, state: 'Blocked', actorName: 'You' } });
  });

  it('rolls back inside the shell, reads the snapshot again and shows the error', async () => {
    const h = harness({});
    let reads = 0;
    const observer = new QueryObserver(h.client, {
      queryKey: queryKeys.appSnapshot(),
      queryFn: async () => {
        reads += 1;
        return previewSnapshot(null);
      },
      staleTime: Infinity,
    });
    const stop = observer.subscribe(() => {});
    const pending = h.data.requestTodoStateChange({ todoId: 131, state: 'Blocked' });
    expect(h.stateOf(131)).toBe('Blocked');
    await pending;
    expect(h.stateOf(131)).toBe('Needs Feedback');
    expect(h.store.get().toasts.map(({ kind, title, body }) => ({ kind, title, body }))).toEqual([
      { kind: 'error', title: 'Could not update task state', body: 'update_todo_state refused' },
    ]);
    await vi.advanceTimersByTimeAsync(0);
    expect(reads).toBe(1);
    stop();
  });

  it('the preview answers the change itself and shows nothing', async () => {
    const h = harness({ preview: true });
    await h.data.requestTodoStateChange({ todoId: 131, state: 'Blocked' });
    expect(h.stateOf(131)).toBe('Blocked');
    expect(h.store.get().toasts).toEqual([]);
  });

  it('a rollback keeps unrelated changes read in between', async () => {
    let fail: (error: Error) => void = () => {};
    const h = harness({
      answers: { update_todo_state: () => new Promise((_, reject) => (fail = reject)) },
    });
    const pending = h.data.requestTodoStateChange({ todoId: 131, state: 'Blocked' });
    const reread = previewSnapshot(null);
    reread.todos = reread.todos.map((todo) => (todo.id === 97 ? { ...todo, title: 'Renamed elsewhere' } : { ...todo, state: todo.id === 131 ? 'Blocked' : todo.state }));
    h.client.setQueryData(queryKeys.appSnapshot(), reread);
    fail(new Error('busy'));
    await pending;
    expect(h.stateOf(131)).toBe('Needs Feedback');
    expect(h.snapshot().todos.find((todo) => todo.id === 97)?.title).toBe('Renamed elsewhere');
  });

  it('accepting as done shows the local review message until the answer', async () => {
    const h = harness({ preview: true });
    await h.data.review.acceptDone(131);
    const message = h.snapshot().messages.at(-1);
    expect([h.stateOf(131), message?.body, message?.delivery]).toEqual(['Done', 'Accepted as done.', 'Recorded locally']);
    expect(h.sent[0]?.input).toMatchObject({ todoId: 131, state: 'Done', message: 'Accepted as done.', conversationId: 'local-review' });
  });
});

describe('bulk state change', () => {
  it('de-duplicates, drops unknown tasks and rolls every state back on failure', async () => {
    const h = harness({});
    await h.data.setTodosState([131, 133, 131, 9999], 'Waiting');
    expect(h.sent).toEqual([{ command: 'update_todos_state', input: { todoIds: [131, 133], state: 'Waiting', actorName: 'You' } }]);
    expect([h.stateOf(131), h.stateOf(133)]).toEqual(['Needs Feedback', 'Doing']);
    expect(h.store.get().toasts[0]?.title).toBe('Could not update task state');
  });

  it('sends nothing when no known task is left', async () => {
    const h = harness({});
    await h.data.setTodosState([9999], 'Done');
    expect(h.sent).toEqual([]);
  });
});

describe('the Done check', () => {
  const withTabs = (tabs: ExecutionTerminalSummary[]) => ({ ...previewSnapshot(null), executionTerminals: tabs });
  const okAnswers = {
    update_todo_state: () => previewSnapshot(null),
    update_todos_state: () => previewSnapshot(null),
    close_execution_terminal: () => null,
  };

  it.each([
    { name: 'no tabs: applied at once', tabs: [tab(131, 1)].slice(0, 0), enabled: true, held: false, closed: [] as number[] },
    { name: 'one tab, warning off: applied and the tab closed', tabs: [tab(131, 1)], enabled: false, held: false, closed: [1] },
    { name: 'one tab, warning on: held', tabs: [tab(131, 1)], enabled: true, held: true, closed: [] },
    { name: 'two tabs, warning off: held', tabs: [tab(131, 1), tab(131, 2)], enabled: false, held: true, closed: [] },
  ])('$name', async ({ tabs, enabled, held, closed }) => {
    const h = harness({ snapshot: withTabs(tabs), answers: okAnswers });
    h.store.set({ doneTerminalWarningEnabled: enabled });
    const applied = await h.data.requestTodoStateChange({ todoId: 131, state: 'Done' });
    expect(applied).toBe(!held);
    expect(h.store.get().pendingDoneTerminalWarning !== null).toBe(held);
    expect(h.sent.filter((s) => s.command === 'close_execution_terminal').map((s) => s.input?.['ptyId'])).toEqual(closed);
    expect(h.commands().includes('update_todo_state')).toBe(!held);
  });

  it('shows the tasks as Done while the warning is open, and Cancel puts the old states back', async () => {
    const h = harness({ snapshot: withTabs([tab(131, 1), tab(133, 2)]), answers: okAnswers });
    await h.data.setTodosState([131, 133], 'Done');
    expect([h.stateOf(131), h.stateOf(133)]).toEqual(['Done', 'Done']);
    expect(h.store.get().pendingDoneTerminalWarning?.terminalTabs.map((t) => t.ptyId)).toEqual([1, 2]);
    h.data.doneWarning.cancel();
    expect([h.stateOf(131), h.stateOf(133)]).toEqual(['Needs Feedback', 'Doing']);
    expect(h.sent).toEqual([]);
  });

  it('Continue applies the change, closes the tabs and remembers a dismissed single-tab warning', async () => {
    const h = harness({ snapshot: withTabs([tab(131, 1)]), answers: okAnswers });
    await h.data.requestTodoStateChange({ todoId: 131, state: 'Done' });
    h.data.doneWarning.setNeverShowAgain(true);
    await h.data.doneWarning.confirm();
    expect(h.commands()).toEqual(['update_todo_state', 'close_execution_terminal']);
    expect(h.store.get().doneTerminalWarningEnabled).toBe(false);
    expect(h.store.get().pendingDoneTerminalWarning).toBeNull();
  });

  it('Continue deletes the open worktree with force, since the warning already told of its changes', async () => {
    const snapshot = previewSnapshot(null);
    snapshot.todos = snapshot.todos.map((todo) =>
      todo.id === 131 ? { ...todo, worktreeName: 't-131', worktreePath: '/w/t-131', worktreeMergedAt: null } : todo,
    );
    const h = harness({
      snapshot,
      answers: { ...okAnswers, todo_worktree_status: () => ({ todoId: 131, dirty: true }), delete_todo_worktree: () => previewSnapshot(null) },
    });
    expect(await h.data.requestTodoStateChange({ todoId: 131, state: 'Done' })).toBe(false);
    await h.data.doneWarning.confirm();
    expect(h.sent.filter((s) => s.command === 'delete_todo_worktree').map((s) => s.input)).toEqual([{ todoId: 131, force: true }]);
    expect(h.store.get().toasts).toEqual([]);
  });

  it('Continue rolls back to the states before the warning when the command fails', async () => {
    const h = harness({ snapshot: withTabs([tab(131, 1), tab(131, 2)]), answers: { close_execution_terminal: () => null } });
    await h.data.requestTodoStateChange({ todoId: 131, state: 'Done' });
    await h.data.doneWarning.confirm();
    expect(h.stateOf(131)).toBe('Needs Feedback');
  });
});

describe('closing terminal tabs', () => {
  it('removes the tabs at once and restores the whole snapshot when a close fails', async () => {
    const h = harness({
      snapshot: { ...previewSnapshot(null), executionTerminals: [tab(128, 1), tab(128, 2)] },
      answers: { close_execution_terminal: (input) => (input?.['ptyId'] === 2 ? Promise.reject(new Error('gone')) : null) },
    });
    const pending = h.data.closeTerminalTabs([1, 2, 2]);
    expect(h.snapshot().executionTerminals).toEqual([]);
    await expect(pending).rejects.toThrow('gone');
    expect(h.snapshot().executionTerminals.map((t) => t.ptyId)).toEqual([1, 2]);
    expect(h.sent.map((s) => s.input?.['ptyId'])).toEqual([1, 2]);
  });
});

describe('deleting tasks', () => {
  it('selects the first remaining task at once and restores everything when the command fails', async () => {
    const h = harness({});
    h.data.requestDeleteTodos([128, 128, 4242]);
    expect(h.store.get().deleteTasksDialog).toEqual({ todoIds: [128] });
    const pending = h.data.confirmDeleteTodos();
    expect(h.store.get().deleteTasksDialog).toBeNull();
    expect(h.snapshot().todos.some((todo) => todo.id === 128)).toBe(false);
    const firstRemaining = h.snapshot().todos.find((todo) => todo.projectId === 1)?.id;
    expect(h.url.query).toEqual({ projectId: 1, todoId: firstRemaining });
    await pending;
    expect(h.snapshot().todos.some((todo) => todo.id === 128)).toBe(true);
    expect(h.url.query).toEqual({ projectId: 1, todoId: 128 });
    expect(h.store.get().toasts[0]).toMatchObject({ kind: 'error', title: 'Could not delete tasks', body: 'delete_todos refused' });
  });
});

describe('optimistic settings', () => {
  const answerSettings = (change: Partial<AppSettingsSummary>) => () => ({ ...previewSettings(), ...change, mcpPort: 9999 });
  it.each([
    { name: 'success: the answer replaces the optimistic value', preview: false, ok: true, width: 420, port: 9999, toast: [] as string[] },
    { name: 'failure in the shell: the previous value returns', preview: false, ok: false, width: 300, port: 8787, toast: ['Layout not saved'] },
    { name: 'in the preview: the page answers with the new value', preview: true, ok: false, width: 420, port: 8787, toast: [] },
  ])('$name', async ({ preview, ok, width, port, toast }) => {
    const h = harness({ preview, answers: ok ? { set_task_list_width: answerSettings({ taskListWidth: 420 }) } : {} });
    const pending = h.data.setSettingOptimistic('taskListWidth', 420);
    const settings = () => h.client.getQueryData<AppSettingsSummary>(queryKeys.appSettings());
    expect(settings()?.taskListWidth).toBe(420);
    await pending;
    expect([settings()?.taskListWidth, settings()?.mcpPort]).toEqual([width, port]);
    expect(h.store.get().toasts.map((t) => t.title)).toEqual(toast);
  });

  it('the theme toggle sends the whole settings form with the opposite of the resolved theme', async () => {
    const h = harness({ answers: { update_app_settings: answerSettings({ theme: 'light' }) } });
    await h.data.toggleTheme();
    const input = h.sent[0]?.input ?? {};
    expect(h.sent[0]?.command).toBe('update_app_settings');
    expect(input['theme']).toBe('light');
    expect(Object.keys(input).sort()).toEqual([
      'appContextMarkdown', 'claudePath', 'codexPath', 'deepLinkFallback', 'externalTerminalOpeners', 'folderOpenApp',
      'homeProjectId', 'markdownEditorFontFamily', 'markdownEditorFontSize', 'markdownEditorMaxImageHeight', 'mcpEnabled',
      'projectAccentBorderWidth', 'slowdownProfilerEnabled', 'taskTitler', 'terminalTmuxEnabled', 'theme',
    ]);
  });

  it('panel visibility rolls back when the shell refuses it; the preview keeps it', async () => {
    for (const preview of [false, true]) {
      const h = harness({ preview });
      await h.data.setPanelVisibility(128, { descriptionPanelHidden: true, executionPanelHidden: false });
      expect(h.snapshot().todos.find((todo) => todo.id === 128)?.descriptionPanelHidden).toBe(preview);
    }
  });
});

describe('operations of the application view', () => {
  const argAction: ProjectActionSummary = {
    fileName: 'deploy.sh', path: '/p/deploy.sh', title: 'Deploy', description: '', icon: null, iconConfigured: false,
    runtime: 'shell', arguments: [{ name: 'env', kind: 'text', required: true, label: 'Env', choices: [] }], validationError: null,
  };

  it('an action with declared arguments opens the run dialog and sends nothing', async () => {
    const h = harness({});
    expect(await h.data.runProjectActionFromUi(argAction, undefined, { openInTask: true })).toBeNull();
    expect(h.store.get().pendingAction).toEqual({ action: argAction, options: { openInTask: true } });
    expect(h.sent).toEqual([]);
  });

  it('the open-folder action announces the project\'s folder-open application for five seconds', async () => {
    const h = harness({ query: { projectId: 1 }, snapshot: { ...previewSnapshot(null), selectedTodoId: 0 } });
    await h.data.openProjectFolderFromUi([]).catch(() => null);
    expect(h.store.get().toasts.map((toast) => [toast.title, toast.durationMs])).toEqual([['Opening with cursor...', 5000]]);
    expect(h.sent[0]).toEqual({ command: 'run_project_action', input: { arguments: {}, fileName: 'kestrovan:open-folder', projectId: 1 } });
    await vi.advanceTimersByTimeAsync(5000);
    expect(h.store.get().toasts).toEqual([]);
  });

  it('an agent terminal asks about unfinished dependencies, a plain terminal does not', async () => {
    const snapshot = previewSnapshot(null);
    snapshot.todos = snapshot.todos.map((todo) =>
      todo.id === 128
        ? { ...todo, dependencies: [{ id: 97, displayId: 'T-097', title: 'Migrations', state: 'Done' }, { id: 104, displayId: 'T-104', title: 'Set up auth middleware', state: 'To Do' }] }
        : todo,
    );
    const questions: string[] = [];
    const h = harness({
      snapshot,
      confirm: (text) => {
        questions.push(text);
        return false;
      },
      answers: { start_execution_terminal: (input) => tab(128, Number(input?.['todoId'])) },
    });
    await expect(h.data.startExecutionTerminalForSelectedTask('codex')).rejects.toThrow(EXECUTION_START_CANCELED);
    expect(questions).toEqual([
      'This task has unfinished dependencies:\n\nT-104 Set up auth middleware\n\nStart the AI session anyway?',
    ]);
    await h.data.startExecutionTerminalForSelectedTask('terminal');
    expect(h.sent).toEqual([{ command: 'start_execution_terminal', input: { kind: 'terminal', todoId: 128 } }]);
    expect(questions).toHaveLength(1);
    expect(h.snapshot().executionTerminals.map((t) => t.ptyId)).toEqual([128]);
  });

  it('in the preview a new task appears selected, answered by the page itself', async () => {
    const h = harness({ preview: true });
    h.store.set({ newTaskDialog: { kind: 'task' } });
    await h.data.submitNewTodo({ projectId: 1, title: 'Write release notes' });
    const created = h.snapshot().todos.find((todo) => todo.title === 'Write release notes');
    expect(created?.displayId).toBe('T-134');
    expect(h.url.query).toEqual({ projectId: 1, todoId: created?.id });
    expect(h.store.get().newTaskDialog).toBeNull();
  });

  it('inside the shell a failed new task leaves the dialog open and says why', async () => {
    const h = harness({});
    h.store.set({ newTaskDialog: { kind: 'task' } });
    const cleared: string[] = [];
    const result = await h.data.submitNewTodo({ projectId: 1, title: 'Write release notes' }, () => cleared.push('draft'));
    expect(result).toEqual({ ok: false, error: 'create_todo refused' });
    expect(h.store.get().newTaskDialog).toEqual({ kind: 'task' });
    expect(cleared).toEqual([]);
    expect(h.store.get().toasts[0]).toMatchObject({ kind: 'error', title: 'Task not created', body: 'create_todo refused' });
  });

  it('a worktree task whose worktree cannot be made selects the created task and says why', async () => {
    const created = { ...previewSnapshot(null), selectedTodoId: 97 };
    const h = harness({ answers: { create_todo: () => created, suggest_todo_worktree_name: () => ({ name: 'x' }) } });
    h.store.set({ newTaskDialog: { kind: 'worktree-task' } });
    await h.data.submitNewTodo({ projectId: 1, title: 'Branch work' });
    expect(h.commands()).toEqual(['create_todo', 'suggest_todo_worktree_name', 'enable_todo_worktree']);
    expect(h.url.query).toEqual({ projectId: 1, todoId: 97 });
    expect(h.store.get().toasts[0]).toMatchObject({ kind: 'error', title: 'Worktree creation failed', body: 'enable_todo_worktree refused' });
  });

  it('a failed unlink shows the error text as the toast title', async () => {
    const h = harness({});
    await h.data.projects.unlink(1, 2);
    expect(h.store.get().toasts[0]).toMatchObject({ kind: 'error', title: 'unlink_project refused' });
  });

  it('marks the selected task\'s messages read once, and not on the placeholder', async () => {
    const h = harness({ answers: { mark_todo_messages_read: () => new Promise(() => {}) } });
    h.data.markMessagesReadIfNeeded(true);
    h.data.markMessagesReadIfNeeded(false);
    h.data.markMessagesReadIfNeeded(false);
    expect(h.sent).toEqual([{ command: 'mark_todo_messages_read', input: { todoId: 128 } }]);
  });

  it('an answer that still lists the same messages unread sends no second request; a new unread one does', async () => {
    const initial = previewSnapshot(null);
    const h = harness({ snapshot: initial, answers: { mark_todo_messages_read: () => initial } });
    h.data.markMessagesReadIfNeeded(false);
    expect(h.sent).toHaveLength(1);
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
    h.data.markMessagesReadIfNeeded(false);
    h.data.markMessagesReadIfNeeded(false);
    expect(h.sent).toHaveLength(1);
    const unread = initial.messages.find((m) => m.todoId === 128 && m.unread)!;
    h.data.applySnapshot({ ...initial, messages: [...initial.messages, { ...unread, id: `${unread.id}-new` }] });
    h.data.markMessagesReadIfNeeded(false);
    expect(h.sent).toHaveLength(2);
  });
});

describe('a write the shell refuses', () => {
  type Data = ReturnType<typeof createAppData>;
  const settingsForm = () => ({ ...previewSettings(), theme: 'dark' });
  const projectSettings = {
    projectId: 1, name: 'quorsel', client: '', workingDirectory: '~/p/quorsel', displayIdPrefix: 'T',
    actionsDirectory: 'actions', projectFolderOpenApp: 'code', mainBranch: 'main', terminalWslEnabled: false,
  };
  // Every operation below: the command it sends and the toast title that says what was not saved.
  const cases: Array<{ operation: keyof typeof FAILURE_TITLES; command: string; run: (data: Data) => Promise<SaveResult> }> = [
    { operation: 'updateTitle', command: 'update_todo_title', run: (d) => d.edits.updateTitle({ todoId: 128, title: 'New' }) },
    { operation: 'updateDescription', command: 'update_todo_description', run: (d) => d.edits.updateDescription({ todoId: 128, descriptionMarkdown: 'x' }) },
    { operation: 'updateJournal', command: 'update_todo_journal', run: (d) => d.edits.updateJournal({ todoId: 128, journalMarkdown: 'x' }) },
    { operation: 'updateArtifact', command: 'update_todo_artifact', run: (d) => d.edits.updateArtifact({ todoId: 128, artifactMarkdown: 'x' }) },
    { operation: 'updatePriority', command: 'update_todo_priority', run: (d) => d.edits.updatePriority({ todoId: 128, priority: 'Low' }) },
    { operation: 'updateContextProject', command: 'update_todo_context_project', run: (d) => d.edits.updateContextProject({ todoId: 128, contextProjectId: null }) },
    { operation: 'setStarred', command: 'set_todo_starred', run: (d) => d.edits.setStarred({ todoId: 128, starred: true }) },
    { operation: 'updateDeadline', command: 'update_todo_deadline', run: (d) => d.edits.updateDeadline({ todoId: 128, deadline: null }) },
    { operation: 'setTags', command: 'set_todo_tags', run: (d) => d.edits.setTags({ todoId: 128, tags: ['x'] }) },
    { operation: 'addDependency', command: 'add_todo_dependency', run: (d) => d.edits.addDependency({ todoId: 128, dependsOnTodoId: 97 }) },
    { operation: 'removeDependency', command: 'remove_todo_dependency', run: (d) => d.edits.removeDependency({ todoId: 128, dependsOnTodoId: 104 }) },
    { operation: 'addManualTimeLog', command: 'add_manual_time_log', run: (d) => d.edits.addManualTimeLog({ todoId: 128, durationSeconds: 60 }) },
    { operation: 'updateTimeLogDuration', command: 'update_time_log_duration', run: (d) => d.edits.updateTimeLogDuration({ timeLogId: 1, durationSeconds: 60 }) },
    { operation: 'deleteTimeLog', command: 'delete_time_log', run: (d) => d.edits.deleteTimeLog({ timeLogId: 1 }) },
    {
      operation: 'updateProjectPromptSettings',
      command: 'update_project_prompt_settings',
      run: (d) => d.edits.updateProjectPromptSettings({ projectId: 1, aiTaskDescriptionMode: 'none', aiDefaultIncludeProjectNotes: true }),
    },
    { operation: 'saveProjectNotes', command: 'update_project_notes', run: (d) => d.projects.saveNotes(1, '# notes') },
    { operation: 'saveProjectSettings', command: 'update_project_settings', run: (d) => d.projects.saveSettings(projectSettings) },
    { operation: 'createActionsDirectory', command: 'create_project_actions_directory', run: (d) => d.projects.createActionsDirectory(1) },
    { operation: 'chooseBackgroundImage', command: 'choose_project_background_image', run: (d) => d.projects.chooseBackgroundImage(1) },
    { operation: 'clearBackgroundImage', command: 'clear_project_background_image', run: (d) => d.projects.clearBackgroundImage(1) },
    {
      operation: 'connectGitHubRepository',
      command: 'connect_project_github_repository',
      run: (d) => d.projects.connectGitHubRepository({ projectId: 1, owner: 'me', repoName: 'quorsel', visibility: 'private' }),
    },
    { operation: 'pushRepository', command: 'push_project_git_repository', run: (d) => d.projects.pushRepository(1) },
    { operation: 'createProject', command: 'create_project', run: (d) => d.submitNewProject({ name: 'New', workingDirectory: '~/p/new', displayIdPrefix: 'N' }) },
    { operation: 'startTimer', command: 'start_timer', run: (d) => d.startTimerWithFallback(129) },
    { operation: 'stopTimer', command: 'stop_timer', run: (d) => d.stopTimerWithFallback() },
    { operation: 'requestChanges', command: 'message_todo', run: (d) => d.review.requestChanges(128) },
    { operation: 'moveTodo', command: 'reorder_todo', run: (d) => d.reorderTodo({ todoId: 129, newParentId: null, newIndex: 0 }) },
    { operation: 'linkTodo', command: 'link_todo', run: (d) => d.linkTodo({ sourceTodoId: 129, targetParentTodoId: 133, position: 0 }) },
    { operation: 'setPanelVisibility', command: 'set_todo_panel_visibility', run: (d) => d.setPanelVisibility(128, { descriptionPanelHidden: true, executionPanelHidden: true }) },
    { operation: 'setTocVisibility', command: 'set_todo_toc_visibility', run: (d) => d.setTocVisibility(128, 'artifact', false) },
    { operation: 'saveLayout', command: 'set_markdown_toc_width', run: (d) => d.setSettingOptimistic('markdownArtifactTocWidth', 260) },
    { operation: 'saveTheme', command: 'update_app_settings', run: (d) => d.setSettingOptimistic('theme', 'dark') },
    { operation: 'saveAppSettings', command: 'update_app_settings', run: (d) => d.saveAppSettings(settingsForm()) },
  ];

  it.each(cases)('$command: "$operation" toast with the command\'s text, the view as before, the caller told', async ({ operation, command, run }) => {
    const h = harness({});
    h.store.set({ lastStoppedTimer: null });
    const before = { snapshot: h.snapshot(), settings: h.client.getQueryData(queryKeys.appSettings()), stopped: h.store.get().lastStoppedTimer };
    const result = await run(h.data);
    expect(result).toEqual({ ok: false, error: `${command} refused` });
    expect(h.commands()).toContain(command);
    expect(h.store.get().toasts.map(({ kind, title, body }) => ({ kind, title, body }))).toEqual([
      { kind: 'error', title: FAILURE_TITLES[operation], body: `${command} refused` },
    ]);
    expect(h.snapshot()).toEqual(before.snapshot);
    expect(h.client.getQueryData(queryKeys.appSettings())).toEqual(before.settings);
    expect(h.store.get().lastStoppedTimer).toEqual(before.stopped);
  });

  it('a refused token regeneration keeps the token and says why', async () => {
    const h = harness({});
    expect(await h.data.regenerateMcpToken()).toBeNull();
    expect(h.client.getQueryData<AppSettingsSummary>(queryKeys.appSettings())?.mcpToken).toBe(previewSettings().mcpToken);
    expect(h.store.get().toasts[0]).toMatchObject({ kind: 'error', title: 'MCP token not regenerated', body: 'regenerate_mcp_token refused' });
  });

  it('every title of the table names what was not done, once', () => {
    const titles = Object.values(FAILURE_TITLES);
    expect(new Set(titles).size).toBe(titles.length);
    expect(FAILURE_TITLES.updateTitle).toBe('Title not saved');
    expect(FAILURE_TITLES.updateDescription).toBe('Description not saved');
    expect(FAILURE_TITLES.addManualTimeLog).toBe('Time log not added');
  });

  it('a save that succeeds says so and shows nothing', async () => {
    const answered = previewSnapshot(null);
    const h = harness({ answers: { update_todo_title: () => answered } });
    expect(await h.data.edits.updateTitle({ todoId: 128, title: 'New' })).toEqual({ ok: true });
    expect(h.snapshot()).toEqual(answered);
    expect(h.store.get().toasts).toEqual([]);
  });

  it('in the preview a command it cannot answer changes nothing and shows nothing', async () => {
    const h = harness({ preview: true });
    const before = h.snapshot();
    expect(await h.data.reorderTodo({ todoId: 129, newParentId: null, newIndex: 0 })).toMatchObject({ ok: false });
    await h.data.projects.unlink(1, 2);
    expect(h.snapshot()).toBe(before);
    expect(h.store.get().toasts).toEqual([]);
  });
});
