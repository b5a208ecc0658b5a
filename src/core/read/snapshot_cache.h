#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "base/timestamp.h"
#include "core/read/read_records.h"
#include "core/read/snapshot_answer.h"
#include "core/read/task_model.h"
#include "core/store/sqlite.h"

namespace core {

// The rows this handle's own connection changed since the cache last looked, as SQLite's
// pre-update hook reports them: row ids and the task ids the rows belong to. They are hints
// of what to read again, never data: a statement that is rolled back leaves hints that only
// cost a reload.
struct ChangeMarks {
    bool everything = false;
    bool projects = false;  // a project row or a project link
    std::unordered_set<std::int64_t> todo_rows;
    std::unordered_set<std::int64_t> time_log_rows;
    std::unordered_set<std::int64_t> time_log_tasks;
    std::unordered_set<std::int64_t> event_rows;
    std::unordered_set<std::int64_t> event_tasks;
    std::unordered_set<std::int64_t> dependency_tasks;
    std::unordered_set<std::int64_t> link_targets;
    std::unordered_set<std::int64_t> extra_tasks;  // tags and provider sessions
    std::size_t count = 0;

    bool empty() const { return count == 0 && !everything && !projects; }
};

// A file's identity and last change as `stat` gives them; equal stamps mean an unchanged file
// unless the change came within the file system's timestamp granularity of the look.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;

    bool operator==(const FileStamp&) const = default;
};

// The store handle's snapshot cache: every listed task's and every project's record text, and
// the task model they were made from. Lives inside the handle and is used only under the store
// lock. A write by this connection invalidates what the rows it touched feed (through the
// change hook); a commit by any other connection (`PRAGMA data_version`), another home folder
// or a change too large to follow drops everything. A task's text is also made again once the
// clock reaches its horizon, and when its artifact file or its project's artifact folder
// changed.
class SnapshotCache {
public:
    explicit SnapshotCache(std::filesystem::path data_dir);
    ~SnapshotCache();
    SnapshotCache(const SnapshotCache&) = delete;
    SnapshotCache& operator=(const SnapshotCache&) = delete;

    // Starts following the connection's writes; the connection must outlive the cache's use.
    void attach(sql::Connection& conn);

    // The snapshot with the selection rules of the plain read, as of `now`.
    Result<SnapshotAnswer> answer(sql::Connection& conn, std::optional<std::int64_t> selected_project_id,
                                  std::optional<std::int64_t> selected_todo_id, Instant now);

    // Drops everything kept; the next answer reads the whole store.
    void invalidate();

    // What the last answer had to read again: everything, or these tasks' texts.
    struct Work {
        bool everything = false;
        std::vector<std::int64_t> tasks;  // ascending
        bool projects = false;            // every project row read again
        bool beside = false;              // everything, read in part on a second connection
        bool third = false;               // and on a third: the time logs, event blocks, chunks
    };
    const Work& last_work() const { return work_; }

    // The hook's report of one row change on the attached connection.
    void note_change(sqlite3* db, int op, const char* table, std::int64_t old_rowid, std::int64_t new_rowid);

private:
    struct TaskEntry {
        std::shared_ptr<const RecordText> text;
        std::int64_t project_id = 0;
        TodoState state = TodoState::ToDo;
        read_models::Horizon horizon;
        std::optional<std::string> artifact_name;  // in its project's artifact folder
        bool artifact_listed = false;
        FileStamp artifact_stamp;
        std::int64_t artifact_checked_ns = 0;
    };
    struct ProjectEntry {
        ProjectSummary record;
        std::shared_ptr<const RecordText> text;
    };
    struct Folder {
        std::filesystem::path path;
        FileStamp stamp;
        std::int64_t checked_ns = 0;
        std::unordered_set<std::string> names;
    };
    class Artifacts;
    struct Beside;
    struct Third;

    Unit rebuild(sql::Connection& conn, Instant now);
    // The whole read's parts on `conn`, with helper threads beside it on a second and a third
    // connection when the store is large enough and all can be held to one state.
    Unit read_everything(sql::Connection& conn, Instant now);
    // The second and third connections, opened on first use; none for a store that cannot have them.
    sql::Connection* helper_connection();
    sql::Connection* third_connection();
    void run_beside(Beside& beside, sql::Connection& helper, Instant now);
    void run_third(Third& third, Beside& beside, sql::Connection& reader, Instant now);
    // One chunk's entries into its part, from the rows read ahead or read here.
    Unit read_chunk(sql::Connection& conn, const read_models::SummaryInputs& in, Artifacts& artifacts,
                    Beside& beside, std::size_t index);
    // Chunks nobody has claimed, until none is left.
    Unit share_chunks(sql::Connection& conn, const read_models::SummaryInputs& in, Artifacts& artifacts,
                      Beside& beside);
    // The names listed in the project's artifact folder; left as they are until the next write or
    // whole read.
    const std::unordered_set<std::string>& artifact_names(std::int64_t project_id, const std::filesystem::path& folder);
    Unit apply_changes(sql::Connection& conn, ChangeMarks marks, Instant now);
    // Reads every project row again; with `dirty`, marks the tasks whose text that changes.
    Unit reload_projects(sql::Connection& conn, std::unordered_set<std::int64_t>* dirty);
    void refresh_project_text(std::int64_t project_id);
    void check_artifacts(std::unordered_set<std::int64_t>& dirty);
    Unit rebuild_tasks(sql::Connection& conn, const std::unordered_set<std::int64_t>& ids, Instant now);
    TaskEntry build_entry(const TodoSummary& summary, read_models::Horizon horizon, Artifacts& artifacts);
    read_models::SummaryInputs inputs(sql::Connection& conn, Artifacts& artifacts, Instant now);
    void count_node(const read_models::TaskNode& node, int delta);
    Folder& folder_for(std::int64_t project_id, const std::filesystem::path& folder);
    std::mutex folders_mutex_;  // the two halves of a whole read list folders at once
    std::optional<RunningTimerSummary> running_timer(Instant now) const;
    Result<std::vector<MessageSummary>> waiting_messages(sql::Connection& conn) const;
    // None when a listed project is not kept (a write the hook did not report).
    Result<std::optional<SnapshotAnswer>> assemble(sql::Connection& conn,
                                                   std::optional<std::int64_t> selected_project_id,
                                                   std::optional<std::int64_t> selected_todo_id, Instant now);

    std::filesystem::path data_dir_;
    sql::Connection* attached_ = nullptr;
    std::optional<sql::Connection> helper_;
    bool helper_tried_ = false;
    std::optional<sql::Connection> third_reader_;
    bool third_reader_tried_ = false;
    bool valid_ = false;
    std::int64_t data_version_ = 0;
    std::optional<std::string> home_;
    ChangeMarks marks_;
    Work work_;
    std::optional<Instant> last_now_;

    read_models::TaskModel model_;
    std::map<std::int64_t, TaskEntry> tasks_;  // ascending id: the snapshot's order
    std::unordered_map<std::int64_t, ProjectEntry> projects_;
    std::unordered_map<std::int64_t, std::int64_t> active_counts_;
    std::unordered_map<std::int64_t, std::string> directories_;  // effective working folder per project
    std::unordered_map<std::int64_t, Folder> folders_;

    // Where the task id sits in each table's row, as this file orders its columns.
    struct Columns {
        int time_logs = -1;
        int events = -1;
        int dependencies = -1;
        int todo_tags = -1;
        int todo_provider_state = -1;
        int todo_links_target = -1;
    } columns_;
};

}  // namespace core
