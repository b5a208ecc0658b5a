// The task list's header: the filter row (filter menu, delegated toggle, view switch, state, tag and
// sort selectors) and the row with the search box and the list action buttons.

import { Filter, FolderPlus, Link2, PanelLeftClose, Plus, UserX } from 'lucide-react';
import { useRef, useState } from 'react';
import { STATE_LABELS } from '../shared/taskTables';
import { useDismiss } from '../shared/useDismiss';
import { SORT_MODES, VIEW_SWITCH_MODES, type ScopeCounts } from './pipeline';

export interface ListHeaderProps {
  counts: ScopeCounts;
  tags: readonly string[];
  stateFilter: string;
  tagFilter: string;
  sortMode: string;
  search: string;
  hideDelegated: boolean;
  canCreateHere: boolean;
  singleProject: boolean;
  onStateFilter(state: string): void;
  onTagFilter(tag: string): void;
  onSortMode(mode: string): void;
  onSearch(text: string): void;
  onToggleDelegated(): void;
  onNewTask(): void;
  onAddSubproject(): void;
  onLinkProject(): void;
  onHide(): void;
}

function FilterMenu({ counts, stateFilter, onStateFilter }: Pick<ListHeaderProps, 'counts' | 'stateFilter' | 'onStateFilter'>) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  useDismiss(open, () => setOpen(false), root);
  const choose = (state: string) => {
    onStateFilter(state);
    setOpen(false);
  };
  return (
    <div className="filter-menu" ref={root}>
      <button type="button" className="header-chip" aria-label="Filter tasks" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Filter aria-hidden="true" />
        <span>{stateFilter || 'Tasks'}</span>
      </button>
      {open ? (
        <div className="header-menu" role="menu" aria-label="Filter tasks">
          <button type="button" role="menuitemradio" aria-checked={stateFilter === ''} onClick={() => choose('')}>
            <span>Tasks</span>
            <span className="count-chip">{counts.tasks}</span>
          </button>
          {STATE_LABELS.map((state) => (
            <button key={state} type="button" role="menuitemradio" aria-checked={stateFilter === state} onClick={() => choose(state)}>
              <span>{state}</span>
              {state === 'Archived' && counts.archived > 0 ? <span className="count-chip">{counts.archived}</span> : null}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}

export function ListHeader(props: ListHeaderProps) {
  return (
    <div className="list-header">
      <div className="list-filter-row">
        <FilterMenu counts={props.counts} stateFilter={props.stateFilter} onStateFilter={props.onStateFilter} />
        <button
          type="button"
          className="icon-button"
          aria-label="Hide Delegated Tasks"
          title="Hide Delegated Tasks"
          aria-pressed={props.hideDelegated}
          onClick={props.onToggleDelegated}
        >
          <UserX aria-hidden="true" />
        </button>
        <div className="view-switch" role="radiogroup" aria-label="Task list view">
          {VIEW_SWITCH_MODES.map((mode) => {
            const label = SORT_MODES.find((entry) => entry.value === mode)!.label;
            return (
              <button
                key={mode}
                type="button"
                role="radio"
                aria-checked={props.sortMode === mode}
                aria-label={label}
                title={label}
                onClick={() => props.onSortMode(mode)}
              >
                {label.replace(' View', '')}
              </button>
            );
          })}
        </div>
        <select aria-label="Filter by state" value={props.stateFilter} onChange={(event) => props.onStateFilter(event.target.value)}>
          <option value="">All states</option>
          {STATE_LABELS.map((state) => (
            <option key={state} value={state}>
              {state}
            </option>
          ))}
        </select>
        <select aria-label="Filter by tag" value={props.tagFilter} onChange={(event) => props.onTagFilter(event.target.value)}>
          <option value="">All tags</option>
          {props.tags.map((tag) => (
            <option key={tag} value={tag}>
              {tag}
            </option>
          ))}
        </select>
        <select aria-label="Sort tasks" value={props.sortMode} onChange={(event) => props.onSortMode(event.target.value)}>
          {SORT_MODES.map((mode) => (
            <option key={mode.value} value={mode.value}>
              {mode.label}
            </option>
          ))}
        </select>
      </div>
      <div className="list-search-row">
        <input
          type="search"
          className="list-search"
          aria-label="Search tasks or ID"
          placeholder="Search tasks or ID..."
          value={props.search}
          spellCheck={false}
          autoComplete="off"
          onChange={(event) => props.onSearch(event.target.value)}
        />
        <button type="button" className="icon-button" aria-label="New task" title="New task" disabled={!props.canCreateHere} onClick={props.onNewTask}>
          <Plus aria-hidden="true" />
        </button>
        {props.singleProject ? (
          <>
            <button type="button" className="icon-button" aria-label="Add Subproject" title="Add Subproject" onClick={props.onAddSubproject}>
              <FolderPlus aria-hidden="true" />
            </button>
            <button type="button" className="icon-button" aria-label="Link Project…" title="Link Project…" onClick={props.onLinkProject}>
              <Link2 aria-hidden="true" />
            </button>
          </>
        ) : null}
        <button type="button" className="icon-button" aria-label="Hide task list" title="Hide task list" onClick={props.onHide}>
          <PanelLeftClose aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}
