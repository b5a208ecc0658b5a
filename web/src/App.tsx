// A first view of the workspace: the projects and tasks of the current snapshot.

import { useQuery } from '@tanstack/react-query';
import { appSnapshot } from './client/commands';
import type { AppSnapshot } from './client/records';
import { previewSnapshot } from './preview/sampleWorkspace';
import { badgeStyleFor } from './shared/taskTables';

const placeholder: AppSnapshot = previewSnapshot();

export function App() {
  const snapshot = useQuery({
    queryKey: ['appSnapshot'],
    queryFn: () => appSnapshot(),
    placeholderData: placeholder,
  });
  const data = snapshot.data ?? placeholder;
  return (
    <main className="mx-auto max-w-3xl p-6">
      <h1 className="mb-4 text-xl font-semibold">Plovendale</h1>
      {data.projects.map((project) => (
        <section key={project.id} aria-label={`Project ${project.name}`} className="mb-6">
          <h2 className="text-lg font-medium" data-testid="project-name">
            {project.name}
          </h2>
          <ul className="mt-2 divide-y divide-neutral-200">
            {data.todos
              .filter((todo) => todo.projectId === project.id)
              .map((todo) => (
                <li key={todo.id} className="flex items-center gap-3 py-1.5">
                  <span className="w-16 shrink-0 font-mono text-xs text-neutral-500">{todo.displayId}</span>
                  <span className="grow">{todo.title}</span>
                  <span className="rounded px-1.5 text-xs" data-badge={badgeStyleFor(todo)}>
                    {todo.state}
                  </span>
                </li>
              ))}
          </ul>
        </section>
      ))}
    </main>
  );
}
