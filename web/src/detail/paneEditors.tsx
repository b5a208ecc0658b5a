// The three texts of a task shown in editors (description, journal, artifact), how each is saved,
// and the editor as the detail mounts it: after the header and rail are painted, with a stand-in
// that looks like the editor until then.

import { Suspense, type ReactElement } from 'react';
import type { AppSettingsSummary, ProjectSummary, TodoSummary } from '../client/records';
import type { AppData } from '../data/appOperations';
import { DeferredRender } from '../app/deferred';
import { openImageWindow } from '../app/windows';
import { EditorSkeleton, type AttachmentTarget, type MarkdownEditorProps } from '../editor';
import { onDemand, useOnDemand } from '../shared/onDemand';

const editorCode = onDemand(() => import('../editor/MarkdownEditor'));

export type PaneText = 'description' | 'journal' | 'artifact';

// The journal shares the description's attachments and table-of-contents settings.
export const PANE_TEXTS: Record<
  PaneText,
  {
    name: string;
    markdown(todo: TodoSummary): string;
    attachmentScope: string;
    toc: 'description' | 'artifact';
    placeholder?: string;
    save(data: AppData, todoId: number, text: string): Promise<unknown>;
  }
> = {
  description: {
    name: 'Description',
    markdown: (todo) => todo.descriptionMarkdown,
    attachmentScope: 'todo-description',
    toc: 'description',
    save: (data, todoId, text) => data.edits.updateDescription({ todoId, descriptionMarkdown: text }),
  },
  journal: {
    name: 'Journal',
    markdown: (todo) => todo.journalMarkdown ?? '',
    attachmentScope: 'todo-description',
    toc: 'description',
    save: (data, todoId, text) => data.edits.updateJournal({ todoId, journalMarkdown: text }),
  },
  artifact: {
    name: 'Artifacts',
    markdown: (todo) => todo.artifactMarkdown,
    attachmentScope: 'todo-artifact',
    toc: 'artifact',
    placeholder: 'AI Summary + other artifacts will be shown here',
    save: (data, todoId, text) => data.edits.updateArtifact({ todoId, artifactMarkdown: text }),
  },
};

// Building an editor takes longer than the rest of the detail, so the header and the rail are
// painted first and the editors are mounted once the page is idle after that.
const EDITOR_IDLE_WAIT_MS = 100;

function LoadedEditor(props: MarkdownEditorProps) {
  const code = useOnDemand(editorCode, true);
  return code ? (
    <Suspense fallback={<EditorSkeleton />}>
      <code.MarkdownEditor {...props} />
    </Suspense>
  ) : (
    <EditorSkeleton />
  );
}

function LazyEditor(props: MarkdownEditorProps) {
  return (
    <DeferredRender strategy="idle" idleTimeoutMs={EDITOR_IDLE_WAIT_MS} fallback={<EditorSkeleton />}>
      <LoadedEditor {...props} />
    </DeferredRender>
  );
}

export function paneEditor(field: PaneText, todo: TodoSummary, project: ProjectSummary | null, settings: AppSettingsSummary, data: AppData): ReactElement {
  const pane = PANE_TEXTS[field];
  const attachment: AttachmentTarget | undefined = project ? { projectId: project.id, todoId: todo.id, scope: pane.attachmentScope } : undefined;
  const description = pane.toc === 'description';
  return (
    <LazyEditor
      key={`${field}-${todo.id}`}
      ariaLabel={`${pane.name} Markdown`}
      markdown={pane.markdown(todo)}
      conflictLabel={`${pane.name} changed outside this window.`}
      {...(pane.placeholder ? { placeholder: pane.placeholder } : {})}
      scrollKey={`todo:${todo.id}:${field}`}
      fontFamily={settings.markdownEditorFontFamily}
      fontSize={settings.markdownEditorFontSize}
      maxImageHeight={settings.markdownEditorMaxImageHeight}
      {...(attachment ? { attachmentTarget: attachment } : {})}
      tocHidden={(description ? todo.descriptionTocHidden : todo.artifactTocHidden) ?? true}
      tocWidth={description ? settings.markdownDescriptionTocWidth : settings.markdownArtifactTocWidth}
      onTocHiddenChange={(hidden) => void data.setTocVisibility(todo.id, pane.toc, hidden)}
      onTocWidthChange={(next) => void data.setSettingOptimistic(description ? 'markdownDescriptionTocWidth' : 'markdownArtifactTocWidth', next)}
      onOpenImage={(address) => void openImageWindow(address).catch(() => undefined)}
      onSave={(text) => pane.save(data, todo.id, text)}
    />
  );
}
