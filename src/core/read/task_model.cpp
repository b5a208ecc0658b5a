// The task model behind every task summary and the rules that put one summary together from it.
// Runs under the store lock its caller holds and only reads. The whole-store read and the
// snapshot cache both go through `complete_summary`, so a summary kept from an earlier read
// is the one a fresh read gives. A related task whose state this build does not know belongs
// to a task left out of the list: it is skipped wherever a list would show it.

#include "core/read/task_model.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "core/projects/project_links.h"
#include "core/read/read_models.h"
#include "core/tasks/artifacts.h"
#include "core/tasks/time.h"
#include "core/worktrees/home_paths.h"

namespace core::read_models {
namespace {

// `node_from_row` reads these columns by position, so the order here and the indexes there change
// together. Both the whole-table read and the one-task read build their SQL from this list.
constexpr std::string_view kNodeColumns =
    "id, project_id, parent_id, context_project_id, position, seq, display_id, title, state";

// Builds the short form of a task. The label is kept as stored even when it maps to no known
// state, because `warn_unknown_states` prints it. `state` then stays empty, and that is what later
// code tests before showing the task.
TaskNode node_from_row(const sql::Row& row) {
    TaskNode node;
    node.id = row.int64(0);
    node.project_id = row.int64(1);
    node.parent_id = row.optional_int64(2);
    node.context_project_id = row.optional_int64(3);
    node.position = row.int64(4);
    node.seq = row.int64(5);
    node.display_id = row.text(6);
    node.title = row.text(7);
    node.state_label = row.text(8);
    if (auto state = TodoState::from_label(node.state_label)) node.state = *state;
    return node;
}

// Reads five neighbouring columns starting at `first`: id, start, end, duration and source. Both
// callers select the owning task's id in column 0 and so pass 1.
TimeLogSummary time_log_at(const sql::Row& row, int first) {
    auto ended_at = row.optional_text(first + 2);
    // Worked out before `ended_at` is moved into the summary. A log without an end is a running
    // one.
    const bool running = !ended_at;
    return TimeLogSummary{row.int64(first),     row.text(first + 1), std::move(ended_at),
                          row.int64(first + 3), row.text(first + 4), running};
}

// The columns `event_at` reads, from "events".
constexpr std::string_view kEventColumns =
    "todo_id, id, event_type = 'state_changed', created_at, message IS NOT NULL, actor_name, actor_type, message, "
    "conversation_id, link";

// Column 1, the event's own id, is not kept in the row: callers that need it read it themselves or
// asked for the event by it.
EventRow event_at(const sql::Row& row) {
    EventRow event{row.int64(0), row.boolean(2), row.text(3), std::nullopt};
    // Tests the SQL's `message IS NOT NULL`, so an event with an empty message still has one,
    // while a null message gives none.
    if (row.boolean(4)) {
        event.message = MessageRow{event.todo_id, row.text(5), row.text(6), event.created_at, row.text(7),
                                   row.optional_text(8), row.optional_text(9)};
    }
    return event;
}

// The task's newest event and newest state change, from its events in the index.
EventMarks marks_of(const EventIndex& index, const std::vector<EventIndex::Entry>& events) {
    // The ids start at 0, which stands for "no such event" here and in the code that reads the
    // marks. `events` has to be in ascending id order, since the last entry is taken as the
    // newest.
    EventMarks marks;
    if (events.empty()) return marks;
    marks.newest_id = events.back().id;
    marks.newest_at = index.created_at(events.back());
    // Walks back from the newest and stops at the first state change. With ids 3 (a state change),
    // 5 and 9 the marks are newest 9 and state 3.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (!it->state_changed) continue;
        marks.state_id = it->id;
        marks.state_at = index.created_at(*it);
        break;
    }
    return marks;
}

// Summary order for time logs: latest start first, and the higher id first when two starts are
// equal. Starts are compared as text. `put_time_log` searches lists with this same order, so the
// two have to agree.
bool log_before(const TimeLogSummary& a, const TimeLogSummary& b) {
    if (a.started_at != b.started_at) return a.started_at > b.started_at;
    return a.id > b.id;
}

// Runs `sql` with `params` bound and hands each row to `add`.
template <typename Add, typename... Params>
Unit for_each_row(sql::Connection& conn, std::string_view sql, Add add, const Params&... params) {
    // An error from preparing, binding, stepping or `add` ends the read at once. Rows handed over
    // before it have already been taken in, so a caller that gets an error holds a partly filled
    // result.
    auto stmt = TRY(sql::Statement::prepare(conn, sql));
    if constexpr (sizeof...(Params) > 0) TRY(stmt.bind_all(params...));
    while (TRY(stmt.step())) TRY(add(stmt.row()));
    return {};
}

// Callers append their own WHERE and ORDER BY. The join drops a task whose project row is gone,
// and `task_row` reads the columns by position, from 0 for the id to 23 for `updated_at`.
constexpr std::string_view kTaskRowSql =
    "SELECT t.id, t.project_id, t.parent_id, t.context_project_id, t.position, t.display_id, t.title, "
    "t.description_markdown, t.journal_markdown, t.artifact_markdown, t.description_panel_hidden, "
    "t.execution_panel_hidden, t.description_toc_hidden, t.artifact_toc_hidden, t.state, t.starred, t.priority, "
    "t.deadline, t.worktree_name, t.worktree_path, t.worktree_merged_at, t.omp_session_id, t.created_at, "
    "t.updated_at FROM todos t JOIN projects p ON p.id = t.project_id";

// Written to standard error, or gathered in `into` when given.
void warn_left_out(std::int64_t id, std::string_view display_id, std::string_view label,
                   std::string* into = nullptr) {
    // The whole line is built before it is written, so it goes out in one call. The label comes
    // straight from the store and may not be valid UTF-8, hence the lossy conversion.
    std::string line = "warning: task ";
    line += display_id;
    line += " (id " + std::to_string(id) + ") left out: its state \"";
    line += text::lossy_utf8(label);
    line += "\" is not known to this version\n";
    if (into != nullptr)
        *into += line;
    else
        std::fputs(line.c_str(), stderr);
}

// The task's own columns; `artifact_markdown` holds the stored copy until the file is read.
// Nothing for a task whose state is unknown (warned about once).
std::optional<TodoSummary> task_row(const sql::Row& row, std::string* warnings = nullptr) {
    TodoSummary s;
    // The state is looked up before anything else is read, so the long texts of a task that is
    // left out are not copied.
    auto state = TodoState::from_label(row.text(14));
    if (!state) {
        warn_left_out(row.int64(0), row.text(5), row.text(14), warnings);
        return std::nullopt;
    }
    s.state = *state;
    s.id = row.int64(0);
    s.project_id = row.int64(1);
    s.parent_id = row.optional_int64(2);
    s.context_project_id = row.optional_int64(3);
    s.position = row.int64(4);
    s.display_id = row.text(5);
    s.title = row.text(6);
    s.description_markdown = row.text(7);
    s.journal_markdown = row.text(8);
    s.artifact_markdown = row.text(9);
    s.description_panel_hidden = row.boolean(10);
    s.execution_panel_hidden = row.boolean(11);
    s.description_toc_hidden = row.boolean(12);
    s.artifact_toc_hidden = row.boolean(13);
    s.starred = row.boolean(15);
    s.priority = row.text(16);
    s.deadline = row.optional_text(17);
    s.worktree_name = row.optional_text(18);
    s.worktree_path = row.optional_text(19);
    s.worktree_merged_at = row.optional_text(20);
    s.omp_session_id = row.optional_text(21);
    s.created_at = row.text(22);
    s.updated_at = row.text(23);
    return s;
}

// The last branch takes every name that is not "omp" or "codex". That is right only because both
// queries feeding it filter on the three providers; one more provider needs a branch here and a
// change in both queries.
void put_provider(TaskExtras& extras, const std::string& provider, std::optional<std::string> session) {
    if (provider == "omp") {
        extras.omp = std::move(session);
    } else if (provider == "codex") {
        extras.codex = std::move(session);
    } else {
        extras.claude = std::move(session);
    }
}

// Read for a whole id range at once, for the bulk read. `read_task_extras` asks the same for one
// task and has to name the same providers.
constexpr std::string_view kProviderSql =
    "SELECT todo_id, provider, session_id FROM todo_provider_state WHERE provider IN ('omp', 'codex', 'claude') "
    "AND todo_id BETWEEN ?1 AND ?2";

// Adds up the task's logs as of `now`; a task with no logs has 0. Only this task's time is counted
// here, the time below it is added in `complete_summary`.
std::int64_t own_seconds(const TaskModel& model, std::int64_t id, Instant now) {
    const auto it = model.time_logs.find(id);
    if (it == model.time_logs.end()) return 0;
    std::int64_t total = 0;
    for (const auto& log : it->second) {
        const std::optional<std::string_view> ended =
            log.ended_at ? std::optional<std::string_view>(*log.ended_at) : std::nullopt;
        total += time::time_log_seconds(log.started_at, ended, log.duration_seconds, now);
    }
    // The floor applies to the sum and not to each log: 100 and -30 give 70, while 30 and -50 give
    // 0.
    return std::max<std::int64_t>(0, total);
}

// A horizon is the first moment at which something computed from the clock would read differently;
// empty means no such moment is known. Each source offers its own moment and the smallest stays.
void earliest(Horizon& horizon, Instant at) {
    if (!horizon || at < *horizon) horizon = at;
}

// When the time of the task's running logs next changes: each counts whole seconds from its
// start, at least 0.
void running_log_horizon(const TaskModel& model, std::int64_t id, Instant now, Horizon& horizon) {
    const auto it = model.time_logs.find(id);
    if (it == model.time_logs.end()) return;
    for (const auto& log : it->second) {
        // A finished log no longer grows with the clock, so it sets no moment.
        if (log.ended_at) continue;
        const auto start = parse_rfc3339(log.started_at);
        // A start that does not parse gives no moment to count from, so the log adds nothing to
        // the horizon.
        if (!start) continue;
        const auto elapsed = std::max<long long>(0, whole_seconds_between(start->instant, now));
        // With a start 90 seconds ago the count is 90 and next changes at start + 91. With a start
        // still 10 seconds ahead the count is held at 0, and the moment is start + 1, when it
        // first reaches 1.
        earliest(horizon, start->instant.plus_seconds(elapsed + 1));
    }
}

// Computes the seconds and their horizon from the same `now`, so the moment given is the first one
// after the count it comes with.
OwnTime own_time_now(const TaskModel& model, std::int64_t id, Instant now) {
    OwnTime own{own_seconds(model, id, now), std::nullopt};
    running_log_horizon(model, id, now, own.changes);
    return own;
}

// A subtask's own time is counted by its ancestors' summaries too: it is kept for them. A task
// without a parent is counted by its own summary alone.
const OwnTime& own_time(const SummaryInputs& inputs, std::int64_t id) {
    // The empty entry is added first and filled only when it is new, so one lookup serves both
    // cases. Kept values hold for one model and one `now`; with either changed, `own_times` has to
    // start empty again.
    auto [it, fresh] = inputs.own_times.try_emplace(id);
    if (fresh) it->second = own_time_now(inputs.model, id, inputs.now);
    return it->second;
}

// An empty horizon puts no limit on the other one, so it is passed over instead of clearing it.
void earliest(Horizon& horizon, const Horizon& at) {
    if (at) earliest(horizon, *at);
}

// The next whole-second age at which the compact label reads differently.
std::int64_t next_label_change(std::int64_t seconds) {
    // Has to follow the steps of `time::format_compact_age`, or a kept label would outlive its
    // wording. Below two minutes the next change is at 120; below a day it is the next full
    // minute, so 150 gives 180; from a day on it is the next full hour, so 90,000 gives 93,600.
    if (seconds < 120) return 120;
    if (seconds < 86'400) return (seconds / 60 + 1) * 60;
    return (seconds / 3'600 + 1) * 3'600;
}

// The listing of each project's artifact folder, made once: most tasks have no artifact file,
// and trying to open each one costs a system call per task.
class ListedArtifacts final : public ArtifactReader {
public:
    // `folder` is listed only on the first call for a project; later calls answer from the names
    // gathered then. A file added after that is not seen by this reader, so a later read of the
    // store needs a new one.
    std::optional<std::string> read(std::int64_t project_id, const std::filesystem::path& folder,
                                    const std::string& name) override {
        auto [it, listed_now] = names_.try_emplace(project_id);
        if (listed_now) {
            // A folder that is missing or unreadable holds no artifacts.
            std::error_code ec;
            // When opening fails, `ec` is set and the loop does not run, which leaves an empty
            // set: the project is not listed again and each of its names is answered with nothing.
            // An error midway keeps the names found so far.
            std::filesystem::directory_iterator entries(folder, ec);
            for (; !ec && entries != std::filesystem::directory_iterator(); entries.increment(ec))
                it->second.insert(entries->path().filename().native());
        }
        if (!it->second.contains(name)) return std::nullopt;
        // Only names found in the listing reach the file system again.
        return actions::read_artifact_text(folder / name);
    }

private:
    std::unordered_map<std::int64_t, std::unordered_set<std::string>> names_;
};

// A display id without dots, path separators or NUL: its file name needs no rule of the path's.
bool plain_display_id(std::string_view display_id) {
    // The length 4 is given explicitly because the literal ends in a NUL that has to be searched
    // for; without it the view would stop before that character.
    return display_id.find_first_of(std::string_view("./\\\0", 4)) == std::string_view::npos;
}

}  // namespace

// The nearest context project up the parent chain, over listed tasks only.
std::optional<std::int64_t> effective_context(const TaskModel& model, std::int64_t todo_id) {
    // Chains are short: the tasks passed are recorded only after the first steps. A walk that
    // comes back to one of them (a cycle in a damaged file) would only go round again.
    constexpr int kUnrecordedSteps = 32;
    // Stays empty for chains of up to 32 steps, so the usual walk allocates nothing. In a cycle of
    // two tasks, steps 32 and 33 record both of them and step 34 meets the first again and ends
    // the walk.
    std::unordered_set<std::int64_t> passed;
    std::int64_t current = todo_id;
    for (int step = 0;; ++step) {
        const TaskNode* node = model.node(current);
        // An ancestor that is missing or not listed ends the search with no context. The walk does
        // not look past it to a context further up.
        if (node == nullptr || !model.listed(*node)) return std::nullopt;
        // The walk begins at the task itself, so its own context project wins over any above it.
        if (node->context_project_id) return node->context_project_id;
        const auto parent = node->parent_id;
        if (!parent || (step >= kUnrecordedSteps && !passed.insert(*parent).second)) return std::nullopt;
        current = *parent;
    }
}

// Each reader starts with nothing listed, so one made for a read sees the folders as they are at
// that time.
std::unique_ptr<ArtifactReader> folder_listing_reader() { return std::make_unique<ListedArtifacts>(); }

// Gives a task's artifact file in two forms: folder and name for opening it, and the path to show.
// Nothing is opened here, so a result does not mean the file exists. The folder's part is worked
// out once per project and kept in `folders_`.
std::optional<ArtifactReader::File> ArtifactReader::locate(const std::filesystem::path& data_dir,
                                                           std::int64_t project_id, std::string_view display_id) {
    auto [it, fresh] = folders_.try_emplace(project_id);
    FolderPaths& folder = it->second;
    // The shown form of one file stands for every plain name in the folder, unless the home
    // folder's path could hold that name (then it is shown by the whole rule).
    constexpr std::string_view kSample = "x.md";
    if (fresh) {
        folder.path = actions::project_artifact_folder(data_dir, project_id);
        folder.home = actions::home_folder();
        // If the home path itself contained "x.md", the sample could be altered in a way other
        // names are not, so the shortcut is not prepared.
        const bool home_plain = !folder.home || folder.home->find(kSample) == std::string::npos;
        if (home_plain && text::is_valid_utf8(folder.path.native())) {
            std::string shown = actions::home_aliased_path(folder.path / kSample);
            // The minimum keeps the subtraction from wrapping when the shown form is shorter than
            // the sample. For "~/store/x.md", 12 characters, the cut is 8 and the prefix kept is
            // "~/store/"; a file "a.md" is then shown as "~/store/a.md".
            const std::size_t cut = shown.size() - std::min(shown.size(), kSample.size());
            if (shown.ends_with(kSample) && cut > 0 && shown[cut - 1] == '/') {
                shown.resize(cut);
                folder.shown_prefix = std::move(shown);
            }
        }
    }
    auto name = actions::todo_artifact_file_name(display_id);
    // A display id that yields no file name has no artifact file, and the summary then carries no
    // artifact path.
    if (!name) return std::nullopt;
    File file;
    // Points into the entry held by `folders_`, so the reader has to outlive the result.
    file.folder = &folder.path;
    file.name = std::move(*name);
    // The prefix is used only where gluing it to the name gives what the full rule would. A dotted
    // display id, a name that is not UTF-8, or one found within the home path takes the slower
    // call below.
    const bool by_prefix = folder.shown_prefix && plain_display_id(display_id) && text::is_valid_utf8(file.name) &&
                           (!folder.home || folder.home->find(file.name) == std::string::npos);
    if (by_prefix) {
        file.shown.reserve(folder.shown_prefix->size() + file.name.size());
        file.shown += *folder.shown_prefix;
        file.shown += file.name;
    } else {
        file.shown = actions::home_aliased_path(folder.path / file.name);
    }
    return file;
}

// Uses the same condition as the task list, whose join drops tasks without a project: a task that
// would not be listed anyway gets no warning. Sorting by id keeps the order of the lines the same
// from run to run.
void warn_unknown_states(const TaskModel& model) {
    std::vector<const TaskNode*> unknown;
    for (const auto& [id, node] : model.nodes)
        if (!node.state && model.project_ids.contains(node.project_id)) unknown.push_back(&node);
    std::sort(unknown.begin(), unknown.end(), [](const TaskNode* a, const TaskNode* b) { return a->id < b->id; });
    for (const TaskNode* node : unknown) warn_left_out(node->id, node->display_id, node->state_label);
}

// Null when there is no such task, which callers meet with parent, dependency and link ids that
// lead nowhere. The pointer is good only until that task is replaced or removed by `put_node`.
const TaskNode* TaskModel::node(std::int64_t id) const {
    const auto it = nodes.find(id);
    return it == nodes.end() ? nullptr : &it->second;
}

// Restores one parent's list after a change. Every id in it has to be in `nodes` already, since
// the comparison looks both up with `at`, which throws for a missing one.
void TaskModel::sort_children(std::int64_t parent_id) {
    const auto it = children.find(parent_id);
    if (it == children.end()) return;
    auto& ids = it->second;
    if (ids.empty()) {
        // An emptied list is removed with its key, so a key in `children` means there is at least
        // one child.
        children.erase(it);
        return;
    }
    std::sort(ids.begin(), ids.end(), [&](std::int64_t a, std::int64_t b) {
        const TaskNode& x = nodes.at(a);
        const TaskNode& y = nodes.at(b);
        // Position decides first, then `seq`, then the id, which no two tasks share. Equal
        // positions therefore still give one fixed order.
        if (x.position != y.position) return x.position < y.position;
        if (x.seq != y.seq) return x.seq < y.seq;
        return a < b;
    });
}

// Adds, replaces or, with an empty `node`, removes a task. The list of the task's own children is
// left as it is, because it is keyed by their parent id: replacing a task does not lose its
// subtasks.
void TaskModel::put_node(std::int64_t id, std::optional<TaskNode> node) {
    std::optional<std::int64_t> old_parent;
    if (const auto it = nodes.find(id); it != nodes.end()) {
        // Taken from the stored node before it is erased; the new node may name another parent,
        // and the id has to leave the old list.
        old_parent = it->second.parent_id;
        if (old_parent) {
            auto& siblings = children[*old_parent];
            std::erase(siblings, id);
        }
        nodes.erase(it);
    }
    std::optional<std::int64_t> new_parent;
    if (node) {
        new_parent = node->parent_id;
        nodes.emplace(id, std::move(*node));
        if (new_parent) children[*new_parent].push_back(id);
    }
    // Sorting waits until `nodes` holds the new values, as the order is read from there. The old
    // parent is sorted even when the task stays under it, since its position may have changed; the
    // second call is only for a move to another parent.
    if (old_parent) sort_children(*old_parent);
    if (new_parent && new_parent != old_parent) sort_children(*new_parent);
}

// Replaces all logs of one task. `logs` is kept in the order given, so it has to come in summary
// order already.
void TaskModel::put_time_logs(std::int64_t todo_id, std::vector<TimeLogSummary> logs) {
    if (const auto it = time_logs.find(todo_id); it != time_logs.end()) {
        // The old owner entries go before the new ones are written; the other way round, a log
        // present in both lists would lose its owner.
        for (const auto& log : it->second) time_log_owner.erase(log.id);
        time_logs.erase(it);
    }
    if (logs.empty()) return;
    for (const auto& log : logs) time_log_owner[log.id] = todo_id;
    time_logs.emplace(todo_id, std::move(logs));
}

// Adds, replaces or, with an empty `log`, removes one log. The old copy is found through
// `time_log_owner` and not through the new row, so a log that moved to another task leaves its
// former list.
void TaskModel::put_time_log(std::int64_t log_id, std::optional<std::pair<std::int64_t, TimeLogSummary>> log) {
    if (const auto owner = time_log_owner.find(log_id); owner != time_log_owner.end()) {
        if (const auto it = time_logs.find(owner->second); it != time_logs.end()) {
            std::erase_if(it->second, [&](const TimeLogSummary& l) { return l.id == log_id; });
            // A task without logs has no key in `time_logs`, the same as after a full load.
            if (it->second.empty()) time_logs.erase(it);
        }
        time_log_owner.erase(owner);
    }
    if (!log) return;
    auto& list = time_logs[log->first];
    // Keeps the list sorted without sorting it again: a start of 08:30 lands between 09:00 and
    // 08:00. The search runs before the move takes effect, because `std::move` is only a cast
    // until `insert` uses the value.
    list.insert(std::upper_bound(list.begin(), list.end(), log->second, log_before), std::move(log->second));
    time_log_owner[log_id] = log->first;
}

// The timestamps of all events share one string, and an entry holds only where its text begins and
// how long it is. With 40 characters stored, a new text of 20 gets offset 40 and length 20, so the
// offset has to be taken before the text is appended.
EventIndex::Entry EventIndex::add_time(std::int64_t id, std::string_view created_at, bool state_changed) {
    Entry entry{id, static_cast<std::uint32_t>(times.size()), static_cast<std::uint32_t>(created_at.size()),
                state_changed};
    times += created_at;
    return entry;
}

// Hands out the remaining ids from either end without overlap. With 1 to 10 left and blocks of 4,
// a take from the low end gives 1 to 4, one from the high end gives 7 to 10, and the next gives
// the remaining 5 and 6. After that nothing is returned.
std::optional<IdRange> IdBlocks::take(bool from_low) {
    if (!left_ || left_->first > left_->last) return std::nullopt;
    auto& [low, high] = *left_;
    // Unsigned, so that no span of 64-bit ids overflows.
    if (static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low) < block_) return std::exchange(left_, {});
    const auto block = static_cast<std::int64_t>(block_);
    if (from_low) {
        // `low` and `high` are references into `left_`, so changing them is what marks the block
        // as taken.
        low += block;
        return IdRange{low - block, low - 1};
    }
    high -= block;
    return IdRange{high + 1, high + block};
}

// Adds, replaces or, with an empty `row`, removes one event and renews the marks of the tasks
// involved. `owners` has to include the task that holds the event now, or its old entry would
// stay. The model has to have been given an event index first.
void TaskModel::put_event(std::int64_t event_id, std::optional<EventRow> row,
                          const std::unordered_set<std::int64_t>& owners) {
    auto& index = *event_index;
    const auto by_id = [](const EventIndex::Entry& entry, std::int64_t id) { return entry.id < id; };
    std::unordered_set<std::int64_t> touched;
    for (const auto owner : owners) {
        const auto it = index.by_task.find(owner);
        if (it == index.by_task.end()) continue;
        auto& list = it->second;
        // Each task's entries are in ascending id order, which makes the binary search possible;
        // the insertion below keeps that order.
        const auto at = std::lower_bound(list.begin(), list.end(), event_id, by_id);
        if (at == list.end() || at->id != event_id) continue;
        list.erase(at);
        touched.insert(owner);
    }
    // Removed in every case, so an event whose new row has no message does not keep the old one.
    index.messages.erase(event_id);
    if (row) {
        auto& list = index.by_task[row->todo_id];
        const auto at = std::lower_bound(list.begin(), list.end(), event_id, by_id);
        // The time is appended to the shared text even for a replaced event. The former text stays
        // there unreferenced, since cutting it out would shift the offsets of all later entries.
        list.insert(at, index.add_time(event_id, row->created_at, row->state_changed));
        if (row->message) index.messages.insert_or_assign(event_id, std::move(*row->message));
        touched.insert(row->todo_id);
    }
    for (const auto todo_id : touched) {
        const auto it = index.by_task.find(todo_id);
        // With its last event gone, a task loses both its list and its marks, and its summary then
        // falls back to `updated_at` for the last activity.
        if (it == index.by_task.end() || it->second.empty()) {
            if (it != index.by_task.end()) index.by_task.erase(it);
            events.erase(todo_id);
        } else {
            events.insert_or_assign(todo_id, marks_of(index, it->second));
        }
    }
}

// Nearest parent first: for 5 under 3 under 1 it gives 3, 1. A parent id is included even when no
// such task exists, and the walk ends there. The task itself is not in the result, not even in a
// cycle.
std::vector<std::int64_t> TaskModel::ancestors(std::int64_t id) const {
    std::vector<std::int64_t> out;
    std::unordered_set<std::int64_t> visited{id};
    const TaskNode* current = node(id);
    while (current != nullptr && current->parent_id && visited.insert(*current->parent_id).second) {
        out.push_back(*current->parent_id);
        current = node(*current->parent_id);
    }
    return out;
}

// A task comes before those below it, but the rest of the order is not the display order, because
// the pending ones are taken from the end. Children of unknown state are included, unlike in the
// time roll-up.
std::vector<std::int64_t> TaskModel::descendants(std::int64_t id) const {
    std::vector<std::int64_t> out;
    std::unordered_set<std::int64_t> visited{id};
    std::vector<std::int64_t> pending{id};
    while (!pending.empty()) {
        const std::int64_t current = pending.back();
        pending.pop_back();
        const auto it = children.find(current);
        if (it == children.end()) continue;
        for (const auto child : it->second) {
            // `visited` starts with the task itself, so a cycle neither repeats a task nor returns
            // the starting one.
            if (!visited.insert(child).second) continue;
            out.push_back(child);
            pending.push_back(child);
        }
    }
    return out;
}

// Fills `nodes`, `children` and `project_ids`. Children are grouped by parent id, so a child's row
// may come before its parent's.
Unit load_task_nodes(sql::Connection& conn, TaskModel& model) {
    static const std::string nodes_sql = "SELECT " + std::string(kNodeColumns) + " FROM todos";
    TRY(for_each_row(conn, nodes_sql, [&](const sql::Row& row) -> Unit {
        auto node = node_from_row(row);
        const std::int64_t id = node.id;
        if (node.parent_id) model.children[*node.parent_id].push_back(id);
        model.nodes.emplace(id, std::move(node));
        return {};
    }));
    // Runs only after all nodes are in, since sorting looks them up. No list is empty at this
    // point, so `sort_children` erases nothing from the map being walked.
    for (auto& [parent, ids] : model.children) model.sort_children(parent);
    return for_each_row(conn, "SELECT id FROM projects", [&](const sql::Row& row) -> Unit {
        model.project_ids.insert(row.int64(0));
        return {};
    });
}

// `only` limits the logs kept to those tasks; null keeps all. The table is read through in both
// cases.
Unit load_time_logs(sql::Connection& conn, TaskModel& model, const std::unordered_set<std::int64_t>* only) {
    // Read in row order and put in summary order here, per task: SQLite's sort of every log
    // cost more than reading them. Its order ranks a start by its type before its bytes (a blob
    // above text, text above null), so the rare start that is not text keeps its rank.
    std::unordered_map<std::int64_t, std::int64_t> ranks;
    TRY(for_each_row(conn,
                     "SELECT todo_id, id, started_at, ended_at, duration_seconds, source, "
                     "(typeof(started_at) = 'blob') - (started_at IS NULL) FROM time_logs",
                     [&](const sql::Row& row) -> Unit {
                         const std::int64_t owner = row.int64(0);
                         if (only != nullptr && !only->contains(owner)) return {};
                         auto log = time_log_at(row, 1);
                         // The SQL gives 1 for a blob start, -1 for a null one and 0 otherwise.
                         // Only the exceptions are stored, so `ranks` is normally empty and the
                         // sort skips the lookup.
                         if (const auto rank = row.int64(6); rank != 0) ranks.emplace(log.id, rank);
                         model.time_log_owner[log.id] = owner;
                         model.time_logs[owner].push_back(std::move(log));
                         return {};
                     }));
    const auto rank_of = [&](const TimeLogSummary& log) -> std::int64_t {
        if (ranks.empty()) return 0;
        const auto it = ranks.find(log.id);
        return it == ranks.end() ? 0 : it->second;
    };
    for (auto& [owner, logs] : model.time_logs) {
        if (logs.size() < 2) continue;
        std::sort(logs.begin(), logs.end(), [&](const TimeLogSummary& a, const TimeLogSummary& b) {
            // Higher rank first, because the list runs from the latest start down: blobs, then
            // text, then nulls. Within one rank `log_before` decides.
            if (const auto x = rank_of(a), y = rank_of(b); x != y) return x > y;
            return log_before(a, b);
        });
    }
    return {};
}

// Groups links by the task they are shown under. The query's order by position and id carries over
// into each list, and `read_links` uses the same order for one task.
Unit load_links(sql::Connection& conn, TaskModel& model) {
    return for_each_row(conn,
                        "SELECT target_parent_todo_id, id, source_todo_id, target_project_id, position FROM todo_links "
                        "WHERE target_parent_todo_id IS NOT NULL ORDER BY target_parent_todo_id, position ASC, id ASC",
                        [&](const sql::Row& row) -> Unit {
                            model.links[row.int64(0)].push_back(
                                LinkRow{row.int64(1), row.int64(2), row.int64(3), row.int64(4)});
                            return {};
                        });
}

// Passing false for `time_logs` leaves that part of the model untouched, for a caller that fills
// it by other means.
Unit load_model_rows(sql::Connection& conn, TaskModel& model, bool time_logs) {
    TRY(load_task_nodes(conn, model));
    if (time_logs) TRY(load_time_logs(conn, model, nullptr));
    TRY(for_each_row(conn, "SELECT todo_id, depends_on_todo_id FROM dependencies", [&](const sql::Row& row) -> Unit {
        model.dependencies[row.int64(0)].push_back(row.int64(1));
        return {};
    }));
    return load_links(conn, model);
}

Result<EventIndex> load_event_index(sql::Connection& conn) {
    EventIndex index;
    TRY(read_events(conn, index, IdRange{}));
    return index;
}

// Appends the events of `ids` to `index`. Anything the index already holds has to have lower ids,
// since entries are added at the end of each task's list and other code relies on ascending order.
Unit read_events(sql::Connection& conn, EventIndex& index, IdRange ids) {
    static const std::string sql =
        "SELECT " + std::string(kEventColumns) + " FROM events WHERE id BETWEEN ?1 AND ?2 ORDER BY id ASC";
    // Kept across rows, so it relies on `by_task` not moving its lists when another task is added.
    std::vector<EventIndex::Entry>* last = nullptr;
    std::int64_t last_task = 0;
    return for_each_row(
        conn, sql,
        [&](const sql::Row& row) -> Unit {
            const std::int64_t todo_id = row.int64(0);
            const std::int64_t id = row.int64(1);
            // Events of one task often come together: the list found last is tried first.
            if (last == nullptr || todo_id != last_task) {
                last = &index.by_task[todo_id];
                last_task = todo_id;
            }
            // The time is taken as a view and copied once, into the shared text. The full row is
            // built by `event_at` only for events with a message, which spares the others their
            // string copies.
            last->push_back(index.add_time(id, row.text_view(3), row.boolean(2)));
            if (row.boolean(4))
                index.messages.emplace_hint(index.messages.end(), id, event_at(row).message.value());
            return {};
        },
        ids.first, ids.last);
}

// Joins two parts read separately. `later` has to hold the higher ids, as its entries go behind
// those already there without a sort.
void append_events(EventIndex& index, EventIndex later) {
    // Offsets in `later` count from the start of its own text. Taken before the two are joined,
    // this length is what they shift by: with 100 characters already here, an entry at 40 moves to
    // 140.
    const auto base = static_cast<std::uint32_t>(index.times.size());
    index.times += later.times;
    for (auto& [todo_id, entries] : later.by_task) {
        auto& into = index.by_task[todo_id];
        // Marks where the added entries begin, so that those already in the list are not shifted a
        // second time.
        const std::size_t from = into.size();
        if (into.empty())
            into = std::move(entries);
        else
            into.insert(into.end(), entries.begin(), entries.end());
        for (auto entry = into.begin() + static_cast<std::ptrdiff_t>(from); entry != into.end(); ++entry)
            entry->at += base;
    }
    index.messages.merge(later.messages);
}

// Rebuilds the marks of all tasks from the index before it is moved into the model. Clearing first
// drops the marks of tasks that have no events in the new index.
void use_event_index(TaskModel& model, EventIndex index) {
    model.events.clear();
    for (const auto& [todo_id, events] : index.by_task) model.events.emplace(todo_id, marks_of(index, events));
    model.event_index = std::move(index);
}

// The marks come out the same either way. With `index_events` the index is kept as well, which
// `put_event` needs; without it only the marks are gathered, and the messages are not read.
Result<TaskModel> load_task_model(sql::Connection& conn, bool index_events) {
    TaskModel model;
    TRY(load_model_rows(conn, model));
    if (index_events) {
        use_event_index(model, TRY(load_event_index(conn)));
        return model;
    }
    // Newest first: the first row seen for a task is its newest.
    TRY(for_each_row(conn, "SELECT todo_id, id, event_type = 'state_changed', created_at FROM events ORDER BY id DESC",
                     [&](const sql::Row& row) -> Unit {
                         auto& marks = model.events[row.int64(0)];
                         // An id of 0 still means "not set", so later, older rows change nothing.
                         // For rows 9 (other), 7 and 5 (both state changes) the newest is 9 and
                         // the state change is 7.
                         if (marks.newest_id == 0) {
                             marks.newest_id = row.int64(1);
                             marks.newest_at = row.text(3);
                         }
                         if (marks.state_id == 0 && row.boolean(2)) {
                             marks.state_id = row.int64(1);
                             marks.state_at = row.text(3);
                         }
                         return {};
                     }));
    return model;
}

// Empty when the task is gone, which is the form `put_node` takes as a removal. A task of unknown
// state still gives a node, one without a state.
Result<std::optional<TaskNode>> read_task_node(sql::Connection& conn, std::int64_t id) {
    static const std::string sql = "SELECT " + std::string(kNodeColumns) + " FROM todos WHERE id = ?1";
    return sql::query_optional(conn, sql, node_from_row, id);
}

// Gives the log with its owner, in the form `put_time_log` takes; a deleted log gives nothing and
// so removes the old copy.
Result<std::optional<std::pair<std::int64_t, TimeLogSummary>>> read_time_log(sql::Connection& conn,
                                                                             std::int64_t log_id) {
    return sql::query_optional(
        conn, "SELECT todo_id, id, started_at, ended_at, duration_seconds, source FROM time_logs WHERE id = ?1",
        [](const sql::Row& row) { return std::pair{row.int64(0), time_log_at(row, 1)}; }, log_id);
}

// Finds one task's marks straight from the table, with the same result as `marks_of`. The ids stay
// 0 for what does not exist, and a task without events skips the second query.
Result<EventMarks> read_event_marks(sql::Connection& conn, std::int64_t todo_id) {
    EventMarks marks;
    const auto newest = TRY(sql::query_optional(
        conn, "SELECT id, created_at FROM events WHERE todo_id = ?1 ORDER BY id DESC LIMIT 1",
        [](const sql::Row& row) { return std::pair{row.int64(0), row.text(1)}; }, todo_id));
    if (!newest) return marks;
    marks.newest_id = newest->first;
    marks.newest_at = newest->second;
    const auto state = TRY(sql::query_optional(
        conn,
        "SELECT id, created_at FROM events WHERE todo_id = ?1 AND event_type = 'state_changed' "
        "ORDER BY id DESC LIMIT 1",
        [](const sql::Row& row) { return std::pair{row.int64(0), row.text(1)}; }, todo_id));
    if (state) {
        marks.state_id = state->first;
        marks.state_at = state->second;
    }
    return marks;
}

// Gives the form `put_event` takes: nothing when the event no longer exists, otherwise the row
// with its message, if it has one.
Result<std::optional<EventRow>> read_event(sql::Connection& conn, std::int64_t event_id) {
    static const std::string sql = "SELECT " + std::string(kEventColumns) + " FROM events WHERE id = ?1";
    return sql::query_optional(conn, sql, event_at, event_id);
}

// The query sets no order, because `complete_summary` sorts the dependencies it shows by display
// id.
Result<std::vector<std::int64_t>> read_dependencies(sql::Connection& conn, std::int64_t todo_id) {
    return sql::query_all(conn, "SELECT depends_on_todo_id FROM dependencies WHERE todo_id = ?1", sql::first_int64,
                          todo_id);
}

Result<std::vector<LinkRow>> read_links(sql::Connection& conn, std::int64_t target_parent_todo_id) {
    return sql::query_all(
        conn,
        "SELECT id, source_todo_id, target_project_id, position FROM todo_links WHERE target_parent_todo_id = ?1 "
        "ORDER BY position ASC, id ASC",
        [](const sql::Row& row) { return LinkRow{row.int64(0), row.int64(1), row.int64(2), row.int64(3)}; },
        target_parent_todo_id);
}

Result<TaskExtras> read_task_extras(sql::Connection& conn, std::int64_t todo_id) {
    TaskExtras extras;
    extras.tags = TRY(tags_for_todo(conn, todo_id));
    TRY(sql::query_all(
        conn,
        "SELECT provider, session_id FROM todo_provider_state WHERE todo_id = ?1 "
        "AND provider IN ('omp', 'codex', 'claude')",
        [&](const sql::Row& row) {
            // The rows are wanted for their effect on `extras`. The 0 is only there because
            // `query_all` collects what the function returns.
            put_provider(extras, row.text(0), row.optional_text(1));
            return 0;
        },
        todo_id));
    return extras;
}

// Only the stored columns are filled; the rest is up to `complete_summary`. The result is empty
// when there is no such task, when its project is missing, and when its state is unknown, the last
// with a warning on standard error.
Result<std::optional<TodoSummary>> read_task_row(sql::Connection& conn, std::int64_t todo_id) {
    static const std::string sql = std::string(kTaskRowSql) + " WHERE t.id = ?1";
    auto stmt = TRY(sql::Statement::prepare(conn, sql));
    TRY(stmt.bind_all(todo_id));
    if (!TRY(stmt.step())) return std::optional<TodoSummary>();
    return task_row(stmt.row());
}

// Fills in what the task's own row does not hold. `s` has to come from `task_row`, and `extras`
// has to belong to the same task. With a `horizon`, every value that depends on the clock also
// offers the moment it next changes, so the caller knows how long the summary holds.
Unit complete_summary(TodoSummary& s, TaskExtras extras, const SummaryInputs& inputs, Horizon* horizon) {
    const TaskModel& model = inputs.model;
    const Instant now = inputs.now;
    const std::int64_t id = s.id;

    // A session from the provider table replaces the one in the task's column; without one the
    // column's value stays. The other two providers have no column, so theirs are set outright.
    if (extras.omp) s.omp_session_id = std::move(extras.omp);
    s.codex_session_id = std::move(extras.codex);
    s.claude_session_id = std::move(extras.claude);
    const OwnTime own = s.parent_id ? own_time(inputs, id) : own_time_now(model, id, now);
    s.own_time_seconds = own.seconds;

    if (const auto it = model.dependencies.find(id); it != model.dependencies.end()) {
        for (const auto target : it->second) {
            const TaskNode* node = model.node(target);
            if (node == nullptr || !node->state) continue;
            s.dependencies.push_back(TodoDependencySummary{node->id, node->display_id, node->title, *node->state});
        }
        std::sort(s.dependencies.begin(), s.dependencies.end(),
                  [](const TodoDependencySummary& a, const TodoDependencySummary& b) {
                      return a.display_id < b.display_id;
                  });
    }

    const EventMarks* marks = nullptr;
    if (const auto it = model.events.find(id); it != model.events.end()) marks = &it->second;
    // Newest event if there is one, otherwise the row's `updated_at`. A reference is enough, as
    // neither string changes while it is in use.
    const std::string& last_activity = marks != nullptr && marks->newest_id != 0 ? marks->newest_at : s.updated_at;
    s.stale = time::is_stale_at(s.state, last_activity, now);
    // Only a task that is not stale yet, in a state that can become so, has a moment ahead: 86,400
    // seconds, one day, after its last activity.
    if (horizon != nullptr && !s.stale && time::can_go_stale(s.state)) {
        if (const auto at = parse_rfc3339(last_activity)) earliest(*horizon, at->instant.plus_seconds(86'400));
    }

    if (auto file = inputs.artifacts.locate(inputs.data_dir, s.project_id, s.display_id)) {
        // When the file cannot be found, the stored copy from the task's row stays in place. The
        // path is set regardless, so it can name a file that does not exist yet.
        if (auto text = inputs.artifacts.read(s.project_id, *file->folder, file->name))
            s.artifact_markdown = std::move(*text);
        s.artifact_markdown_path = std::move(file->shown);
    }

    s.effective_context_project_id = effective_context(model, id);
    // The context project's directory if one applies, otherwise that of the task's own project. It
    // is asked for even when a worktree path replaces it below, so a failure here fails the
    // summary in both cases.
    auto directory = TRY(inputs.project_directory(s.effective_context_project_id.value_or(s.project_id)));
    s.active_working_directory = s.worktree_path ? *s.worktree_path : std::move(directory);
    s.tags = std::move(extras.tags);

    // Rolled-up time over parent edges to children of known state; each task counts once, so a
    // cycle in a damaged file ends.
    {
        // Own time plus that of all tasks below: 60 for the task, 30 and 20 for two children and
        // 10 for a grandchild give 120. A running log anywhere below also limits the horizon.
        std::int64_t total = own.seconds;
        if (horizon != nullptr) earliest(*horizon, own.changes);
        // Most of the work, including the two containers, is skipped for a task without children.
        if (model.children.contains(id)) {
            std::unordered_set<std::int64_t> visited{id};
            std::vector<std::int64_t> pending{id};
            while (!pending.empty()) {
                const std::int64_t current = pending.back();
                pending.pop_back();
                // The task itself is in the pending list only to start the walk; its seconds are
                // already in `total`.
                if (current != id) {
                    const OwnTime& below = own_time(inputs, current);
                    total += below.seconds;
                    if (horizon != nullptr) earliest(*horizon, below.changes);
                }
                const auto it = model.children.find(current);
                if (it == model.children.end()) continue;
                for (const auto child : it->second) {
                    const TaskNode* node = model.node(child);
                    // Skipping the child also cuts off everything under it, since its own children
                    // are reached only through it.
                    if (node == nullptr || !node->state) continue;
                    if (visited.insert(child).second) pending.push_back(child);
                }
            }
        }
        s.rolled_up_time_seconds = total;
    }

    if (marks != nullptr && marks->state_id != 0) {
        // The label as `time::state_age_label_at` words it, from the one reading of the time that
        // also says when it next reads differently.
        if (const auto at = parse_rfc3339(marks->state_at)) {
            // A state change dated after `now` counts as age 0. At an age of 150 seconds the next
            // change of the label is 180 seconds after the state change.
            const auto seconds = std::max<std::int64_t>(0, whole_seconds_between(at->instant, now));
            s.state_age_label = time::format_compact_age(seconds);
            if (horizon != nullptr) earliest(*horizon, at->instant.plus_seconds(next_label_change(seconds)));
        }
    }
    // The list is sorted by display id, so the single dependency shown is the first in that order.
    if (!s.dependencies.empty()) s.dependency = s.dependencies.front();

    if (const auto it = model.links.find(id); it != model.links.end()) {
        for (const auto& link : it->second) {
            // The link names the task shown here as its source; this summary's task is the target,
            // which is why `id` is passed on as the target parent.
            const TaskNode* node = model.node(link.source_todo_id);
            if (node == nullptr || !node->state) continue;
            s.linked_tasks.push_back(LinkedTaskSummary{node->id, node->display_id, node->title, *node->state,
                                                       *node->state == TodoState::Done, node->project_id,
                                                       link.target_project_id, id, link.position});
        }
    }
    if (const auto it = model.time_logs.find(id); it != model.time_logs.end()) s.time_logs = it->second;
    if (const auto it = model.children.find(id); it != model.children.end()) {
        // The list is already in display order from `sort_children`. Only direct children are
        // shown, while the time above counts all levels.
        for (const auto child : it->second) {
            const TaskNode* node = model.node(child);
            if (node == nullptr || !node->state) continue;
            s.subtasks.push_back(
                SubtaskSummary{node->id, node->display_id, node->title, *node->state, *node->state == TodoState::Done});
        }
    }
    s.events.clear();
    return {};
}

namespace {

// Hands each task row of `range` (of the `only` tasks, when given) to `take` with its tags and
// provider sessions, ascending id.
template <typename Take>
Unit each_task_row(sql::Connection& conn, const std::unordered_set<std::int64_t>* only, IdRange range,
                   std::string* warnings, Take take) {
    // Tags and sessions of the whole range are read before the task rows, which takes two queries
    // instead of two per task. Entries for tasks that are then left out are simply not used.
    std::unordered_map<std::int64_t, TaskExtras> extras;
    TRY(for_each_row(
        conn, kProviderSql,
        [&](const sql::Row& row) -> Unit {
            put_provider(extras[row.int64(0)], row.text(1), row.optional_text(2));
            return {};
        },
        range.first, range.last));
    TRY(for_each_row(
        conn, "SELECT todo_id, name FROM todo_tags WHERE todo_id BETWEEN ?1 AND ?2 ORDER BY todo_id, name",
        [&](const sql::Row& row) -> Unit {
            extras[row.int64(0)].tags.push_back(row.text(1));
            return {};
        },
        range.first, range.last));

    static const std::string sql = std::string(kTaskRowSql) + " WHERE t.id BETWEEN ?1 AND ?2 ORDER BY t.id ASC";
    auto stmt = TRY(sql::Statement::prepare(conn, sql));
    TRY(stmt.bind_all(range.first, range.last));
    while (TRY(stmt.step())) {
        // Only the id is read of a row left out, so its long texts are never fetched.
        if (only != nullptr && !only->contains(stmt.row().int64(0))) continue;
        auto summary = task_row(stmt.row(), warnings);
        if (!summary) continue;
        TaskExtras own;
        if (const auto it = extras.find(summary->id); it != extras.end()) {
            // Moved out and erased as each task is reached, so the memory held for the range
            // shrinks while the rows are handed on.
            own = std::move(it->second);
            extras.erase(it);
        }
        TRY(take(std::move(*summary), std::move(own)));
    }
    return {};
}

}  // namespace

// Gives rows and extras without completing them, so it needs no model. `warnings` gathers the text
// about left-out tasks; when null, it goes to standard error.
Result<std::vector<TaskRow>> read_task_rows(sql::Connection& conn, IdRange range, std::string* warnings) {
    std::vector<TaskRow> rows;
    TRY(each_task_row(conn, nullptr, range, warnings, [&](TodoSummary&& summary, TaskExtras&& extras) -> Unit {
        rows.push_back(TaskRow{std::move(summary), std::move(extras)});
        return {};
    }));
    return rows;
}

// Completes each task as its row is read and passes it on at once, so the summaries are never all
// held here. The first error, from the read or from `each`, ends the run.
Unit each_todo_summary(sql::Connection& conn, const SummaryInputs& inputs,
                       const std::function<Unit(TodoSummary&&, Horizon)>& each,
                       const std::unordered_set<std::int64_t>* only, IdRange range, std::string* warnings) {
    return each_task_row(conn, only, range, warnings, [&](TodoSummary&& summary, TaskExtras&& extras) -> Unit {
        // Starts empty for each task. If it is still empty at the end, no moment was found at
        // which the summary changes by the passing of time alone.
        Horizon horizon;
        TRY(complete_summary(summary, std::move(extras), inputs, &horizon));
        return each(std::move(summary), horizon);
    });
}

}  // namespace core::read_models

namespace core::read_models {

Result<std::vector<TodoSummary>> todo_summaries(sql::Connection& conn, const std::filesystem::path& data_dir) {
    // The clock is read once, so all summaries in the list are worked out for the same moment.
    return todo_summaries(conn, data_dir, now_instant());
}

Result<std::vector<TodoSummary>> todo_summaries(sql::Connection& conn, const std::filesystem::path& data_dir,
                                                Instant now) {
    const auto model = TRY(load_task_model(conn));
    std::unordered_map<std::int64_t, std::string> directories;
    // Lives for this one read, so each project folder is listed at most once and the next call
    // lists it afresh.
    ListedArtifacts artifacts;
    const SummaryInputs inputs{
        model,
        data_dir,
        [&](std::int64_t project_id) -> Result<std::string> {
            // Many tasks share a project, so its directory is looked up in the store once and then
            // answered from here. A failed lookup is not kept.
            if (const auto it = directories.find(project_id); it != directories.end()) return it->second;
            auto dir = TRY(project_links::effective_project_dir_and_notes(conn, project_id)).working_directory;
            directories.emplace(project_id, dir);
            return dir;
        },
        artifacts,
        now,
    };
    std::vector<TodoSummary> summaries;
    // The horizon is not needed here, since these summaries are returned and not kept for later.
    TRY(each_todo_summary(conn, inputs, [&](TodoSummary&& summary, Horizon) -> Unit {
        summaries.push_back(std::move(summary));
        return {};
    }));
    return summaries;
}

}  // namespace core::read_models
