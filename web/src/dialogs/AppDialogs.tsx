// The dialogs the application view shows while their state is set. Each is loaded on demand; the
// code of all of them is fetched once the view has started, so a dialog opened by a shortcut takes
// the keys typed right after it.

import type { QueryClient } from '@tanstack/react-query';
import { lazy, Suspense, useEffect, type ComponentType } from 'react';
import type { AppSettingsSummary, AppSnapshot } from '../client/records';
import type { AppData } from '../data/appOperations';
import { useAppState, type AppStore } from '../data/appState';
import type { Selection } from '../data/selection';
import { whenIdleAfterFirstPaint } from '../shared/idle';
import { dialogProjectId, instanceKey } from './newTask';

// A dialog component that renders at once once its code is here, and through lazy() before that.
function onDemand<P extends object>(load: () => Promise<ComponentType<P>>) {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;
  const fetch = () => {
    pending ??= load().then((component) => (loaded = component));
    return pending;
  };
  const Lazy = lazy(() => fetch().then((component) => ({ default: component })));
  function OnDemand(props: P) {
    const Component = loaded ?? Lazy;
    return <Component {...props} />;
  }
  return Object.assign(OnDemand, { preload: () => void fetch().catch(() => undefined) });
}

const NewTaskDialog = onDemand(() => import('./NewTaskDialog').then((m) => m.NewTaskDialog));
const NewProjectDialog = onDemand(() => import('./NewProjectDialog').then((m) => m.NewProjectDialog));
const LinkProjectDialog = onDemand(() => import('./ProjectDialogs').then((m) => m.LinkProjectDialog));
const ProjectNotesDialog = onDemand(() => import('./ProjectDialogs').then((m) => m.ProjectNotesDialog));
const DeleteTasksDialog = onDemand(() => import('./ConfirmDialogs').then((m) => m.DeleteTasksDialog));
const DoneWarningDialog = onDemand(() => import('./ConfirmDialogs').then((m) => m.DoneWarningDialog));
const RemoteConnectDialog = onDemand(() => import('./RemoteConnectDialog').then((m) => m.RemoteConnectDialog));
const ProjectActionsDialog = onDemand(() => import('./ProjectActionsDialogs').then((m) => m.ProjectActionsDialog));
const ProjectActionRunDialog = onDemand(() => import('./ProjectActionsDialogs').then((m) => m.ProjectActionRunDialog));
const DeleteProjectActionDialog = onDemand(() => import('./ProjectActionsDialogs').then((m) => m.DeleteProjectActionDialog));
const AppSettingsDialog = onDemand(() => import('../settings/AppSettingsDialog').then((m) => m.AppSettingsDialog));
const ProjectSettingsDialog = onDemand(() => import('../settings/ProjectSettingsDialog').then((m) => m.ProjectSettingsDialog));

const ALL = [
  NewTaskDialog,
  NewProjectDialog,
  LinkProjectDialog,
  ProjectNotesDialog,
  DeleteTasksDialog,
  DoneWarningDialog,
  RemoteConnectDialog,
  ProjectActionsDialog,
  ProjectActionRunDialog,
  DeleteProjectActionDialog,
  AppSettingsDialog,
  ProjectSettingsDialog,
];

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
  // Fetched while the page is idle after its first paint, so a shortcut finds them ready.
  useEffect(() => whenIdleAfterFirstPaint(() => ALL.forEach((dialog) => dialog.preload()), 1000), []);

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
      {state.deleteTasksDialog ? <DeleteTasksDialog store={store} data={data} snapshot={snapshot} todoIds={state.deleteTasksDialog.todoIds} /> : null}
      {state.pendingDoneTerminalWarning ? <DoneWarningDialog data={data} pending={state.pendingDoneTerminalWarning} /> : null}
    </Suspense>
  );
}

// Kept here too for callers that import the warning text with the dialogs.
export { doneWarningText } from './projectActions';
