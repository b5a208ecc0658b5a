import { QueryObserver } from '@tanstack/react-query';
import { describe, expect, it } from 'vitest';
import type { AppSnapshot, ExecutionTerminalSummary } from '../client/records';
import type { CommandArgs, CommandTransport } from '../client/transport';
import { previewSnapshot } from '../client/sampleWorkspace';
import { createAppMutations } from './appMutations';
import { createAppQueryClient } from './queryClient';
import { queryKeys } from './queryKeys';

const terminal: ExecutionTerminalSummary = { todoId: 128, ptyId: 42, label: 'Diff', kind: 'terminal', state: 'running', exitCode: null };

function setup(answer: unknown) {
  const client = createAppQueryClient();
  const sent: Array<[string, CommandArgs | undefined]> = [];
  const transport: CommandTransport = {
    invoke: async (command, args) => {
      sent.push([command, args]);
      return answer;
    },
  };
  const applied: AppSnapshot[] = [];
  const navigated: AppSnapshot[] = [];
  let local: AppSnapshot | null = null;
  const mutations = createAppMutations({
    applySnapshot: (snapshot) => applied.push(snapshot),
    getProject: () => null,
    navigateToSnapshotSelection: (snapshot) => navigated.push(snapshot),
    queryClient: client,
    setLocalSnapshot: (snapshot) => {
      local = snapshot;
    },
    getLocalSnapshot: () => local,
    transport,
  });
  const stale = (key: readonly unknown[]) => client.getQueryState(key)?.isInvalidated ?? null;
  return { client, sent, applied, navigated, mutations, local: () => local, setLocal: (s: AppSnapshot | null) => (local = s), stale };
}

describe('what a successful mutation does with its answer', () => {
  it('a snapshot answer is applied; deleting also navigates to its selection', async () => {
    const answer = previewSnapshot(null);
    const h = setup(answer);
    await h.mutations.updateTitleMutation({ todoId: 128, title: 'New' });
    await h.mutations.deleteTodosMutation({ todoIds: [128] });
    expect(h.applied).toEqual([answer, answer]);
    expect(h.navigated).toEqual([answer]);
    expect(h.sent.map(([command]) => command)).toEqual(['update_todo_title', 'delete_todos']);
  });

  it('a settings answer replaces the settings cache', async () => {
    const answer = { theme: 'dark' };
    const h = setup(answer);
    await h.mutations.setTaskListWidthMutation({ width: 320 });
    expect(h.client.getQueryData(queryKeys.appSettings())).toBe(answer);
    expect(h.applied).toEqual([]);
  });

  it('saving project settings marks that project\'s action list and folder stale', async () => {
    const h = setup(previewSnapshot(null));
    for (const id of [1, 2]) {
      h.client.setQueryData(queryKeys.projectActions(id), []);
      h.client.setQueryData(queryKeys.projectActionsDirectory(id), { path: '', exists: false });
    }
    await h.mutations.updateProjectSettingsMutation({
      projectId: 1, name: 'q', client: '', workingDirectory: '~/q', displayIdPrefix: 'Q', actionsDirectory: 'actions',
      projectFolderOpenApp: 'code', mainBranch: 'main', terminalWslEnabled: false,
    });
    expect([1, 2].map((id) => [h.stale(queryKeys.projectActions(id)), h.stale(queryKeys.projectActionsDirectory(id))])).toEqual([
      [true, true],
      [false, false],
    ]);
  });

  it('deleting an action stores the answered list, creating the folder stores the answered folder', async () => {
    const list = [{ fileName: 'a.sh' }];
    const h = setup(list);
    const observer = new QueryObserver(h.client, { queryKey: queryKeys.projectActions(3), queryFn: async () => list, enabled: false });
    const stop = observer.subscribe(() => {});
    await h.mutations.deleteProjectActionMutation({ projectId: 3, fileName: 'b.sh' });
    expect(h.client.getQueryData(queryKeys.projectActions(3))).toBe(list);
    stop();
    const folder = { path: '/p/actions', exists: true };
    const g = setup(folder);
    await g.mutations.createActionsDirectoryMutation({ projectId: 3 });
    expect(g.client.getQueryData(queryKeys.projectActionsDirectory(3))).toBe(folder);
  });

  it('an action run never sends the caller\'s openInTask flag', async () => {
    const h = setup({ ptyId: null });
    await h.mutations.runActionMutation({ projectId: 1, fileName: 'a.sh', arguments: {}, openInTask: true });
    expect(h.sent).toEqual([['run_project_action', { input: { projectId: 1, fileName: 'a.sh', arguments: {} } }]]);
  });

  it.each([
    { name: 'neither copy', cached: false, local: false },
    { name: 'the cache only', cached: true, local: false },
    { name: 'both copies', cached: true, local: true },
  ])('a diff terminal joins $name', async ({ cached, local }) => {
    const h = setup(terminal);
    if (cached) h.client.setQueryData(queryKeys.appSnapshot(), previewSnapshot(null));
    if (local) h.setLocal(previewSnapshot(null));
    await h.mutations.openTodoWorktreeDiffMutation({ todoId: 128 });
    const ptys = (s: AppSnapshot | null | undefined) => s?.executionTerminals.map((t) => t.ptyId) ?? null;
    expect([ptys(h.client.getQueryData<AppSnapshot>(queryKeys.appSnapshot())), ptys(h.local())]).toEqual([
      cached ? [42] : null,
      local ? [42] : null,
    ]);
  });
});
