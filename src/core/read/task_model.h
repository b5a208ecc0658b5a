#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "base/timestamp.h"
#include "core/read/read_records.h"
#include "core/store/sqlite.h"
#include "core/tasks/todo_state.h"

// What one task's summary reads of the other tasks, held for every task at once: the small
// columns of each task row, the time logs, the newest events, the dependency pairs and the
// task links. A whole-store read fills it once; the snapshot cache keeps it and reloads the
// rows a write touched. Summaries are put together from it with one set of rules, so the
// kept and the freshly read snapshot cannot drift apart.
namespace core::read_models {

// The columns of a task row that other tasks' summaries show or follow.
struct TaskNode {
    std::int64_t id = 0;
    std::int64_t project_id = 0;
    std::optional<std::int64_t> parent_id;
    std::optional<std::int64_t> context_project_id;
    std::int64_t position = 0;
    std::int64_t seq = 0;
    std::string display_id;
    std::string title;
    std::string state_label;         // as stored: the project counts compare the text itself
    std::optional<TodoState> state;  // none for a label this build does not know

    bool operator==(const TaskNode&) const = default;
};

// The newest event of a task and its newest state change (id 0: none).
struct EventMarks {
    std::int64_t newest_id = 0;
    std::string newest_at;
    std::int64_t state_id = 0;
    std::string state_at;

    bool operator==(const EventMarks&) const = default;
};

// A message event, as the snapshot's list of messages that wait for someone reads it.
struct MessageRow {
    std::int64_t todo_id = 0;
    std::string actor_name;
    std::string actor_type;
    std::string created_at;
    std::string message;
    std::optional<std::string> conversation_id;
    std::optional<std::string> link;

    bool operator==(const MessageRow&) const = default;
};

// One event row as far as the model follows it.
struct EventRow {
    std::int64_t todo_id = 0;
    bool state_changed = false;
    std::string created_at;
    std::optional<MessageRow> message;  // set for message events
};

// Every event of every task, for a model that is kept: what the newest events, the selected
// task's history and the waiting messages are read from without a scan of the events. Held
// compactly (a hundred thousand events are common): per task its events' ids in order, and
// their times end to end in one text.
struct EventIndex {
    struct Entry {
        std::int64_t id = 0;
        std::uint32_t at = 0;  // where its time starts in `times`
        std::uint32_t at_size = 0;
        bool state_changed = false;
    };
    std::unordered_map<std::int64_t, std::vector<Entry>> by_task;  // ascending id
    std::string times;
    std::map<std::int64_t, MessageRow> messages;  // ascending event id

    std::string_view created_at(const Entry& entry) const {
        return std::string_view(times).substr(entry.at, entry.at_size);
    }
    Entry add_time(std::int64_t id, std::string_view created_at, bool state_changed);
};

// Row ids (of tasks or events) from `first` to `last`, both included.
struct IdRange {
    std::int64_t first = std::numeric_limits<std::int64_t>::min();
    std::int64_t last = std::numeric_limits<std::int64_t>::max();
};

// The ids of a range handed out a block at a time from either end, each id once.
class IdBlocks {
public:
    IdBlocks() = default;  // none to hand out
    // A block of 0 is taken as 1, one above 2^62 as 2^62 (a block is added to signed ids).
    IdBlocks(IdRange ids, std::uint64_t block) : left_(ids), block_(std::clamp<std::uint64_t>(block, 1, std::uint64_t{1} << 62)) {}

    // The lowest or the highest block of those left; the last is whatever is left.
    std::optional<IdRange> take(bool from_low);

private:
    std::optional<IdRange> left_;
    std::uint64_t block_ = 1;
};

struct LinkRow {
    std::int64_t id = 0;
    std::int64_t source_todo_id = 0;
    std::int64_t target_project_id = 0;
    std::int64_t position = 0;

