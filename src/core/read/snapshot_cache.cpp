// The snapshot cache: the record texts of every task and project, kept between snapshots and
// made again only for what changed. Everything here runs under the store lock: the hook fires
// inside statements of the attached connection, which only ever runs under that lock, and the
// answer is assembled under it too. What must stay true: an answer is byte for byte the one the
// plain read (`snapshot::build_locked`) gives at the same instant. So every write path is
// followed by the table it writes, not by the operation: a row change marks the rows it
// touched, and the closure below widens that to every text derived from them (ancestors'
// rolled-up time, the parent's subtask list, dependents' entries, link targets, the project's
// count, inherited folders). When in doubt it marks more.
//
// A whole read of a large store has a helper thread on a second, read-only connection beside
// it, and a third on a third connection, still under the store lock the caller holds, and
// joined before the read returns. They share only what `Beside` and `Third` hand over; the
// model's parts each writes are the others' to read only once it has said so. Their
// transactions are used together only when no commit by any other connection came between
// their starts.

// The pre-update hook is declared only with this; the system library is built with it.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include "core/read/snapshot_cache.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <thread>
#include <utility>

#include "core/db.h"
#include "core/projects/project_links.h"
#include "core/read/read_models.h"
#include "core/read/snapshot.h"
#include "core/tasks/artifacts.h"
#include "core/tasks/graph.h"
#include "core/tasks/time.h"
#include "platform/threads.h"

namespace core {
namespace {

namespace fs = std::filesystem;
using read_models::Horizon;
using read_models::TaskNode;

// Beyond this many row changes between two snapshots, reading everything again is cheaper than
// following each row.
constexpr std::size_t kMaxMarks = 4'096;
// A file changed within this long before it was looked at may change again without its stamp
// showing it (coarse file-system clocks); it is read again until it is older.
constexpr std::int64_t kRacyNs = 2'000'000'000;

std::int64_t real_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

FileStamp stamp_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return FileStamp{};
    return FileStamp{true,
                     st.st_dev,
                     st.st_ino,
                     st.st_size,
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                     static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

bool racy(const FileStamp& stamp, std::int64_t checked_ns) {
    return stamp.exists && std::max(stamp.mtime_ns, stamp.ctime_ns) + kRacyNs > checked_ns;
}

std::unordered_set<std::string> list_names(const fs::path& folder) {
    std::unordered_set<std::string> names;
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    for (; !ec && entries != fs::directory_iterator(); entries.increment(ec))
        names.insert(entries->path().filename().native());
    return names;
}

std::optional<std::string> home_value() {
    const char* home = std::getenv("HOME");
    if (home == nullptr) return std::nullopt;
    return std::string(home);
}

bool counts_as_active(const TaskNode& node) { return node.state_label != "Done" && node.state_label != "Archived"; }

void hook(void* context, sqlite3* db, int op, const char* database, const char* table, sqlite3_int64 old_rowid,
          sqlite3_int64 new_rowid) {
    if (database == nullptr || std::strcmp(database, "main") != 0 || table == nullptr) return;
    static_cast<SnapshotCache*>(context)->note_change(db, op, table, old_rowid, new_rowid);
}

// The integer in column `column` of the row before and after the change, where there is one.
void owner_ids(sqlite3* db, int op, int column, std::unordered_set<std::int64_t>& into) {
    if (column < 0) return;
    sqlite3_value* value = nullptr;
    if (op != SQLITE_INSERT && sqlite3_preupdate_old(db, column, &value) == SQLITE_OK && value != nullptr &&
        sqlite3_value_type(value) == SQLITE_INTEGER)
        into.insert(sqlite3_value_int64(value));
    value = nullptr;
    if (op != SQLITE_DELETE && sqlite3_preupdate_new(db, column, &value) == SQLITE_OK && value != nullptr &&
        sqlite3_value_type(value) == SQLITE_INTEGER)
        into.insert(sqlite3_value_int64(value));
}

Result<int> column_index(sql::Connection& conn, std::string_view table, std::string_view column) {
    const std::string sql = "SELECT cid FROM pragma_table_info(?1) WHERE name = ?2";
    const auto index = TRY(sql::query_optional(conn, sql, sql::first_int64, table, column));
    return index ? static_cast<int>(*index) : -1;
}

}  // namespace

// The artifact reader of the cache: lists each project's folder once and stamps every file it
// reads before reading it, so a change after the read shows at the next look.
class SnapshotCache::Artifacts final : public read_models::ArtifactReader {
public:
    explicit Artifacts(SnapshotCache& cache) : cache_(cache) {}

    std::optional<std::string> read(std::int64_t project_id, const fs::path& folder, const std::string& name) override {
        last_ = Last{name, names_in(project_id, folder).contains(name), {}, 0};
        if (!last_->listed) return std::nullopt;
        const fs::path file = folder / name;
        last_->stamp = stamp_of(file);
        last_->checked_ns = real_now_ns();
        return actions::read_artifact_text(file);
    }

    struct Last {
        std::string name;
        bool listed = false;
        FileStamp stamp;
        std::int64_t checked_ns = 0;
    };
    std::optional<Last> take() { return std::exchange(last_, std::nullopt); }

private:
    // Each project's listing is looked up once per reader: the other half of a whole read may
    // list folders at the same time, and taking the cache's lock for every task slowed both.
    const std::unordered_set<std::string>& names_in(std::int64_t project_id, const fs::path& folder) {
        auto& known = known_[project_id];
        if (known.folder != &folder) known = {&folder, &cache_.artifact_names(project_id, folder)};
        return *known.names;
    }

