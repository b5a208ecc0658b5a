// The new-task dialog in its three forms (task, action task, worktree task). What is typed is kept
// as a draft per project and placement until a task is created from it.

import { useMemo, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import type { AppSnapshot, ProjectSummary } from '../client/records';
import type { AppData } from '../data/appOperations';
import type { AppStore, NewTaskDialog as NewTaskRequest } from '../data/appState';
import { DialogFrame } from '../shared/DialogFrame';
import { Combobox } from '../shared/formControls';
import { MarkdownField } from '../editor/MarkdownField';
import {
  clearDraft,
  createTodoInput,
  draftKey,
  filterParentOptions,
  initialDraft,
  newTaskHeading,
  offersParentPicker,
  parentOptions,
  readDraft,
  rememberedParent,
  rememberParent,
  writeDraft,
  type NewTaskDraft,
} from './newTask';
import { buildCreateActionPrompt } from './projectActions';

const NO_PARENT = 'none';

export function NewTaskDialog({
  store,
  data,
  snapshot,
  request,
  projectId,
  actionProject,
}: {
  store: AppStore;
  data: AppData;
  snapshot: AppSnapshot;
  request: NewTaskRequest;
  projectId: number;
  actionProject: ProjectSummary | null;
}) {
  const key = draftKey(request, projectId);
  const heading = newTaskHeading(request, snapshot, projectId);
  const picker = offersParentPicker(request);
  const options = useMemo(() => parentOptions(snapshot.todos, projectId), [snapshot.todos, projectId]);
  const [draft, setDraft] = useState<NewTaskDraft>(() => initialDraft(request, readDraft(key), buildCreateActionPrompt(actionProject)));
  const [parentId, setParentId] = useState<number | null>(() => (picker ? rememberedParent(projectId, options) : null));
  const [parentText, setParentText] = useState(() => options.find((option) => option.id === parentId)?.label ?? '');
  const [pending, setPending] = useState(false);
  const latest = useRef(draft);

  const change = (next: Partial<NewTaskDraft>) => {
    const merged = { ...latest.current, ...next };
    latest.current = merged;
    setDraft(merged);
    writeDraft(key, merged);
  };
  const pickParent = (id: number | null) => {
    setParentId(id);
    setParentText(options.find((option) => option.id === id)?.label ?? '');
    rememberParent(projectId, id);
    writeDraft(key, latest.current);
  };

  const close = () => store.set({ newTaskDialog: null });
  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (pending) return;
    setPending(true);
    try {
      await data.submitNewTodo(createTodoInput(request, projectId, latest.current, picker ? parentId : null), () => clearDraft(key));
    } finally {
      setPending(false);
    }
  };
  const submitOnCommandEnter = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      event.stopPropagation();
      void submit();
    }
  };

  const shownParents = filterParentOptions(options, parentId === null ? parentText : '');
  const parentChoices = [{ key: NO_PARENT, label: 'No parent' }, ...shownParents.map((option) => ({ key: String(option.id), label: option.label }))];

  return (
    <DialogFrame
      title={heading.title}
      subtitle={heading.subtitle}
      onClose={close}
      size="wide"
      footer={
        <>
          <button type="button" className="secondary-button" onClick={close}>
            Cancel
          </button>
          <button type="submit" form="new-task-form" className="primary-button" disabled={pending}>
            {heading.submitLabel}
          </button>
        </>
      }
    >
      <form noValidate id="new-task-form" className="dialog-form" onSubmit={(event) => void submit(event)}>
        <label className="field-block">
          <span>Task title</span>
          <input
            type="text"
            data-autofocus=""
            aria-label="Task title"
            value={draft.title}
            onChange={(event) => change({ title: event.target.value })}
          />
        </label>
        {picker ? (
          <div className="field-block">
            <label htmlFor="new-task-parent">Parent task (optional)</label>
            <Combobox
              id="new-task-parent"
              label="Parent task (optional)"
              placeholder="Search tasks…"
              text={parentText}
              options={parentChoices}
              onTextChange={(text) => {
                setParentText(text);
                if (parentId !== null) {
                  setParentId(null);
                  rememberParent(projectId, null);
                }
              }}
              onPick={(option) => pickParent(option.key === NO_PARENT ? null : Number(option.key))}
            />
          </div>
        ) : null}
        <div className="field-block">
          <span>Description</span>
          <MarkdownField
            ariaLabel="Task description Markdown"
            conflictLabel="Description changed outside this dialog."
            markdown={draft.descriptionMarkdown}
            attachmentTarget={{ projectId, scope: 'project-notes' }}
            onDraftChange={(descriptionMarkdown) => change({ descriptionMarkdown })}
            onSave={() => undefined}
            saveStatusLabels={{ clean: 'Draft', dirty: 'Editing draft...' }}
            onKeyDown={submitOnCommandEnter}
          />
        </div>
      </form>
    </DialogFrame>
  );
}