    bool operator==(const LinkRow&) const = default;
};

struct TaskModel {
    std::unordered_map<std::int64_t, TaskNode> nodes;
    // Child ids per parent, in subtask order (position, sequence number, id).
    std::unordered_map<std::int64_t, std::vector<std::int64_t>> children;
    // Per task, in summary order (start descending, then id descending).
    std::unordered_map<std::int64_t, std::vector<TimeLogSummary>> time_logs;
    std::unordered_map<std::int64_t, std::int64_t> time_log_owner;
    std::unordered_map<std::int64_t, EventMarks> events;
    // Depended-on task ids per task.
    std::unordered_map<std::int64_t, std::vector<std::int64_t>> dependencies;
    // Links under each target parent task, in position and id order.
    std::unordered_map<std::int64_t, std::vector<LinkRow>> links;
    // The ids of the project rows: a task of a project without one is not listed.
    std::unordered_set<std::int64_t> project_ids;
    // Held only by a kept model.
    std::optional<EventIndex> event_index;

    const TaskNode* node(std::int64_t id) const;
    // A task that is listed in the snapshot: its state is known and its project row exists.
    bool listed(const TaskNode& node) const { return node.state && project_ids.contains(node.project_id); }

    // Puts the row read now in place of what was kept (none: the row is gone), keeping the
    // children lists in order.
    void put_node(std::int64_t id, std::optional<TaskNode> node);
    void sort_children(std::int64_t parent_id);
    // The task's time logs as read now.
    void put_time_logs(std::int64_t todo_id, std::vector<TimeLogSummary> logs);
    // One time log as read now (none: it is gone).
    void put_time_log(std::int64_t log_id, std::optional<std::pair<std::int64_t, TimeLogSummary>> log);

    // One event as read now (none: it is gone), in a model with an event index; the task's
    // newest-event marks follow. `owners` holds every task the event belonged to before.
    void put_event(std::int64_t event_id, std::optional<EventRow> row, const std::unordered_set<std::int64_t>& owners);

    // Ancestors by parent edges, nearest first; each task once.
    std::vector<std::int64_t> ancestors(std::int64_t id) const;
    // Every task below `id` by parent edges; each task once.
    std::vector<std::int64_t> descendants(std::int64_t id) const;
};

// The warning a whole-store read gives for each task it leaves out for its unknown state (those
// whose project row exists), in id order.
void warn_unknown_states(const TaskModel& model);

// The nearest context project up the parent chain, over listed tasks only.
std::optional<std::int64_t> effective_context(const TaskModel& model, std::int64_t todo_id);

// Loads every table the model holds, one query each; with `index_events`, the event index too.
Result<TaskModel> load_task_model(sql::Connection& conn, bool index_events = false);
// The same in two parts that may run on two connections: every table but the events, and the
// event index, which `use_event_index` puts in with each task's newest-event marks. Without
// `time_logs`, the time logs are left for `load_time_logs` on a third.
Unit load_model_rows(sql::Connection& conn, TaskModel& model, bool time_logs = true);
Result<EventIndex> load_event_index(sql::Connection& conn);
// The events of `ids` added to `index`, and an index of later events put after the events of
// `index` (every id in `later` above every id in `index`): so parts of the events can be read
// on two connections.
Unit read_events(sql::Connection& conn, EventIndex& index, IdRange ids);
void append_events(EventIndex& index, EventIndex later);
void use_event_index(TaskModel& model, EventIndex index);
// Parts of it: every task row and project id; the time logs (of the `only` tasks, when given);
// the links under every task.
Unit load_task_nodes(sql::Connection& conn, TaskModel& model);
Unit load_time_logs(sql::Connection& conn, TaskModel& model, const std::unordered_set<std::int64_t>* only);
Unit load_links(sql::Connection& conn, TaskModel& model);

// The rows of one table, as a write's reload reads them.
Result<std::optional<TaskNode>> read_task_node(sql::Connection& conn, std::int64_t id);
Result<std::optional<std::pair<std::int64_t, TimeLogSummary>>> read_time_log(sql::Connection& conn,
                                                                             std::int64_t log_id);
Result<EventMarks> read_event_marks(sql::Connection& conn, std::int64_t todo_id);
// None when the event is gone.
Result<std::optional<EventRow>> read_event(sql::Connection& conn, std::int64_t event_id);
Result<std::vector<std::int64_t>> read_dependencies(sql::Connection& conn, std::int64_t todo_id);
Result<std::vector<LinkRow>> read_links(sql::Connection& conn, std::int64_t target_parent_todo_id);

// The columns of a summary that only the task's own rows give: its row, its tags and its
// provider sessions. `extras` fills tags and sessions, per task or from whole-table reads.
struct TaskExtras {
    std::vector<std::string> tags;
    std::optional<std::string> omp;  // replaces the task's own column only when set
    std::optional<std::string> codex;
    std::optional<std::string> claude;
};
Result<TaskExtras> read_task_extras(sql::Connection& conn, std::int64_t todo_id);

// The task's own columns as the summary starts from them; none when the task is gone, its
// project row is missing or its state is unknown (warned about once).
Result<std::optional<TodoSummary>> read_task_row(sql::Connection& conn, std::int64_t todo_id);

// Where the artifact text of a task comes from: the folder listing and the file itself. A
// reader serves one pass over the tasks of one data folder.
class ArtifactReader {
public:
    virtual ~ArtifactReader() = default;

