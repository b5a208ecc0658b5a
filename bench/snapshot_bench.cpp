// Cost of the application snapshot on a store of 10,000 tasks in 100 projects with 100,000
// events, tags, dependencies, time logs, messages, agent sessions and terminals: `app_snapshot`
// plus its IPC text, next to a plain scan that reads every row the snapshot's lists are made of
// and writes each row as a JSON object straight into one text. The snapshot should stay within
// three times the plain scan; a query per task would put it far beyond.
//
// Counters: `ratio_to_scan` (snapshot time over the time of a plain scan run beside each one,
// `scan_ms`; both on a warm heap), `heap_MB` (heap in use while the snapshot and its text are
// alive, above the idle store), `rss_growth_MB` (the resident size they add; both from one more
// snapshot after the heap was trimmed), `ipc_MB` (size of the text) and `peak_rss_MB` (the
// process's resident peak while taking that snapshot, all that was resident before included;
// the peak is reset just before it, so filling the store does not count). The parts of the
// snapshot are measured on their own too, so a slow part shows where the time goes.
//
// Build with -DCMAKE_BUILD_TYPE=Release -DKESTROVAN_BUILD_TESTS=OFF for numbers worth comparing.

#include <malloc.h>
#include <unistd.h>
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "bench_store.h"
#include "core/db.h"
#include "core/read/read_models.h"
#include "core/read/snapshot.h"
#include "base/timestamp.h"

