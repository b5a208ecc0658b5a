// The dialogs the application view shows while their state is set. Each is loaded on demand; the
// code of all of them is fetched once the view has started, so a dialog opened by a shortcut takes
// the keys typed right after it.

import type { QueryClient } from '@tanstack/react-query';
import { lazy, Suspense, useEffect } from 'react';
import type { AppSettingsSummary, AppSnapshot } from '../client/records';
import type { AppData } from '../data/appOperations';
import { closedTopLevelPopups, useAppState, type AppStore } from '../data/appState';
import type { Selection } from '../data/selection';
import { DialogFrame } from './DialogFrame';
import { dialogProjectId, instanceKey } from './newTask';

const loaders = {
  newTask: () => import('./NewTaskDialog'),
  newProject: () => import('./NewProjectDialog'),
  project: () => import('./ProjectDialogs'),
  confirm: () => import('./ConfirmDialogs'),
  remote: () => import('./RemoteConnectDialog'),
  actions: () => import('./ProjectActionsDialogs'),
  appSettings: () => import('../settings/AppSettingsDialog'),
  projectSettings: () => import('../settings/ProjectSettingsDialog'),
};

const NewTaskDialog = lazy(() => loaders.newTask().then((m) => ({ default: m.NewTaskDialog })));
const NewProjectDialog = lazy(() => loaders.newProject().then((m) => ({ default: m.NewProjectDialog })));
const LinkProjectDialog = lazy(() => loaders.project().then((m) => ({ default: m.LinkProjectDialog })));
const ProjectNotesDialog = lazy(() => loaders.project().then((m) => ({ default: m.ProjectNotesDialog })));
const DeleteTasksDialog = lazy(() => loaders.confirm().then((m) => ({ default: m.DeleteTasksDialog })));
const DoneWarningDialog = lazy(() => loaders.confirm().then((m) => ({ default: m.DoneWarningDialog })));
const RemoteConnectDialog = lazy(() => loaders.remote().then((m) => ({ default: m.RemoteConnectDialog })));
const ProjectActionsDialog = lazy(() => loaders.actions().then((m) => ({ default: m.ProjectActionsDialog })));
const ProjectActionRunDialog = lazy(() => loaders.actions().then((m) => ({ default: m.ProjectActionRunDialog })));
const DeleteProjectActionDialog = lazy(() => loaders.actions().then((m) => ({ default: m.DeleteProjectActionDialog })));
const AppSettingsDialog = lazy(() => loaders.appSettings().then((m) => ({ default: m.AppSettingsDialog })));
const ProjectSettingsDialog = lazy(() => loaders.projectSettings().then((m) => ({ default: m.ProjectSettingsDialog })));

export interface AppDialogsProps {
  store: AppStore;
  data: AppData;
  queryClient: QueryClient;
  snapshot: AppSnapshot;
  settings: AppSettingsSummary;
  selection: Selection;
  copyText(text: string): Promise<void>;
}

export function AppDialogs({ store, data, queryClient, snapshot, settings, selection, copyText }: AppDialogsProps) {
  const state = useAppState(store, (s) => s);
  useEffect(() => {
    for (const load of Object.values(loaders)) void load().catch(() => undefined);
  }, []);

  const newTask = state.newTaskDialog;
  const newTaskProject = newTask ? dialogProjectId(newTask, selection.taskProject?.id ?? null) : null;
  const linkParent = snapshot.projects.find((project) => project.id === state.linkProjectParentId) ?? null;
  const shown = selection.shownProject;
  const actionsProject = selection.contextProject;

  return (
    <Suspense fallback={null}>
      {newTask && newTaskProject !== null ? (
        <NewTaskDialog
          key={instanceKey(newTask)}
          store={store}
          data={data}
          snapshot={snapshot}
          request={newTask}
          projectId={newTaskProject}
          actionProject={actionsProject}
        />
      ) : null}
      {state.newProjectOpen ? <NewProjectDialog store={store} data={data} projects={snapshot.projects} parent={state.newProjectParent} /> : null}
      {linkParent ? <LinkProjectDialog store={store} data={data} parent={linkParent} projects={snapshot.projects} /> : null}
      {state.projectNotesOpen && shown ? <ProjectNotesDialog key={shown.id} store={store} data={data} project={shown} /> : null}
      {state.projectSettingsOpen && shown ? (
        <ProjectSettingsDialog key={shown.id} store={store} data={data} project={shown} projects={snapshot.projects} />
      ) : null}
      {state.projectActionsOpen && actionsProject ? <ProjectActionsDialog store={store} data={data} project={actionsProject} /> : null}
      {state.pendingAction ? <ProjectActionRunDialog store={store} data={data} pending={state.pendingAction} /> : null}
      {state.deleteActionDialog ? (
        <DeleteProjectActionDialog store={store} data={data} action={state.deleteActionDialog.action} project={state.deleteActionDialog.project} />
      ) : null}
      {state.appSettingsOpen ? (
        <AppSettingsDialog
          store={store}
          data={data}
          settings={settings}
          projects={snapshot.projects}
          doneWarningEnabled={state.doneTerminalWarningEnabled}
          copyText={copyText}
        />
      ) : null}
      {state.remoteDialogOpen ? (
        <RemoteConnectDialog
          store={store}
          queryClient={queryClient}
          error={state.remoteConnectError}
          pending={state.remoteConnectPending}
          recentServers={state.recentRemoteServers}
        />
      ) : null}
      {state.globalSearchOpen ? <DialogFrame title="Search" onCancel={() => store.set(closedTopLevelPopups())} /> : null}
      {state.deleteTasksDialog ? <DeleteTasksDialog store={store} data={data} snapshot={snapshot} todoIds={state.deleteTasksDialog.todoIds} /> : null}
      {state.pendingDoneTerminalWarning ? <DoneWarningDialog data={data} pending={state.pendingDoneTerminalWarning} /> : null}
    </Suspense>
  );
}