    struct Known {
        const fs::path* folder = nullptr;  // the reader's own, as `locate` gave it
        const std::unordered_set<std::string>* names = nullptr;
    };
    SnapshotCache& cache_;
    std::optional<Last> last_;
    std::unordered_map<std::int64_t, Known> known_;
};

namespace {

// What two threads of a whole read tell each other, under one lock.
struct Signals {
    std::mutex mutex;
    std::condition_variable moved;

    template <typename Change>
    void tell(Change change) {
        {
            std::lock_guard lock(mutex);
            change();
        }
        moved.notify_all();
    }
    template <typename Until>
    void wait(Until until) {
        std::unique_lock lock(mutex);
        moved.wait(lock, until);
    }
    template <typename Look>
    auto look(Look at) {
        std::lock_guard lock(mutex);
        return at();
    }
};

// Event blocks read apart, each by its lowest id, to be put in id order when they come together.
using EventBlocks = std::vector<std::pair<std::int64_t, read_models::EventIndex>>;

Unit read_block(sql::Connection& conn, EventBlocks& blocks, read_models::IdRange range) {
    return read_models::read_events(conn, blocks.emplace_back(range.first, read_models::EventIndex{}).second, range);
}

// However a helper's part ends, its transaction is closed and the main half hears that it stopped.
template <typename Side>
struct Ending {
    Side& side;
    sql::Connection& conn;
    ~Ending() {
        if (conn.in_transaction()) (void)conn.execute_batch("COMMIT");
        side.tell([&] { side.stopped = true; });
    }
};

}  // namespace

// What the two halves of a whole read tell each other, under `mutex`. The helper reads the
// events from the lowest id up while the main half reads the other tables, then the events
// from the highest id down (the third too, when there is one), a block at a time, until they
// meet; then all take the tasks' summaries a chunk of ids at a time, each chunk claimed once by
// whichever comes first. The main half does whatever the helpers could not.
struct SnapshotCache::Beside : Signals {
    bool begun = false;      // the helper's read transaction holds its state
    bool events_in = false;  // the helper has put the event index into the model
    bool stopped = false;    // the helper has ended: nothing more comes from it
    bool abandoned = false;  // the main half has ended its read
    std::optional<bool> word;  // the main half's: share the work, or stop
    // The event ids nobody has claimed yet.
    read_models::IdBlocks unclaimed_events;
    // The main half's events, a block each, highest ids first; set once it has read them.
    std::optional<std::vector<read_models::EventIndex>> later_events;

    // Set before the word; a part is written only by the half that claimed its chunk.
    struct Part {
        bool ahead = false;  // `rows` read, not yet completed
        std::vector<read_models::TaskRow> rows;
        bool done = false;
        std::vector<std::pair<std::int64_t, TaskEntry>> entries;
        std::string warnings;
    };
    std::vector<read_models::IdRange> chunks;
    std::vector<Part> parts;
    std::atomic<std::size_t> next{0};