    // A task's artifact file: its project's folder, its name there and the path a summary shows.
    struct File {
        const std::filesystem::path* folder = nullptr;  // owned by the reader
        std::string name;
        std::string shown;
    };
    // As `actions::todo_artifact_path` and `actions::home_aliased_path` give them; none for a
    // display id that names no file. Each project's folder is worked out once per reader.
    std::optional<File> locate(const std::filesystem::path& data_dir, std::int64_t project_id,
                               std::string_view display_id);

    // The file's whole text when it is listed and reads as UTF-8.
    virtual std::optional<std::string> read(std::int64_t project_id, const std::filesystem::path& folder,
                                            const std::string& name) = 0;

private:
    struct FolderPaths {
        std::filesystem::path path;
        std::optional<std::string> home;
        // A plain file name shown after this gives the shown path (none: every file is worked out
        // on its own).
        std::optional<std::string> shown_prefix;
    };
    std::unordered_map<std::int64_t, FolderPaths> folders_;
};

// The plain reader: lists each project's folder once per read and reads the listed files.
std::unique_ptr<ArtifactReader> folder_listing_reader();

// The earliest instant at which a summary's text changes by the clock alone.
using Horizon = std::optional<Instant>;

// What a task's own time logs count as of an instant, and when that next changes by the clock.
struct OwnTime {
    std::int64_t seconds = 0;
    Horizon changes;
};

struct SummaryInputs {
    const TaskModel& model;
    const std::filesystem::path& data_dir;
    // The effective working directory of a project (its error fails the summary).
    std::function<Result<std::string>(std::int64_t project_id)> project_directory;
    ArtifactReader& artifacts;
    Instant now;
    // Subtasks' own times, each worked out once for its own summary and its ancestors' roll-ups.
    mutable std::unordered_map<std::int64_t, OwnTime> own_times{};
};

// Completes the summary `read_task_row` started, with `extras`, by the rules every task's
// summary follows. `horizon` (when given) is set to the instant its text next changes by time.
Unit complete_summary(TodoSummary& summary, TaskExtras extras, const SummaryInputs& inputs,
                      Horizon* horizon = nullptr);

// A task's own columns and its tags and sessions, read ahead of `complete_summary`.
struct TaskRow {
    TodoSummary summary;
    TaskExtras extras;
};
// The rows of `range` in id order, without the tasks left out (whose warnings go to standard
// error, or into `warnings` when given).
Result<std::vector<TaskRow>> read_task_rows(sql::Connection& conn, IdRange range, std::string* warnings);

// Every task's summary, ascending id, from one read of each table (the reference form of the
// snapshot's task list), or of the `only` tasks, within `range`. `each` receives every
// completed summary with its horizon in order. The warnings for tasks left out go to standard
// error, or into `warnings` when given.
Unit each_todo_summary(sql::Connection& conn, const SummaryInputs& inputs,
                       const std::function<Unit(TodoSummary&&, Horizon)>& each,
                       const std::unordered_set<std::int64_t>* only = nullptr, IdRange range = {},
                       std::string* warnings = nullptr);

}  // namespace core::read_models
