// What the detail side shows when no task is selected and no project is focused.

import { LogoMark } from '../app/chrome';

export function EmptyDetail({ hasProject, onCreateTask, onCreateProject }: { hasProject: boolean; onCreateTask(): void; onCreateProject(): void }) {
  return (
    <section className="empty-detail" aria-label="No task selected">
      <div className="empty-card">
        <LogoMark />
        <h2>No task selected</h2>
        {hasProject ? (
          <>
            <p>Pick a task from the list or create a new one.</p>
            <button type="button" className="primary-button" onClick={onCreateTask}>
              Create Task
            </button>
          </>
        ) : (
          <>
            <p>Create a project, then add the first task.</p>
            <button type="button" className="primary-button" onClick={onCreateProject}>
              Create Project
            </button>
          </>
        )}
      </div>
    </section>
  );
}
