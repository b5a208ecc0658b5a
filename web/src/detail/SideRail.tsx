// The column of task properties beside the task detail. Each control sends one command; the fresh
// snapshot that answers it is what the rail shows next.

import { Check, ChevronLeft, ChevronRight, Play, Plus, Square, Trash2, X } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { USER_DISPLAY_NAME } from '../client/actor';
import type { AppSnapshot, TodoSummary } from '../client/records';
import type { AppData } from '../data/appOperations';
import { formatClock } from '../shared/format';
import { PRIORITIES, priorityMenuLabel, STATE_LABELS } from '../shared/taskTables';
import { readTimeRangeMode, timeInRange, writeTimeRangeMode, type TimeRangeMode, type TimeRangeUnit } from '../shared/timeRange';
import { calendarDays, deadlineAtTime, deadlineOnDay, deadlineTimeText, formatDeadline, parseDeadline, shiftMonth, WEEKDAYS } from './deadline';
import { taskChoices } from './pickerFilter';
import { TaskPicker } from './TaskPicker';
import {
  dependencyCandidates,
  initialLogMinutes,
  lastIndexUnder,
  liveExtraSeconds,
  logSaveSeconds,
  minutesToSeconds,
  parentCandidates,
  subtaskProgress,
} from './railLogic';

export interface SideRailProps {
  todo: TodoSummary;
  snapshot: AppSnapshot;
  data: AppData;
  timerRunningHere: boolean;
  onSelectTodo(todoId: number): void;
  onAddSubtask(): void;
}

function Section({ label, children, dot }: { label: string; children: React.ReactNode; dot?: boolean }) {
  return (
    <section className="rail-section" aria-label={label}>
      <h3 className="rail-label">
        {dot ? <span className="rail-dot" aria-hidden="true" /> : null}
        {label}
      </h3>
      {children}
    </section>
  );
}

// A date format is slow to build and the calendar names 42 days; each is built once.
function lazyFormat(options: Intl.DateTimeFormatOptions): () => Intl.DateTimeFormat {
  let format: Intl.DateTimeFormat | null = null;
  return () => (format ??= new Intl.DateTimeFormat(undefined, options));
}
const MONTH_FORMAT = lazyFormat({ month: 'long', year: 'numeric' });
const DAY_FORMAT = lazyFormat({ weekday: 'long', year: 'numeric', month: 'long', day: 'numeric' });