namespace {

constexpr int kProjects = 100;
constexpr int kTasksPerProject = 100;
constexpr int kEventsPerTask = 10;
constexpr int kTerminals = 20;

using bench_store::check;
using bench_store::Inserter;

// The store's folder, removed at exit after the store itself (constructed first, so destroyed
// last).
const std::filesystem::path& temp_root() {
    static const bench_store::TempRoot root("kestrovan-snapshot-bench");
    return root.path();
}

using bench_store::stamp;

constexpr std::array<std::string_view, 10> kStates = {"Icebox",  "To Do",         "Doing",          "Blocked",
                                                      "Delegated", "Waiting",     "Ready to Test", "Needs Feedback",
                                                      "Done",    "Archived"};
constexpr std::array<std::string_view, 6> kEventTypes = {"state_changed",  "title_changed", "description_changed",
                                                         "message_received", "tag_added",    "timer_stopped"};

// Written straight with SQL in one transaction: the store operations would take minutes for
// 100,000 events and measure nothing of interest here.
void fill(core::AppDb& db) {
    auto locked = db.lock_conn();
    auto& conn = locked.conn();
    auto tx = check(core::sql::Transaction::begin(conn), "begin");

    Inserter projects(conn,
                      "INSERT INTO projects (id, name, working_directory, display_id_prefix, actions_directory, "
                      "last_seq, notes_markdown, last_used_at, created_at, updated_at, inherit_parent) "
                      "VALUES (?1, ?2, ?3, ?4, 'actions', ?5, ?6, ?7, ?8, ?8, ?9)");
    Inserter links(conn,
                   "INSERT INTO project_links (parent_project_id, child_project_id, kind, created_at, position) "
                   "VALUES (?1, ?2, ?3, ?4, ?5)");
    for (int p = 1; p <= kProjects; ++p) {
        const bool inherits = p % 10 == 2;
        projects.row(p, "Project " + std::to_string(p), "~/work/project-" + std::to_string(p), "P" + std::to_string(p),
                     kTasksPerProject, "Notes of project " + std::to_string(p), stamp(p * 60), stamp(86'400 * 30),
                     inherits ? 1 : 0);
    }
    for (int p = 1; p <= kProjects; p += 10) {
        links.row(p, p + 1, "subproject", stamp(0), 0);
        links.row(p, p + 2, "link", stamp(0), 1);
    }

    Inserter todos(conn,
                   "INSERT INTO todos (id, project_id, seq, display_id, title, description_markdown, "
                   "journal_markdown, state, starred, priority, deadline, parent_id, context_project_id, "
                   "worktree_name, worktree_path, created_at, updated_at, position) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?16, ?17)");
    Inserter tags(conn, "INSERT INTO todo_tags (todo_id, name) VALUES (?1, ?2)");
    Inserter dependencies(conn,
                          "INSERT INTO dependencies (todo_id, depends_on_todo_id, created_at) VALUES (?1, ?2, ?3)");
    Inserter time_logs(conn,
                       "INSERT INTO time_logs (todo_id, started_at, ended_at, duration_seconds, source, created_at, "
                       "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?2, ?2)");
    Inserter todo_links(conn,
                        "INSERT INTO todo_links (source_todo_id, target_project_id, target_parent_todo_id, position, "
                        "created_at) VALUES (?1, ?2, ?3, 0, ?4)");
    Inserter providers(conn,
                       "INSERT INTO todo_provider_state (todo_id, provider, session_id, updated_at) "
                       "VALUES (?1, 'codex', ?2, ?3)");
    Inserter events(conn,
                    "INSERT INTO events (todo_id, event_type, actor_type, actor_name, conversation_id, before_json, "
                    "after_json, message, link, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL, ?9)");

    const std::string description(400, 'd');
    std::int64_t id = 0;
    for (int p = 1; p <= kProjects; ++p) {
        std::int64_t head = 0;
        for (int seq = 1; seq <= kTasksPerProject; ++seq) {
            ++id;
            // Groups of five: a head task and four children under it.
            const bool is_head = seq % 5 == 1;
            if (is_head) head = id;
            const std::optional<std::int64_t> parent = is_head ? std::nullopt : std::optional<std::int64_t>(head);
            const std::int64_t position = is_head ? (seq - 1) / 5 : (seq - 1) % 5 - 1;
            const std::string display_id = std::string("P").append(std::to_string(p)).append("-").append(
                std::to_string(seq));
            todos.row(id, p, seq, display_id,
                      "Task " + std::to_string(id) + " of project " + std::to_string(p), description,
                      seq % 3 == 0 ? std::string("journal") : std::string(), kStates[static_cast<size_t>(id % 10)],
                      id % 7 == 0 ? 1 : 0, id % 4 == 0 ? "High" : "None",
                      id % 9 == 0 ? std::optional<std::string>("2030-01-01T00:00:00+00:00") : std::nullopt, parent,
                      id % 50 == 0 ? std::optional<std::int64_t>(p % kProjects + 1) : std::nullopt,
                      id % 25 == 0 ? std::optional<std::string>("wt-" + std::to_string(id)) : std::nullopt,
                      id % 25 == 0 ? std::optional<std::string>("/tmp/wt-" + std::to_string(id)) : std::nullopt,
                      stamp(86'400 * 10 - id), position);
            tags.row(id, "area-" + std::to_string(id % 10));
            tags.row(id, "kind-" + std::to_string(id % 7));
            if (seq % 2 == 0) dependencies.row(id, id - 1, stamp(0));
            time_logs.row(id, stamp(7'200), std::optional<std::string>(stamp(3'600)), 3'600, "timer");
            time_logs.row(id, stamp(86'400), std::optional<std::string>(stamp(86'000)), 400, "manual");
            if (id % 100 == 50) todo_links.row(id, p, id - 1, stamp(0));
            if (id % 3 == 0) providers.row(id, "codex-" + std::to_string(id), stamp(0));
            for (int e = 0; e < kEventsPerTask; ++e) {
                const auto type = kEventTypes[static_cast<size_t>(e) % kEventTypes.size()];
                const bool message = type == "message_received" && id % 4 == 0;
                const bool human = message && id % 8 == 0;
                events.row(id, type, human ? "human" : "system", human ? "Alex" : "Kestrovan",
                           message ? std::optional<std::string>("conv-" + std::to_string(id)) : std::nullopt,
                           R"({"state":"To Do"})", R"({"state":"Doing"})",
                           message ? std::optional<std::string>("Please look at the failing test.") : std::nullopt,
                           stamp(86'400 * 5 - e * 600));
            }
        }
    }
    // One running timer.
    time_logs.row(std::int64_t{1}, stamp(90), std::optional<std::string>(), 0, "timer");

    Inserter terminals(conn,
                       "INSERT INTO execution_terminals (pty_id, todo_id, label, kind, state, created_at, updated_at) "
                       "VALUES (?1, ?2, 'shell', 'terminal', 'running', ?3, ?3)");
    for (int t = 0; t < kTerminals; ++t) terminals.row(100 + t, t * 13 + 1, stamp(t));
    check(tx.commit(), "commit");
}

// Agent sessions accumulate: ended ones stay until their task goes, and each one's pending-reply
// count reads the events. A quarter of them run.
void set_sessions(core::AppDb& db, std::int64_t count) {
    auto locked = db.lock_conn();
    auto& conn = locked.conn();
    auto tx = check(core::sql::Transaction::begin(conn), "begin");
    check(core::sql::execute(conn, "DELETE FROM agent_sessions"), "delete sessions");
    Inserter sessions(conn,
                      "INSERT INTO agent_sessions (id, todo_id, conversation_id, provider, pty_id, command, state, "
                      "working_directory, last_activity, started_at, ended_at, created_at, updated_at) "
                      "VALUES (?1, ?2, ?3, 'Codex', ?4, 'codex', ?5, '/tmp', 'session started', ?6, ?7, ?6, ?6)");
    for (std::int64_t s = 0; s < count; ++s) {
        const std::int64_t todo = 8 * (s + 1);
        const bool running = s % 4 == 0;
        sessions.row("session-" + std::to_string(s), todo, "conv-" + std::to_string(todo), s + 1,
                     running ? "running" : "exited", stamp(86'400 * 6),
                     running ? std::optional<std::string>() : std::optional<std::string>(stamp(86'400 * 6 - 60)));
    }
    check(tx.commit(), "commit");
}

core::AppDb& store() {
    static core::AppDb db = [] {
        auto opened = check(core::AppDb::open_path(temp_root() / "kestrovan.sqlite3"), "open");
        fill(opened);
        return opened;
    }();
    return db;
}

// JSON string contents: quote, reverse solidus and control characters escaped.
void append_escaped(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", byte);
            out += buffer;
        } else {
            out += c;
        }
    }
    out += '"';
}

// Every row of `sql` as a JSON object keyed by column name, appended to `out`.
void scan_table(core::sql::Connection& conn, std::string_view sql, std::string& out) {
    auto stmt = check(core::sql::Statement::prepare(conn, sql), "prepare scan");
    const int columns = sqlite3_column_count(stmt.handle());
    out += '[';
    bool first_row = true;
    while (check(stmt.step(), "scan")) {
        if (!first_row) out += ',';
        first_row = false;
        out += '{';
        for (int c = 0; c < columns; ++c) {
            if (c > 0) out += ',';
            append_escaped(out, sqlite3_column_name(stmt.handle(), c));
            out += ':';
            switch (sqlite3_column_type(stmt.handle(), c)) {
                case SQLITE_NULL:
                    out += "null";
                    break;
                case SQLITE_INTEGER:
                    out += std::to_string(sqlite3_column_int64(stmt.handle(), c));
                    break;
                default:
                    append_escaped(out, stmt.row().text(c));
            }
        }
        out += '}';
    }
    out += ']';
}

// The rows the snapshot's lists are made of, read and written without any of its rules.
constexpr std::array<std::string_view, 11> kScanSql = {
    "SELECT * FROM projects ORDER BY id",
    "SELECT * FROM project_links",
    "SELECT * FROM todos ORDER BY id",
    "SELECT * FROM todo_tags",
    "SELECT * FROM dependencies",
    "SELECT * FROM time_logs",
    "SELECT * FROM todo_links",
    "SELECT * FROM todo_provider_state",
    "SELECT * FROM agent_sessions",
    "SELECT * FROM execution_terminals",
    "SELECT * FROM events WHERE message IS NOT NULL",
};

std::string plain_scan(core::sql::Connection& conn) {
    std::string out;
    out.reserve(1 << 20);
    out += '[';
    for (size_t i = 0; i < kScanSql.size(); ++i) {
        if (i > 0) out += ',';
        scan_table(conn, kScanSql[i], out);
    }
    out += ']';
    return out;
}

void BM_PlainScanToJson(benchmark::State& state) {
    auto& db = store();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto locked = db.lock_conn();
        auto text = plain_scan(locked.conn());
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["json_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_PlainScanToJson)->Unit(benchmark::kMillisecond);

// Resident size of the process now.
double resident_mb() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// Resets the kernel's record of this process's resident peak (VmHWM).
void reset_peak_resident() {
    if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

// The resident peak since the last reset, from /proc/self/status.
double peak_resident_mb() {
    double kilobytes = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::sscanf(line, "VmHWM: %lf kB", &kilobytes) == 1) break;
        }
        std::fclose(status);
    }
    return kilobytes / 1e3;
}

void BM_AppSnapshotWithIpcText(benchmark::State& state) {
    auto& db = store();
    set_sessions(db, state.range(0));
    {
        auto locked = db.lock_conn();
        (void)plain_scan(locked.conn());  // warm the page cache
    }
    double snapshot_seconds = 0;
    double scan_seconds = 0;
    for (auto _ : state) {
        // The plain scan runs beside every snapshot, so a busy machine slows both alike.
        state.PauseTiming();
        {
            auto locked = db.lock_conn();
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(plain_scan(locked.conn()));
            scan_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        auto snap = check(db.app_snapshot(std::nullopt, std::nullopt), "snapshot");
        auto text = core::ipc_text(snap);
        snapshot_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(text);
    }

    // Memory, from one more snapshot taken after the heap has given back what it could, with the
    // process's resident peak reset so that filling the store does not count.
    malloc_trim(0);
    reset_peak_resident();
    const auto idle_heap = mallinfo2().uordblks;
    const double idle_resident = resident_mb();
    std::size_t bytes = 0;
    double heap = 0;
    double resident = 0;
    {
        auto snap = check(db.app_snapshot(std::nullopt, std::nullopt), "snapshot");
        auto text = core::ipc_text(snap);
        heap = static_cast<double>(mallinfo2().uordblks - idle_heap) / 1e6;
        resident = resident_mb() - idle_resident;
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["ratio_to_scan"] = snapshot_seconds / scan_seconds;
    state.counters["scan_ms"] = scan_seconds * 1e3 / static_cast<double>(state.iterations());
    state.counters["heap_MB"] = heap;
    state.counters["rss_growth_MB"] = resident;
    state.counters["ipc_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_rss_MB"] = peak_resident_mb();
}
BENCHMARK(BM_AppSnapshotWithIpcText)->ArgName("sessions")->Arg(0)->Arg(40)->Unit(benchmark::kMillisecond);

// The parts, each under the store lock as the snapshot runs them.
template <typename F>
void run_part(benchmark::State& state, F part) {
    auto& db = store();
    for (auto _ : state) {
        auto locked = db.lock_conn();
        benchmark::DoNotOptimize(check(part(locked.conn()), "part"));
    }
}

void BM_PartTodoSummaries(benchmark::State& state) {
    run_part(state, [](core::sql::Connection& conn) { return core::read_models::todo_summaries(conn, store().data_dir()); });
}
BENCHMARK(BM_PartTodoSummaries)->Unit(benchmark::kMillisecond);

void BM_PartProjectSummaries(benchmark::State& state) {
    run_part(state, [](core::sql::Connection& conn) { return core::snapshot::project_summaries_locked(conn); });
}
BENCHMARK(BM_PartProjectSummaries)->Unit(benchmark::kMillisecond);

void BM_PartSelectedHistory(benchmark::State& state) {
    run_part(state, [](core::sql::Connection& conn) { return core::snapshot::todo_history_locked(conn, 1); });
}
BENCHMARK(BM_PartSelectedHistory)->Unit(benchmark::kMillisecond);

void BM_PartAgentSessions(benchmark::State& state) {
    set_sessions(store(), state.range(0));
    run_part(state, [](core::sql::Connection& conn) { return core::read_models::agent_session_summaries(conn, 0); });
}
BENCHMARK(BM_PartAgentSessions)->ArgName("sessions")->Arg(0)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_PartSnapshotMessages(benchmark::State& state) {
    set_sessions(store(), 0);
    run_part(state, [](core::sql::Connection& conn) { return core::read_models::snapshot_message_summaries(conn); });
}
BENCHMARK(BM_PartSnapshotMessages)->Unit(benchmark::kMillisecond);

void BM_PartIpcText(benchmark::State& state) {
    const auto snap = check(store().app_snapshot(std::nullopt, std::nullopt), "snapshot");
    for (auto _ : state) benchmark::DoNotOptimize(core::ipc_text(snap));
}
BENCHMARK(BM_PartIpcText)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// One state change and the kept snapshot after it, in this process: the work a write's answer
// does before it is sent. Counters: `remade_tasks` (texts made again), `whole_reads` (answers
// that read everything), and the time of the store write, the answer and each text.
void BM_KeptSnapshotAfterStateChange(benchmark::State& state) {
    auto& db = store();
    set_sessions(db, 0);
    (void)check(db.snapshot_answer(std::nullopt, std::nullopt), "warm");
    double write_s = 0, answer_s = 0, ipc_s = 0, sorted_s = 0;
    std::size_t remade = 0, whole = 0;
    bool doing = false;
    for (auto _ : state) {
        doing = !doing;
        auto t0 = std::chrono::steady_clock::now();
        check(db.update_todo_state(core::UpdateTodoState{5'003, doing ? core::TodoState::Doing : core::TodoState::ToDo,
                                                         core::Actor{"human", "Bench"}, {}, {}, {}}),
              "state");
        auto t1 = std::chrono::steady_clock::now();
        auto answer = check(db.snapshot_answer(std::nullopt, 5'003), "answer");
        auto t2 = std::chrono::steady_clock::now();
        auto ipc = answer.ipc_text();
        auto t3 = std::chrono::steady_clock::now();
        auto sorted = answer.sorted_text();
        auto t4 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ipc.data());
        benchmark::DoNotOptimize(sorted.data());
        const auto work = db.snapshot_work();
        remade += work.tasks.size();
        whole += work.everything ? 1 : 0;
        write_s += std::chrono::duration<double>(t1 - t0).count();
        answer_s += std::chrono::duration<double>(t2 - t1).count();
        ipc_s += std::chrono::duration<double>(t3 - t2).count();
        sorted_s += std::chrono::duration<double>(t4 - t3).count();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["write_ms"] = write_s * 1e3 / n;
    state.counters["answer_ms"] = answer_s * 1e3 / n;
    state.counters["ipc_text_ms"] = ipc_s * 1e3 / n;
    state.counters["sorted_text_ms"] = sorted_s * 1e3 / n;
    state.counters["remade_tasks"] = static_cast<double>(remade) / n;
    state.counters["whole_reads"] = static_cast<double>(whole);
}
BENCHMARK(BM_KeptSnapshotAfterStateChange)->Unit(benchmark::kMillisecond);

}  // namespace