    // The next block of event ids nobody has claimed, from the low end or the high end.
    std::optional<read_models::IdRange> claim_events(bool from_low) {
        std::lock_guard lock(mutex);
        return unclaimed_events.take(from_low);
    }
    // The next chunk nobody has claimed.
    std::optional<std::size_t> claim() {
        const std::size_t index = next.fetch_add(1);
        if (index >= chunks.size()) return std::nullopt;
        return index;
    }
};

// A third connection beside the two: it reads the time logs while the main half reads the task
// rows, then event blocks from the highest id down beside the main half, then takes its share
// of the chunks once the events are in.
struct SnapshotCache::Third : Signals {
    bool begun = false;        // its read transaction holds its state
    bool stopped = false;      // it has ended: nothing more comes from it
    bool read = false;         // `logs` holds every time log
    bool events_read = false;  // `events` holds every block it claimed
    read_models::TaskModel logs;
    std::vector<read_models::IdRange> claimed;  // its event blocks, as it claims them
    EventBlocks events;
};

SnapshotCache::SnapshotCache(fs::path data_dir) : data_dir_(std::move(data_dir)) {}

SnapshotCache::~SnapshotCache() {
    if (attached_ != nullptr && attached_->handle() != nullptr)
        sqlite3_preupdate_hook(attached_->handle(), nullptr, nullptr);
}

void SnapshotCache::attach(sql::Connection& conn) {
    attached_ = &conn;
    sqlite3_preupdate_hook(conn.handle(), &hook, this);
    const auto positions = [&]() -> Unit {
        columns_.time_logs = TRY(column_index(conn, "time_logs", "todo_id"));
        columns_.events = TRY(column_index(conn, "events", "todo_id"));
        columns_.dependencies = TRY(column_index(conn, "dependencies", "todo_id"));
        columns_.todo_tags = TRY(column_index(conn, "todo_tags", "todo_id"));
        columns_.todo_provider_state = TRY(column_index(conn, "todo_provider_state", "todo_id"));
        columns_.todo_links_target = TRY(column_index(conn, "todo_links", "target_parent_todo_id"));
        return {};
    }();
    // Without the columns the hints are incomplete: every change then drops everything.
    if (!positions) columns_ = Columns{};
}

void SnapshotCache::invalidate() {
    valid_ = false;
    marks_ = ChangeMarks{};
}

void SnapshotCache::note_change(sqlite3* db, int op, const char* table, std::int64_t old_rowid,
                                std::int64_t new_rowid) {
    if (!valid_) return;  // the next answer reads everything anyway
    ChangeMarks& m = marks_;
    if (++m.count > kMaxMarks) {
        m.everything = true;
        return;
    }
    const std::string_view name(table);
    const auto both_rows = [&](std::unordered_set<std::int64_t>& into) {
        if (op != SQLITE_INSERT) into.insert(old_rowid);
        if (op != SQLITE_DELETE) into.insert(new_rowid);
    };
    const auto needs = [&](int column) {
        if (column < 0) m.everything = true;
        return column;
    };
    if (name == "todos") {
        both_rows(m.todo_rows);
    } else if (name == "time_logs") {
        both_rows(m.time_log_rows);
        owner_ids(db, op, needs(columns_.time_logs), m.time_log_tasks);
    } else if (name == "events") {
        both_rows(m.event_rows);
        owner_ids(db, op, needs(columns_.events), m.event_tasks);
    } else if (name == "dependencies") {
        owner_ids(db, op, needs(columns_.dependencies), m.dependency_tasks);
    } else if (name == "todo_links") {
        owner_ids(db, op, needs(columns_.todo_links_target), m.link_targets);
    } else if (name == "todo_tags") {
        owner_ids(db, op, needs(columns_.todo_tags), m.extra_tasks);
    } else if (name == "todo_provider_state") {
        owner_ids(db, op, needs(columns_.todo_provider_state), m.extra_tasks);
    } else if (name == "projects" || name == "project_links") {
        m.projects = true;
    } else if (name == "agent_sessions" || name == "execution_terminals" || name == "todo_message_reads" ||
               name == "action_runs" || name == "app_settings" || name.starts_with("sqlite_")) {
        // Read afresh for every answer, or not part of it.
    } else {
        m.everything = true;
    }
}

const std::unordered_set<std::string>& SnapshotCache::artifact_names(std::int64_t project_id, const fs::path& folder) {
    std::lock_guard lock(folders_mutex_);
    return folder_for(project_id, folder).names;
}

SnapshotCache::Folder& SnapshotCache::folder_for(std::int64_t project_id, const fs::path& folder) {
    auto it = folders_.find(project_id);
    // The same folder is always spelt the same way here; another spelling only lists it again.
    if (it != folders_.end() && it->second.path.native() == folder.native()) return it->second;
    Folder fresh;
    fresh.path = folder;
    fresh.stamp = stamp_of(folder);
    fresh.checked_ns = real_now_ns();
    fresh.names = list_names(folder);
    return folders_.insert_or_assign(project_id, std::move(fresh)).first->second;
}

void SnapshotCache::count_node(const TaskNode& node, int delta) {
    if (counts_as_active(node)) active_counts_[node.project_id] += delta;
}

read_models::SummaryInputs SnapshotCache::inputs(sql::Connection& conn, Artifacts& artifacts, Instant now) {
    return read_models::SummaryInputs{
        model_,
        data_dir_,
        [this, &conn](std::int64_t project_id) -> Result<std::string> {
            if (const auto it = directories_.find(project_id); it != directories_.end()) return it->second;
            // Not a project row: the plain read's lookup, with its error.
            return TRY(project_links::effective_project_dir_and_notes(conn, project_id)).working_directory;
        },
        artifacts,
        now,
    };
}

SnapshotCache::TaskEntry SnapshotCache::build_entry(const TodoSummary& summary, Horizon horizon,
                                                    Artifacts& artifacts) {
    TaskEntry entry;
    entry.project_id = summary.project_id;
    entry.state = summary.state;
    entry.horizon = horizon;
    if (auto last = artifacts.take()) {
        entry.artifact_name = std::move(last->name);
        entry.artifact_listed = last->listed;
        entry.artifact_stamp = last->stamp;
        entry.artifact_checked_ns = last->checked_ns;
    }
    entry.text = std::make_shared<const RecordText>(record_text(summary));
    return entry;
}

Unit SnapshotCache::reload_projects(sql::Connection& conn, std::unordered_set<std::int64_t>* dirty) {
    auto records = TRY(snapshot::project_rows_locked(conn));
    std::unordered_map<std::int64_t, std::string> directories;
    std::unordered_set<std::int64_t> ids;
    std::unordered_map<std::int64_t, ProjectEntry> projects;
    for (auto& record : records) {
        ids.insert(record.id);
        directories.emplace(record.id, record.working_directory);
        const auto count = active_counts_.find(record.id);
        record.active_todo_count = count == active_counts_.end() ? 0 : count->second;
        auto text = std::make_shared<const RecordText>(record_text(record));
        const std::int64_t id = record.id;
        projects.emplace(id, ProjectEntry{std::move(record), std::move(text)});
    }

    if (dirty == nullptr) {
        model_.project_ids = std::move(ids);
        projects_ = std::move(projects);
        directories_ = std::move(directories);
        return {};
    }
    // Tasks whose folder comes from a project whose effective folder changed, and tasks whose
    // project row came or went (they join or leave the list, and so do their descendants'
    // context walks).
    std::unordered_set<std::int64_t> changed_dirs;
    for (const auto& [id, dir] : directories_) {
        const auto it = directories.find(id);
        if (it == directories.end() || it->second != dir) changed_dirs.insert(id);
    }
    for (const auto& [id, dir] : directories)
        if (!directories_.contains(id)) changed_dirs.insert(id);
    std::unordered_set<std::int64_t> changed_rows;
    for (const auto id : model_.project_ids)
        if (!ids.contains(id)) changed_rows.insert(id);
    for (const auto id : ids)
        if (!model_.project_ids.contains(id)) changed_rows.insert(id);
    model_.project_ids = std::move(ids);
    if (!changed_rows.empty()) {
        for (const auto& [id, node] : model_.nodes) {
            if (!changed_rows.contains(node.project_id)) continue;
            dirty->insert(id);
            for (const auto below : model_.descendants(id)) dirty->insert(below);
        }
    }
    if (!changed_dirs.empty()) {
        for (const auto& [id, node] : model_.nodes) {
            const auto dir_project = read_models::effective_context(model_, id).value_or(node.project_id);
            if (changed_dirs.contains(dir_project)) dirty->insert(id);
        }
    }
    projects_ = std::move(projects);
    directories_ = std::move(directories);
    return {};
}

void SnapshotCache::refresh_project_text(std::int64_t project_id) {
    const auto it = projects_.find(project_id);
    if (it == projects_.end()) return;
    const auto count = active_counts_.find(project_id);
    const std::int64_t active = count == active_counts_.end() ? 0 : count->second;
    if (it->second.record.active_todo_count == active) return;
    it->second.record.active_todo_count = active;
    it->second.text = std::make_shared<const RecordText>(record_text(it->second.record));
}

void SnapshotCache::check_artifacts(std::unordered_set<std::int64_t>& dirty) {
    for (auto& [project_id, folder] : folders_) {
        const FileStamp stamp = stamp_of(folder.path);
        if (stamp == folder.stamp && !racy(folder.stamp, folder.checked_ns)) continue;
        const std::int64_t checked = real_now_ns();
        auto names = list_names(folder.path);
        folder.stamp = stamp;
        folder.checked_ns = checked;
        if (names == folder.names) continue;
        folder.names = std::move(names);
        for (const auto& [id, entry] : tasks_) {
            if (entry.project_id != project_id || !entry.artifact_name) continue;
            if (folder.names.contains(*entry.artifact_name) != entry.artifact_listed) dirty.insert(id);
        }
    }
    for (const auto& [id, entry] : tasks_) {
        if (!entry.artifact_listed) continue;
        const auto folder = folders_.find(entry.project_id);
        if (folder == folders_.end() || stamp_of(folder->second.path / *entry.artifact_name) != entry.artifact_stamp ||
            racy(entry.artifact_stamp, entry.artifact_checked_ns))
            dirty.insert(id);
    }
}

Unit SnapshotCache::rebuild(sql::Connection& conn, Instant now) {
    work_ = Work{true, {}, true};
    valid_ = false;
    tasks_.clear();
    projects_.clear();
    folders_.clear();
    directories_.clear();
    active_counts_.clear();
    model_ = read_models::TaskModel{};
    TRY(read_everything(conn, now));
    marks_ = ChangeMarks{};
    valid_ = true;
    return {};
}

namespace {

// A read-only connection to the file of `attached`, opened once: `tried` is set on the first call.
sql::Connection* connection_beside(sql::Connection* attached, std::optional<sql::Connection>& kept, bool& tried) {
    if (!tried && attached != nullptr) {
        tried = true;
        // An in-memory or temporary store has no file a second connection could open.
        const char* file = sqlite3_db_filename(attached->handle(), "main");
        if (file != nullptr && *file != '\0') {
            auto conn = sql::Connection::open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
            // Only write-ahead logging lets it read beside this connection and beside a writer
            // without either waiting; a file it cannot read that way is read on one connection.
            if (conn && conn->execute_batch("PRAGMA busy_timeout = 5000")) {
                const auto mode = sql::query_one(*conn, "PRAGMA journal_mode", sql::first_text);
                if (mode && *mode == "wal") kept = std::move(*conn);
            }
        }
    }
    return kept ? &*kept : nullptr;
}

}  // namespace

sql::Connection* SnapshotCache::helper_connection() { return connection_beside(attached_, helper_, helper_tried_); }

sql::Connection* SnapshotCache::third_connection() {
    return connection_beside(attached_, third_reader_, third_reader_tried_);
}

Unit SnapshotCache::read_chunk(sql::Connection& conn, const read_models::SummaryInputs& in, Artifacts& artifacts,
                              Beside& beside, std::size_t index) {
    Beside::Part& part = beside.parts[index];
    Beside::Part made;
    const auto keep = [&](TodoSummary&& summary, Horizon horizon) -> Unit {
        made.entries.emplace_back(summary.id, build_entry(summary, horizon, artifacts));
        return {};
    };
    // Rows read ahead are used once: a chunk that fails here is read again from the start.
    if (std::exchange(part.ahead, false)) {
        auto rows = std::exchange(part.rows, {});
        made.warnings = std::move(part.warnings);
        for (auto& row : rows) {
            Horizon horizon;
            TRY(read_models::complete_summary(row.summary, std::move(row.extras), in, &horizon));
            TRY(keep(std::move(row.summary), horizon));
        }
    } else {
        TRY(read_models::each_todo_summary(conn, in, keep, nullptr, beside.chunks[index], &made.warnings));
    }
    made.done = true;
    part = std::move(made);
    return {};
}

Unit SnapshotCache::share_chunks(sql::Connection& conn, const read_models::SummaryInputs& in, Artifacts& artifacts,
                                 Beside& beside) {
    while (const auto index = beside.claim()) TRY(read_chunk(conn, in, artifacts, beside, *index));
    return {};
}

void SnapshotCache::run_beside(Beside& beside, sql::Connection& helper, Instant now) {
    Ending<Beside> ending{beside, helper};
    if (!helper.execute_batch("BEGIN")) return;
    // Two lookups: the smallest and the largest id together would scan the table.
    const auto low = sql::query_one(helper, "SELECT MIN(id) FROM events", sql::first_optional_int64);
    const auto high = sql::query_one(helper, "SELECT MAX(id) FROM events", sql::first_optional_int64);
    if (!low || !high) return;
    beside.tell([&] {
        constexpr std::uint64_t kEventBlock = 4096;
        if (*low && *high) beside.unclaimed_events = read_models::IdBlocks({**low, **high}, kEventBlock);
        beside.begun = true;
    });
    read_models::EventIndex events;
    while (const auto ids = beside.claim_events(true)) {
        if (!read_models::read_events(helper, events, *ids)) return;
    }
    beside.wait([&] { return beside.later_events || beside.abandoned || beside.word == false; });
    auto later = beside.look([&] { return std::exchange(beside.later_events, std::nullopt); });
    if (!later) return;
    for (auto block = later->rbegin(); block != later->rend(); ++block)
        read_models::append_events(events, std::move(*block));
    // The main half leaves the model's events alone until told they are in, and writes nothing
    // else of the model once it has given its word.
    read_models::use_event_index(model_, std::move(events));
    beside.tell([&] { beside.events_in = true; });
    Artifacts artifacts(*this);
    const auto in = inputs(helper, artifacts, now);
    (void)share_chunks(helper, in, artifacts, beside);
}

void SnapshotCache::run_third(Third& third, Beside& beside, sql::Connection& reader, Instant now) {
    Ending<Third> ending{third, reader};
    // Its state is held from its first read.
    if (!reader.execute_batch("BEGIN") ||
        !sql::query_one(reader, "SELECT MAX(id) FROM time_logs", sql::first_optional_int64))
        return;
    third.tell([&] { third.begun = true; });
    const bool read = static_cast<bool>(read_models::load_time_logs(reader, third.logs, nullptr));
    third.tell([&] { third.read = read; });
    if (!read) return;
    // The main half's word comes once the helper has set the event blocks out.
    beside.wait([&] { return beside.word.has_value() || beside.stopped || beside.abandoned; });
    if (!beside.look([&] { return beside.word == true; })) return;
    EventBlocks events;
    // Each block is told as it is claimed: the main half reads again what this one did not finish.
    while (const auto block = beside.claim_events(false)) {
        third.tell([&] { third.claimed.push_back(*block); });
        if (!read_block(reader, events, *block)) return;
    }
    third.tell([&] {
        third.events = std::move(events);
        third.events_read = true;
    });
    // The model is the main half's until the helper has put the events in; a read that goes on
    // without them has no share for this one.
    beside.wait([&] { return beside.events_in || beside.stopped || beside.abandoned || beside.word == false; });
    if (!beside.look([&] { return beside.events_in; })) return;
    Artifacts artifacts(*this);
    const auto in = inputs(reader, artifacts, now);
    (void)share_chunks(reader, in, artifacts, beside);
}

Unit SnapshotCache::read_everything(sql::Connection& conn, Instant now) {
    // Below this many tasks one connection reads everything quickly enough.
    constexpr std::int64_t kBesideFromTasks = 1'000;
    // One read transaction holds every part to one state; a caller inside a transaction of its
    // own already has one, which no second connection can share.
    const bool own_transaction = !conn.in_transaction();
    sql::Connection* helper = nullptr;
    sql::Connection* third_reader = nullptr;
    std::int64_t version_before = 0;
    if (own_transaction) {
        const auto newest = TRY(sql::query_one(conn, "SELECT MAX(id) FROM todos", sql::first_optional_int64));
        if (newest.value_or(0) >= kBesideFromTasks) helper = helper_connection();
        if (helper != nullptr) third_reader = third_connection();
        if (helper != nullptr) version_before = TRY(sql::query_one(conn, "PRAGMA data_version", sql::first_int64));
    }

    Beside beside;
    std::thread thread;
    if (helper != nullptr) {
        auto started = platform::start_named_thread("snapshot-read",
                                                    [this, &beside, helper, now] { run_beside(beside, *helper, now); });
        if (started) thread = std::move(*started);
    }
    Third third;
    std::thread third_thread;
    if (third_reader != nullptr && thread.joinable()) {
        auto started = platform::start_named_thread("snapshot-read", [this, &third, &beside, third_reader, now] {
            run_third(third, beside, *third_reader, now);
        });
        if (started) third_thread = std::move(*started);
    }
    // Whatever happens below, the helpers are told to stop and have ended before this returns.
    struct Joined {
        Beside& beside;
        std::thread& helper;
        std::thread& third;
        ~Joined() {
            if (!helper.joinable()) return;
            beside.tell([&] {
                if (!beside.word) beside.word = false;
                beside.abandoned = true;
            });
            if (third.joinable()) third.join();
            helper.join();
        }
    } joined{beside, thread, third_thread};

    bool together = false;  // the helper reads the state this connection reads
    if (thread.joinable()) {
        beside.wait([&] { return beside.begun || beside.stopped; });
        together = beside.look([&] { return beside.begun; });
    }
    bool third_together = false;  // and so does the third
    if (third_thread.joinable()) {
        third.wait([&] { return third.begun || third.stopped; });
        third_together = third.look([&] { return third.begun; });
    }
    if (own_transaction) TRY(conn.execute_batch("BEGIN"));
    struct Ended {
        sql::Connection& conn;
        bool own;
        ~Ended() {
            if (own && conn.in_transaction()) (void)conn.execute_batch("COMMIT");
        }
    } ended{conn, own_transaction};
    if (together) {
        // No other connection committed between the first look and this one, so the helper's
        // transaction, begun between the two, holds the state this one holds.
        together = TRY(sql::query_one(conn, "PRAGMA data_version", sql::first_int64)) == version_before;
    }
    // Begun between the same two looks as the helper.
    third_together = third_together && together;

    TRY(read_models::load_model_rows(conn, model_, !third_together));
    if (third_together) {
        third.wait([&] { return third.read || third.stopped; });
        if (third.look([&] { return third.read; })) {
            model_.time_logs = std::move(third.logs.time_logs);
            model_.time_log_owner = std::move(third.logs.time_log_owner);
            work_.third = true;
        } else {
            TRY(read_models::load_time_logs(conn, model_, nullptr));
        }
    }
    for (const auto& [id, node] : model_.nodes) count_node(node, 1);
    TRY(reload_projects(conn, nullptr));

    Artifacts artifacts(*this);
    // The parts in id order into the kept tasks, each part's warnings before its tasks.
    const auto keep_parts = [&] {
        for (auto& part : beside.parts) {
            if (!part.warnings.empty()) std::fputs(part.warnings.c_str(), stderr);
            for (auto& [id, entry] : part.entries) tasks_.emplace_hint(tasks_.end(), id, std::move(entry));
        }
    };
    if (!together) {
        // Everything here, as one chunk.
        beside.tell([&] { beside.word = false; });
        read_models::use_event_index(model_, TRY(read_models::load_event_index(conn)));
        beside.chunks.push_back(read_models::IdRange{});
        beside.parts.resize(1);
        TRY(read_chunk(conn, inputs(conn, artifacts, now), artifacts, beside, 0));
        keep_parts();
        return {};
    }

    // Chunks of about the same count of tasks, enough for the two halves to end together.
    std::vector<std::int64_t> ids;
    ids.reserve(model_.nodes.size());
    for (const auto& [id, node] : model_.nodes) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    const std::size_t per_chunk = std::max<std::size_t>(256, ids.size() / 24);
    for (std::size_t at = 0; at < ids.size(); at += per_chunk) {
        const std::size_t end = std::min(ids.size(), at + per_chunk);
        beside.chunks.push_back(read_models::IdRange{at == 0 ? std::numeric_limits<std::int64_t>::min() : ids[at],
                                                     end == ids.size() ? std::numeric_limits<std::int64_t>::max()
                                                                       : ids[end] - 1});
    }
    if (beside.chunks.empty()) beside.chunks.push_back(read_models::IdRange{});
    beside.parts.resize(beside.chunks.size());
    beside.tell([&] { beside.word = true; });
    EventBlocks blocks;
    while (const auto block = beside.claim_events(false)) TRY(read_block(conn, blocks, *block));
    if (third_together) {
        // The third's last block may still be on its way; the blocks of a third that stopped
        // before it was done are read here.
        third.wait([&] { return third.events_read || third.stopped; });
        if (third.look([&] { return third.events_read; })) {
            for (auto& block : third.events) blocks.push_back(std::move(block));
        } else {
            for (const auto& range : third.look([&] { return third.claimed; }))
                TRY(read_block(conn, blocks, range));
        }
    }
    std::sort(blocks.begin(), blocks.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<read_models::EventIndex> later;
    later.reserve(blocks.size());
    for (auto& block : blocks) later.push_back(std::move(block.second));
    beside.tell([&] { beside.later_events = std::move(later); });

    // While the helper puts the events together, the rows of chunks claimed here are read ahead
    // and completed here once the events are in (memory is best freed by the thread that took
    // it); up to half the chunks, and only so much long text.
    constexpr std::size_t kAheadBytes = std::size_t{32} << 20;
    std::size_t ahead_bytes = 0;
    std::vector<std::size_t> ahead;
    while (ahead.size() < beside.chunks.size() / 2 && ahead_bytes < kAheadBytes &&
           !beside.look([&] { return beside.events_in || beside.stopped; })) {
        const auto index = beside.claim();
        if (!index) break;
        auto& part = beside.parts[*index];
        part.rows = TRY(read_models::read_task_rows(conn, beside.chunks[*index], &part.warnings));
        for (const auto& row : part.rows)
            ahead_bytes += row.summary.description_markdown.size() + row.summary.journal_markdown.size() +
                           row.summary.artifact_markdown.size();
        part.ahead = true;
        ahead.push_back(*index);
    }
    beside.wait([&] { return beside.events_in || beside.stopped; });
    if (!beside.look([&] { return beside.events_in; }))
        read_models::use_event_index(model_, TRY(read_models::load_event_index(conn)));

    const auto in = inputs(conn, artifacts, now);
    for (const auto index : ahead) TRY(read_chunk(conn, in, artifacts, beside, index));
    TRY(share_chunks(conn, in, artifacts, beside));
    beside.wait([&] { return beside.stopped; });
    if (third_thread.joinable()) third.wait([&] { return third.stopped; });
    // A chunk the helpers could not finish is read here.
    for (std::size_t index = 0; index < beside.chunks.size(); ++index) {
        if (!beside.parts[index].done) TRY(read_chunk(conn, in, artifacts, beside, index));
    }
    keep_parts();
    work_.beside = true;
    return {};
}

Unit SnapshotCache::rebuild_tasks(sql::Connection& conn, const std::unordered_set<std::int64_t>& ids, Instant now) {
    std::vector<std::int64_t> ordered(ids.begin(), ids.end());
    std::sort(ordered.begin(), ordered.end());
    work_.tasks = ordered;
    Artifacts artifacts(*this);
    const auto in = inputs(conn, artifacts, now);
    for (const auto id : ordered) {
        auto summary = TRY(read_models::read_task_row(conn, id));
        if (!summary) {
            tasks_.erase(id);
            continue;
        }
        auto extras = TRY(read_models::read_task_extras(conn, id));
        Horizon horizon;
        TRY(read_models::complete_summary(*summary, std::move(extras), in, &horizon));
        tasks_.insert_or_assign(id, build_entry(*summary, horizon, artifacts));
    }
    return {};
}

Unit SnapshotCache::apply_changes(sql::Connection& conn, ChangeMarks marks, Instant now) {
    std::unordered_set<std::int64_t> dirty;
    std::unordered_set<std::int64_t> counted_projects;
    const auto mark_all = [&](const std::vector<std::int64_t>& ids) { dirty.insert(ids.begin(), ids.end()); };
    const auto mark_parent = [&](const std::optional<TaskNode>& node) {
        if (node && node->parent_id) dirty.insert(*node->parent_id);
    };
    // Tasks that show the task in a list of theirs: its dependents and its link targets.
    const auto mark_showing = [&](std::int64_t id) {
        for (const auto& [owner, targets] : model_.dependencies)
            if (std::find(targets.begin(), targets.end(), id) != targets.end()) dirty.insert(owner);
        for (const auto& [target, links] : model_.links)
            for (const auto& link : links)
                if (link.source_todo_id == id) dirty.insert(target);
    };

    // Task rows: what changed is told by the kept row against the stored one.
    struct RowChange {
        std::int64_t id = 0;
        std::optional<TaskNode> before;
        std::optional<TaskNode> after;
        bool structure = false;
    };
    std::vector<RowChange> rows;
    rows.reserve(marks.todo_rows.size());
    for (const auto id : marks.todo_rows) {
        RowChange change{id, {}, TRY(read_models::read_task_node(conn, id)), false};
        if (const TaskNode* kept = model_.node(id)) change.before = *kept;
        const auto& b = change.before;
        const auto& a = change.after;
        // Whether it moved, or joins or leaves what context walks and roll-ups go through.
        change.structure = !b || !a || b->parent_id != a->parent_id ||
                           b->context_project_id != a->context_project_id || b->project_id != a->project_id ||
                           b->state.has_value() != a->state.has_value();
        dirty.insert(id);
        if (change.structure) {
            // Before the move: the old chain loses the task's time, the old subtree's context walk.
            mark_all(model_.ancestors(id));
            mark_all(model_.descendants(id));
        }
        rows.push_back(std::move(change));
    }
    for (auto& change : rows) {
        if (change.before) count_node(*change.before, -1);
        if (change.after) count_node(*change.after, 1);
        for (const auto* node : {&change.before, &change.after})
            if (*node) counted_projects.insert((*node)->project_id);
        model_.put_node(change.id, change.after);
    }
    for (const auto& change : rows) {
        const auto& b = change.before;
        const auto& a = change.after;
        const bool shown = !b || !a || b->display_id != a->display_id || b->title != a->title ||
                           b->state_label != a->state_label || b->project_id != a->project_id;
        const bool ordered = !b || !a || b->parent_id != a->parent_id || b->position != a->position ||
                             b->seq != a->seq;
        if (shown || ordered) {
            mark_parent(b);
            mark_parent(a);
        }
        if (shown) mark_showing(change.id);
        if (change.structure) {
            mark_all(model_.ancestors(change.id));
            mark_all(model_.descendants(change.id));
        }
    }

    // Time logs: the owner's own time and list, and every ancestor's rolled-up time.
    std::unordered_set<std::int64_t> timed = marks.time_log_tasks;
    for (const auto log_id : marks.time_log_rows) {
        if (const auto owner = model_.time_log_owner.find(log_id); owner != model_.time_log_owner.end())
            timed.insert(owner->second);
        auto log = TRY(read_models::read_time_log(conn, log_id));
        if (log) timed.insert(log->first);
        model_.put_time_log(log_id, std::move(log));
    }
    for (const auto id : timed) {
        dirty.insert(id);
        mark_all(model_.ancestors(id));
    }

    // Events: each row as it stands now goes into the index, which keeps the task's newest.
    // The hook told every task an event row belonged to, before and after the change.
    std::unordered_set<std::int64_t> evented = marks.event_tasks;
    for (const auto event_id : marks.event_rows) {
        auto event = TRY(read_models::read_event(conn, event_id));
        if (event) evented.insert(event->todo_id);
        model_.put_event(event_id, std::move(event), marks.event_tasks);
    }
    dirty.insert(evented.begin(), evented.end());

    for (const auto id : marks.dependency_tasks) {
        auto targets = TRY(read_models::read_dependencies(conn, id));
        if (targets.empty())
            model_.dependencies.erase(id);
        else
            model_.dependencies.insert_or_assign(id, std::move(targets));
        dirty.insert(id);
    }
    for (const auto id : marks.link_targets) {
        auto links = TRY(read_models::read_links(conn, id));
        if (links.empty())
            model_.links.erase(id);
        else
            model_.links.insert_or_assign(id, std::move(links));
        dirty.insert(id);
    }
    dirty.insert(marks.extra_tasks.begin(), marks.extra_tasks.end());

    if (marks.projects) {
        work_.projects = true;
        TRY(reload_projects(conn, &dirty));
    } else {
        for (const auto id : counted_projects) refresh_project_text(id);
    }

    for (const auto& [id, entry] : tasks_)
        if (entry.horizon && *entry.horizon <= now) dirty.insert(id);
    check_artifacts(dirty);

    if (dirty.empty()) return {};
    // A change that reaches most tasks is made again as a whole.
    if (dirty.size() > 512 && dirty.size() * 3 > tasks_.size()) return rebuild(conn, now);
    return rebuild_tasks(conn, dirty, now);
}

std::optional<RunningTimerSummary> SnapshotCache::running_timer(Instant now) const {
    // The open log with the highest id whose task row is there.
    const TimeLogSummary* newest = nullptr;
    std::int64_t owner = 0;
    for (const auto& [todo_id, logs] : model_.time_logs) {
        if (model_.node(todo_id) == nullptr) continue;
        for (const auto& log : logs) {
            if (log.running && (newest == nullptr || log.id > newest->id)) {
                newest = &log;
                owner = todo_id;
            }
        }
    }
    if (newest == nullptr) return std::nullopt;
    const TaskNode& task = *model_.node(owner);
    const auto elapsed = time::seconds_between_now(newest->started_at, now);
    return RunningTimerSummary{owner, task.project_id, task.display_id, task.title,
                               elapsed.value_or(newest->duration_seconds)};
}

Result<std::vector<MessageSummary>> SnapshotCache::waiting_messages(sql::Connection& conn) const {
    // The message rows come from the index; whether each still waits is judged now.
    const auto sessions = TRY(read_models::running_agent_sessions(conn, std::nullopt));
    const auto reads = TRY(read_models::message_reads(conn));
    std::vector<MessageSummary> out;
    for (const auto& [event_id, row] : model_.event_index->messages) {
        if (model_.node(row.todo_id) == nullptr) continue;
        const auto read = reads.find(row.todo_id);
        auto message = read_models::message_summary_of(event_id, row.todo_id, row.actor_name, row.actor_type,
                                                       row.message, row.conversation_id, row.link,
                                                       read == reads.end() ? 0 : read->second, sessions);
        if (read_models::message_waits(message)) out.push_back(std::move(message));
    }
    return out;
}

Result<std::optional<SnapshotAnswer>> SnapshotCache::assemble(sql::Connection& conn,
                                                              std::optional<std::int64_t> selected_project_id,
                                                              std::optional<std::int64_t> selected_todo_id, Instant now) {
    SnapshotAnswer out;
    const auto order = TRY(snapshot::project_order_locked(conn));
    out.projects_.reserve(order.size());
    for (const auto id : order) {
        const auto it = projects_.find(id);
        // A project row this cache did not see being written: everything is read again.
        if (it == projects_.end()) return std::optional<SnapshotAnswer>();
        out.projects_.push_back(it->second.text);
    }

    std::optional<std::int64_t> project_of_task;
    if (selected_todo_id) project_of_task = TRY(graph::project_id_for_todo_conn(conn, *selected_todo_id));
    out.selected_project_id = snapshot::effective_project_id(selected_project_id, project_of_task, order);

    out.todos_.reserve(tasks_.size());
    for (const auto& [id, entry] : tasks_) out.todos_.push_back(SnapshotAnswer::Task{id, entry.text});

    const auto children = TRY(snapshot::child_projects_locked(conn, out.selected_project_id));
    std::optional<std::size_t> selected;
    std::optional<std::size_t> first_review;
    std::optional<std::size_t> first;
    std::size_t index = 0;
    for (const auto& [id, entry] : tasks_) {
        const bool candidate = out.selected_project_id == 0 || entry.project_id == out.selected_project_id ||
                               children.contains(entry.project_id);
        if (candidate) {
            if (selected_todo_id && id == *selected_todo_id) selected = index;
            if (!first_review && entry.state.is_review()) first_review = index;
            if (!first) first = index;
        }
        ++index;
    }
    if (!selected) selected = first_review ? first_review : first;
    if (selected) {
        out.selected_index_ = *selected;
        out.selected_todo_id = out.todos_[*selected].id;
        // The newest events of the task, by the ids the index holds: no scan of every event.
        std::vector<std::int64_t> newest;
        if (const auto it = model_.event_index->by_task.find(out.selected_todo_id);
            it != model_.event_index->by_task.end()) {
            for (auto event = it->second.rbegin();
                 event != it->second.rend() && static_cast<std::int64_t>(newest.size()) < snapshot::kHistoryLimit;
                 ++event)
                newest.push_back(event->id);
        }
        out.selected_events_ = TRY(snapshot::events_by_id_locked(conn, newest));
    }

    out.running_timer_ = running_timer(now);
    out.sessions_ = TRY(read_models::agent_session_summaries(conn, 0, now));
    out.execution_terminals_ = TRY(read_models::execution_terminal_summaries(conn));
    out.messages_ = TRY(waiting_messages(conn));
    out.kestrovan_binary_path_ = current_binary_path();
    return std::optional<SnapshotAnswer>(std::move(out));
}

Result<SnapshotAnswer> SnapshotCache::answer(sql::Connection& conn, std::optional<std::int64_t> selected_project_id,
                                             std::optional<std::int64_t> selected_todo_id, Instant now) {
    auto result = [&]() -> Result<SnapshotAnswer> {
        const auto version = TRY(sql::query_one(conn, "PRAGMA data_version", sql::first_int64));
        auto home = home_value();
        ChangeMarks marks = std::exchange(marks_, ChangeMarks{});
        work_ = Work{};
        // A clock that went back would leave texts made for a later instant.
        const bool clock_back = last_now_ && now < *last_now_;
        last_now_ = now;
        if (!valid_ || marks.everything || version != data_version_ || home != home_ || clock_back) {
            TRY(rebuild(conn, now));
        } else {
            TRY(apply_changes(conn, std::move(marks), now));
        }
        data_version_ = version;
        home_ = std::move(home);
        if (auto answer = TRY(assemble(conn, selected_project_id, selected_todo_id, now))) return std::move(*answer);
        TRY(rebuild(conn, now));
        auto answer = TRY(assemble(conn, selected_project_id, selected_todo_id, now));
        if (!answer) return fail(AppError::database("the projects changed while the snapshot was read", SQLITE_BUSY));
        return std::move(*answer);
    }();
    if (!result) invalidate();
    return result;
}

}  // namespace core