function DeadlineField({ todo, data }: { todo: TodoSummary; data: AppData }) {
  const deadline = parseDeadline(todo.deadline);
  const [open, setOpen] = useState(false);
  const initialMonth = () => {
    const base = deadline ?? new Date();
    return { year: base.getFullYear(), month: base.getMonth() };
  };
  const [shown, setShown] = useState(initialMonth);
  useEffect(() => {
    if (open) setShown(initialMonth());
  }, [open, todo.deadline]); // eslint-disable-line react-hooks/exhaustive-deps
  const send = (value: string | null) => void data.edits.updateDeadline({ todoId: todo.id, deadline: value });
  const text = formatDeadline(deadline);
  // The calendar and its locale texts are built only while it is open.
  const days = open ? calendarDays(shown.year, shown.month, deadline) : [];
  const monthLabel = open ? MONTH_FORMAT().format(new Date(shown.year, shown.month, 1)) : '';
  return (
    <div className="deadline-field">
      <button type="button" className="rail-control" aria-label={`Deadline: ${text}`} aria-expanded={open} onClick={() => setOpen(!open)}>
        {text}
      </button>
      {open ? (
        <div className="deadline-popover" role="dialog" aria-label="Choose deadline">
          <div className="calendar-header">
            <button type="button" className="icon-button" aria-label="Previous deadline month" onClick={() => setShown(shiftMonth(shown.year, shown.month, -1))}>
              <ChevronLeft aria-hidden="true" />
            </button>
            <span>{monthLabel}</span>
            <button type="button" className="icon-button" aria-label="Next deadline month" onClick={() => setShown(shiftMonth(shown.year, shown.month, 1))}>
              <ChevronRight aria-hidden="true" />
            </button>
          </div>
          <div className="calendar-grid" role="grid">
            {WEEKDAYS.map((day) => (
              <span key={day} className="calendar-weekday" role="columnheader">
                {day}
              </span>
            ))}
            {days.map((day) => (
              <button
                key={day.date.toISOString()}
                type="button"
                className="calendar-day"
                data-outside={day.outside}
                aria-pressed={day.selected}
                aria-label={DAY_FORMAT().format(day.date)}
                onClick={() => send(deadlineOnDay(day.date, deadline))}
              >
                {day.date.getDate()}
              </button>
            ))}
          </div>
          <label className="rail-inline-field">
            <span>Time</span>
            <input
              type="time"
              aria-label="Deadline time"
              disabled={!deadline}
              value={deadlineTimeText(deadline)}
              onChange={(event) => deadline && send(deadlineAtTime(deadline, event.target.value))}
            />
          </label>
          {deadline ? (
            <button
              type="button"
              className="secondary-button"
              onClick={() => {
                send(null);
                setOpen(false);
              }}
            >
              Clear deadline
            </button>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

function TimeLogRow({ log, liveSeconds, data }: { log: TodoSummary['timeLogs'][number]; liveSeconds: number; data: AppData }) {
  const [minutes, setMinutes] = useState(() => initialLogMinutes(log.durationSeconds));
  const saveSeconds = logSaveSeconds(minutes, log.durationSeconds, log.running);
  return (
    <li className="time-log-row">
      <span className="time-log-duration">{formatClock(log.running ? liveSeconds : log.durationSeconds)}</span>
      <span className="time-log-source">
        {log.source}
        {log.running ? ' · running' : ''}
      </span>
      <input
        type="number"
        min={1}
        step="any"
        aria-label={`Duration minutes for log ${log.id}`}
        value={minutes}
        disabled={log.running}
        onChange={(event) => setMinutes(event.target.value)}
      />
      <button
        type="button"
        className="icon-button"
        aria-label={`Save time log ${log.id}`}
        disabled={saveSeconds === null}
        onClick={() => saveSeconds !== null && void data.edits.updateTimeLogDuration({ timeLogId: log.id, durationSeconds: saveSeconds })}
      >
        <Check aria-hidden="true" />
      </button>
      <button
        type="button"
        className="icon-button"
        aria-label={`Delete time log ${log.id}`}
        disabled={log.running}
        onClick={() => void data.edits.deleteTimeLog({ timeLogId: log.id })}
      >
        <Trash2 aria-hidden="true" />
      </button>
    </li>
  );
}

function TimeSection({ todo, snapshot, data, timerRunningHere }: Pick<SideRailProps, 'todo' | 'snapshot' | 'data' | 'timerRunningHere'>) {
  const [mode, setModeState] = useState<TimeRangeMode>(readTimeRangeMode);
  const [amount, setAmount] = useState('24');
  const [unit, setUnit] = useState<TimeRangeUnit>('hours');
  const [start, setStart] = useState('');
  const [end, setEnd] = useState('');
  const [manual, setManual] = useState('');
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, []);
  const setMode = (next: TimeRangeMode) => {
    setModeState(next);
    writeTimeRangeMode(next);
  };
  const running = timerRunningHere ? todo.timeLogs.find((log) => log.running) ?? null : null;
  // When the stored duration of the running log last reached the page.
  const received = useRef<{ id: number; seconds: number; at: number } | null>(null);
  if (running && (received.current?.id !== running.id || received.current.seconds !== running.durationSeconds)) {
    received.current = { id: running.id, seconds: running.durationSeconds, at: Date.now() };
  }
  const range = timeInRange(todo, snapshot.todos, { mode, amount: Number(amount), unit, startLocal: start, endLocal: end }, new Date(now));
  const extra = running && received.current ? liveExtraSeconds(received.current.at, now) : 0;
  const counted = running !== null && (mode === 'overall' || range.visibleLogs.some((log) => log.id === running.id));
  const own = range.ownTimeSeconds + (counted ? extra : 0);
  const rolled = range.rolledUpTimeSeconds + (counted ? extra : 0);
  const manualSeconds = minutesToSeconds(manual);
  return (
    <Section label="Time">
      <div className="segmented" role="group" aria-label="Time range">
        {(['today', 'overall', 'custom'] as const).map((entry) => (
          <button key={entry} type="button" aria-pressed={mode === entry} onClick={() => setMode(entry)}>
            {entry === 'today' ? 'Today' : entry === 'overall' ? 'Overall' : 'Custom'}
          </button>
        ))}
      </div>
      {mode === 'custom' ? (
        <div className="custom-range">
          <label>
            <span>Last</span>
            <input type="number" min={1} value={amount} onChange={(event) => setAmount(event.target.value)} />
          </label>
          <label>
            <span>Unit</span>
            <select value={unit} onChange={(event) => setUnit(event.target.value as TimeRangeUnit)}>
              <option value="hours">Hours</option>
              <option value="days">Days</option>
            </select>
          </label>
          <label>
            <span>Start</span>
            <input type="datetime-local" value={start} onChange={(event) => setStart(event.target.value)} />
          </label>
          <label>
            <span>End</span>
            <input type="datetime-local" value={end} onChange={(event) => setEnd(event.target.value)} />
          </label>
        </div>
      ) : null}
      <div className="time-card">
        <div>
          <strong className="time-own">{formatClock(own)}</strong>
          <div className="time-detail">
            {range.label} · rolled-up {formatClock(rolled)}
          </div>
        </div>
        {timerRunningHere ? (
          <button type="button" className="icon-button" aria-label={`Stop timer for ${todo.displayId}`} onClick={() => void data.stopTimerWithFallback()}>
            <Square aria-hidden="true" />
          </button>
        ) : (
          <button type="button" className="icon-button" aria-label={`Start timer for ${todo.displayId}`} onClick={() => void data.startTimerWithFallback(todo.id)}>
            <Play aria-hidden="true" />
          </button>
        )}
      </div>
      {range.visibleLogs.length === 0 ? (
        <p className="muted">No time logs in this range.</p>
      ) : (
        <ul className="time-logs">
          {range.visibleLogs.map((log) => (
            <TimeLogRow key={log.id} log={log} liveSeconds={log.durationSeconds + (running?.id === log.id ? extra : 0)} data={data} />
          ))}
        </ul>
      )}
      <form
        className="manual-time"
        // Fractions of a minute are allowed; the numbers are checked here, not by the browser.
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          if (manualSeconds === null) return;
          void data.edits.addManualTimeLog({ todoId: todo.id, durationSeconds: manualSeconds });
          setManual('');
        }}
      >
        <input type="number" min={1} step="any" aria-label="Manual time minutes" placeholder="Minutes" value={manual} onChange={(event) => setManual(event.target.value)} />
        <button type="submit" className="secondary-button" aria-label="Add manual time" disabled={manual === ''}>
          Add
        </button>
      </form>
    </Section>
  );
}

export function SideRail({ todo, snapshot, data, timerRunningHere, onSelectTodo, onAddSubtask }: SideRailProps) {
  const [tag, setTag] = useState('');
  const [expanded, setExpanded] = useState(true);
  useEffect(() => setExpanded(true), [todo.id]);
  const parentText = useMemo(() => {
    const parent = todo.parentId === null ? undefined : snapshot.todos.find((entry) => entry.id === todo.parentId);
    return parent ? `${parent.displayId} ${parent.title}` : 'No parent';
  }, [todo.parentId, snapshot.todos]);
  const progress = subtaskProgress(todo);
  const sendTags = (tags: string[]) => void data.edits.setTags({ todoId: todo.id, tags });
  const trimmedTag = tag.trim();

  return (
    <aside className="side-rail" aria-label="Task details">
      <Section label="State" dot>
        <select
          className="rail-control"
          aria-label="State"
          value={todo.state}
          onChange={(event) => void data.requestTodoStateChange({ todoId: todo.id, state: event.target.value, actorName: USER_DISPLAY_NAME })}
        >
          {STATE_LABELS.map((state) => (
            <option key={state} value={state}>
              {state}
            </option>
          ))}
        </select>
      </Section>

      <Section label="Tags">
        <div className="tag-list">
          {todo.tags.map((entry, index) => (
            <button
              key={`${entry}-${index}`}
              type="button"
              className="tag-chip removable"
              aria-label={`Remove tag ${entry}`}
              onClick={() => sendTags(todo.tags.filter((_, at) => at !== index))}
            >
              {entry}
              <X aria-hidden="true" />
            </button>
          ))}
        </div>
        <form
          className="rail-inline-form"
          onSubmit={(event) => {
            event.preventDefault();
            if (!trimmedTag) return;
            // A refused tag stays in the field for another try.
            const typed = tag;
            void data.edits.setTags({ todoId: todo.id, tags: [...todo.tags, trimmedTag] }).then((result) => {
              if (result.ok) setTag((now) => (now === typed ? '' : now));
            });
          }}
        >
          <input className="rail-control" aria-label="Add tag" placeholder="Add tag" value={tag} onChange={(event) => setTag(event.target.value)} />
          <button type="submit" className="icon-button" aria-label="+" disabled={!trimmedTag}>
            <Plus aria-hidden="true" />
          </button>
        </form>
      </Section>

      <Section label="Priority">
        <select
          className="rail-control"
          aria-label="Priority"
          value={todo.priority}
          onChange={(event) => void data.edits.updatePriority({ todoId: todo.id, priority: event.target.value })}
        >
          {PRIORITIES.map((info) => (
            <option key={info.priority} value={info.priority}>
              {priorityMenuLabel(info.priority)}
            </option>
          ))}
        </select>
      </Section>

      <Section label="Parent">
        <TaskPicker
          label="Set parent"
          valueText={parentText}
          selectedId={todo.parentId}
          choices={() => [{ id: null, label: 'No parent' }, ...taskChoices(parentCandidates(todo, snapshot.todos))]}
          onPick={(choice) => {
            void data.mutations
              .reorderTodoMutation({ todoId: todo.id, newParentId: choice.id, newIndex: lastIndexUnder(todo, choice.id, snapshot.todos) })
              .catch(() => undefined);
          }}
        />
      </Section>

      <Section label="Subtasks">
        <button type="button" className="link-button" onClick={() => setExpanded(!expanded)}>
          {expanded ? 'Collapse subtasks' : 'Expand subtasks'}
        </button>
        <div className="progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(progress.percent)}>
          <div className="progress-fill" style={{ width: `${progress.percent}%` }} />
        </div>
        <div className="muted">
          {progress.done} / {progress.total}
        </div>
        {expanded ? (
          <>
            <ul className="rail-links">
              {todo.subtasks.map((sub) => (
                <li key={sub.id}>
                  <button type="button" className="rail-link" data-done={sub.done} onClick={() => onSelectTodo(sub.id)}>
                    <span className="rail-check" aria-hidden="true">
                      {sub.done ? '✓' : ''}
                    </span>
                    <span className="rail-link-title">{sub.title}</span>
                    <span className="display-id">{sub.displayId}</span>
                  </button>
                </li>
              ))}
            </ul>
            <button type="button" className="secondary-button" onClick={onAddSubtask}>
              Add subtask
            </button>
          </>
        ) : null}
      </Section>

      <Section label="Deadline">
        <DeadlineField todo={todo} data={data} />
      </Section>

      <TimeSection todo={todo} snapshot={snapshot} data={data} timerRunningHere={timerRunningHere} />

      <Section label="Dependencies">
        {todo.dependencies.length === 0 ? (
          <p className="muted">No dependencies.</p>
        ) : (
          <ul className="rail-links">
            {todo.dependencies.map((dep) => (
              <li key={dep.id} className="dependency-row">
                <button type="button" className="rail-link" title={`Open ${dep.displayId}`} onClick={() => onSelectTodo(dep.id)}>
                  <span className="display-id">{dep.displayId}</span>
                  <span className="rail-link-title">{dep.title}</span>
                </button>
                <button
                  type="button"
                  className="icon-button"
                  aria-label={`Remove dependency ${dep.displayId}`}
                  onClick={() => void data.edits.removeDependency({ todoId: todo.id, dependsOnTodoId: dep.id })}
                >
                  <X aria-hidden="true" />
                </button>
              </li>
            ))}
          </ul>
        )}
        <TaskPicker
          label="Add dependency"
          valueText="Add dependency..."
          choices={() => taskChoices(dependencyCandidates(todo, snapshot.todos))}
          onPick={(choice) => {
            if (choice.id !== null) void data.edits.addDependency({ todoId: todo.id, dependsOnTodoId: choice.id });
          }}
        />
      </Section>
    </aside>
  );
}
