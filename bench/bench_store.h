/*
 * Supports a benchmark from set-up to result: a temporary directory holds the store, one
 * transaction fills it with rows computed from their own ids, and helpers then time work, run
 * outside programs and read memory figures. Apart from timestamps, which count back from the
 * moment of the call, the same scale gives the same rows. Set-up failures go through check, which
 * ends the process, while a program that can't be found or run comes back as an empty optional so
 * the caller can carry on without it.
 */
#pragma once

// What the write and answer benchmarks share: a store filled straight with SQL at a given
// scale, a copy of it for the sqlite3 shell (whose writes must not reach the store under test),
// the sqlite3 shell run with its output read to the end, and medians.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/timestamp.h"
#include "core/db.h"

extern char** environ;

namespace bench_store {

// Owns one directory and deletes it with its contents on destruction. Declare it before any store
// opened inside it, so that the store is closed first. Copying is disabled because two owners
// would delete the same directory.
class TempRoot {
public:
    explicit TempRoot(std::string_view name = "kestrovan-bench") {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer, and pattern holds the real name afterwards.
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~TempRoot() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// abort runs no destructors, so after a failure here a TempRoot's directory stays on disk.
inline void check(const base::Unit& done, const char* what) {
    if (done) return;
    std::fprintf(stderr, "%s: %s\n", what, done.error().message().c_str());
    std::abort();
}

// Same rule for calls that yield a value: the value is moved out to the caller, so move-only types
// such as statements and transactions can pass through.
template <typename T>
T check(base::Result<T> value, const char* what) {
    if (value) return std::move(*value);
    std::fprintf(stderr, "%s: %s\n", what, value.error().message().c_str());
    std::abort();
}

// Prepares the SQL once and reuses it for each row, which saves parsing it thousands of times.
// Arguments bind by position, the first to ?1. The reset after each run is what lets the statement
// be bound and run again.
class Inserter {
public:
    Inserter(core::sql::Connection& conn, std::string_view sql)
        : stmt_(check(core::sql::Statement::prepare(conn, sql), "prepare")) {}
    template <typename... Args>
    void row(const Args&... args) {
        check(stmt_.bind_all(args...), "bind");
        check(stmt_.run(), "insert");
        check(stmt_.reset(), "reset");
    }

private:
    core::sql::Statement stmt_;
};

// A larger argument gives an older time: stamp(0) is now and stamp(86'400) is a day ago.
inline std::string stamp(std::int64_t seconds_ago) {
    return base::format_timestamp(base::now_instant().plus_seconds(-seconds_ago));
}

// projects is used as a divisor and must not be zero. Tasks are shared out by whole-number
// division and the remainder is dropped: 1,050 tasks over 100 projects makes 10 each, 1,000 in
// all.
struct Scale {
    int tasks = 10'000;
    int projects = 100;
    int events_per_task = 10;
    std::size_t description_bytes = 400;
};

// Tasks in groups of five (a head and four children) per project, with tags, a dependency on
// every second task, two time logs each, a few links and provider sessions, events of several
// kinds (some of them messages), one running timer and twenty terminals. Straight SQL in one
// transaction: the store operations would take minutes and measure nothing of interest here.
inline void fill(core::AppDb& db, const Scale& scale) {
    auto locked = db.lock_conn();
    auto& conn = locked.conn();
    auto tx = check(core::sql::Transaction::begin(conn), "begin");
    static constexpr std::array<std::string_view, 10> kStates = {
        "Icebox", "To Do", "Doing", "Blocked", "Delegated", "Waiting", "Ready to Test", "Needs Feedback", "Done",
        "Archived"};
    static constexpr std::array<std::string_view, 6> kEventTypes = {
        "state_changed", "title_changed", "description_changed", "message_received", "tag_added", "timer_stopped"};

    // last_seq is set to per_project, the highest seq the task loop below gives out in that
    // project.
    Inserter projects(conn,
                      "INSERT INTO projects (id, name, working_directory, display_id_prefix, actions_directory, "
                      "last_seq, notes_markdown, last_used_at, created_at, updated_at) "
                      "VALUES (?1, ?2, ?3, ?4, 'actions', ?5, ?6, ?7, ?8, ?8)");
    const int per_project = scale.tasks / scale.projects;
    for (int p = 1; p <= scale.projects; ++p) {
        projects.row(p, "Project " + std::to_string(p), "~/work/project-" + std::to_string(p), "P" + std::to_string(p),
                     per_project, "Notes of project " + std::to_string(p), stamp(p * 60), stamp(86'400 * 30));
    }
    Inserter todos(conn,
                   "INSERT INTO todos (id, project_id, seq, display_id, title, description_markdown, state, starred, "
                   "priority, parent_id, created_at, updated_at, position) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11, ?12)");
    Inserter tags(conn, "INSERT INTO todo_tags (todo_id, name) VALUES (?1, ?2)");
    Inserter dependencies(conn,
                          "INSERT INTO dependencies (todo_id, depends_on_todo_id, created_at) VALUES (?1, ?2, ?3)");
    Inserter time_logs(conn,
                       "INSERT INTO time_logs (todo_id, started_at, ended_at, duration_seconds, source, created_at, "
                       "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?2, ?2)");
    Inserter links(conn,
                   "INSERT INTO todo_links (source_todo_id, target_project_id, target_parent_todo_id, position, "
                   "created_at) VALUES (?1, ?2, ?3, 0, ?4)");
    Inserter events(conn,
                    "INSERT INTO events (todo_id, event_type, actor_type, actor_name, before_json, after_json, "
                    "message, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    const std::string description(scale.description_bytes, 'd');
    // Ids run on across projects while seq restarts in each one; with the default scale, task 101
    // is seq 1 of project 2.
    std::int64_t id = 0;
    for (int p = 1; p <= scale.projects; ++p) {
        std::int64_t head = 0;
        for (int seq = 1; seq <= per_project; ++seq) {
            ++id;
            // seq 1, 6, 11 and so on are heads. The four tasks after each take its id as parent,
            // and the head's row is already inserted by then.
            const bool is_head = seq % 5 == 1;
            if (is_head) head = id;
            const std::optional<std::int64_t> parent = is_head ? std::nullopt : std::optional<std::int64_t>(head);
            // Position counts from 0 among siblings: heads at seq 1 and 6 get 0 and 1, children at
            // seq 7 to 10 get 0 to 3. Subtracting id from the age makes each later task one second
            // newer.
            todos.row(id, p, seq, "P" + std::to_string(p) + "-" + std::to_string(seq),
                      "Task " + std::to_string(id) + " of project " + std::to_string(p), description,
                      kStates[static_cast<std::size_t>(id % 10)], id % 7 == 0 ? 1 : 0, id % 4 == 0 ? "High" : "None",
                      parent, stamp(86'400 * 10 - id), is_head ? (seq - 1) / 5 : (seq - 1) % 5 - 1);
            tags.row(id, "area-" + std::to_string(id % 10));
            // An even seq is at least 2, so id - 1 is an earlier task of the same project.
            if (seq % 2 == 0) dependencies.row(id, id - 1, stamp(0));
            // The stored durations agree with the time spans: 7,200 - 3,600 = 3,600 and 86,400 -
            // 86,000 = 400. Change them together.
            time_logs.row(id, stamp(7'200), std::optional<std::string>(stamp(3'600)), 3'600, "timer");
            time_logs.row(id, stamp(86'400), std::optional<std::string>(stamp(86'000)), 400, "manual");
            if (id % 100 == 50) links.row(id, p, id - 1, stamp(0));
            for (int e = 0; e < scale.events_per_task; ++e) {
                const auto type = kEventTypes[static_cast<std::size_t>(e) % kEventTypes.size()];
                // With ten events per task, e = 3 and e = 9 are of type message_received. They
                // carry text just for ids divisible by 4; for other tasks the message stays empty.
                const bool message = type == "message_received" && id % 4 == 0;
                events.row(id, type, "system", "Kestrovan", R"({"state":"To Do"})", R"({"state":"Doing"})",
                           message ? std::optional<std::string>("Please look at the failing test.") : std::nullopt,
                           stamp(86'400 * 5 - e * 600));
            }
        }
    }
    // The running timer is a log of task 1 with no end time and a duration of 0.
    time_logs.row(std::int64_t{1}, stamp(90), std::optional<std::string>(), 0, "timer");
    Inserter terminals(conn,
                       "INSERT INTO execution_terminals (pty_id, todo_id, label, kind, state, created_at, updated_at) "
                       "VALUES (?1, ?2, 'shell', 'terminal', 'running', ?3, ?3)");
    // The terminals belong to tasks 1, 14, 27 and on to 248, so a scale below 248 tasks would
    // leave some pointing at tasks that don't exist.
    for (int t = 0; t < 20; ++t) terminals.row(100 + t, t * 13 + 1, stamp(t));
    check(tx.commit(), "commit");
}

// A copy of the store's file for the sqlite3 shell to write to.
inline void copy_store(core::AppDb& db, const std::filesystem::path& to) {
    auto locked = db.lock_conn();
    // SQLite refuses this inside an open transaction, or when the target already exists and isn't
    // empty.
    check(core::sql::execute(locked.conn(), "VACUUM INTO ?1", to.string()), "copy");
}

// Tries the PATH entries from left to right and returns the first match. In the last entry find
// gives npos, so substr takes all that remains and the loop ends after that try.
inline std::optional<std::string> find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

// Runs a program, reads its standard output to the end (its size is returned) and waits for
// it; standard error is discarded. Nothing when it cannot start or does not exit with 0.
inline std::optional<std::size_t> run_reading(const std::vector<std::string>& args,
                                              const std::vector<std::string>& extra_env = {}) {
    // Close-on-exec keeps the child from inheriting either pipe end as a stray descriptor; the
    // dup2 onto descriptor 1 below clears the flag on that copy.
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    // Pointers are taken once env_text is complete, because a growing vector would move its
    // strings and leave them dangling.
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // args[0] is used as a path, without a PATH search, so args must not be empty and callers pass
    // a full path such as find_on_path returns.
    const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    // The parent's write end has to be closed before reading: read reports the end of output once
    // no write end is open, so a copy kept here would block the loop forever.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::size_t total = 0;
    if (rc == 0) {
        // Output is drained before waitpid, since a child that fills the pipe would stop writing
        // and never exit.
        char buffer[1 << 16];
        while (true) {
            const ssize_t got = ::read(out[0], buffer, sizeof buffer);
            if (got > 0) {
                total += static_cast<std::size_t>(got);
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            break;
        }
    }
    ::close(out[0]);
    // When the spawn failed there is no child to wait for.
    if (rc != 0) return std::nullopt;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return total;
}

template <typename F>
double seconds_of(F&& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy because it sorts. An even count averages the two middle values: 4, 1, 3, 2 gives
// 2.5. No values gives 0.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The process's resident size and peak from /proc/<pid>/status, in MB.
inline double status_mb(pid_t pid, const char* field) {
    // A pid of 0 means this process. The result is 0 when the file can't be opened or has no such
    // field.
    const std::string path = "/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/status";
    double kilobytes = 0;
    if (FILE* status = std::fopen(path.c_str(), "r")) {
        char line[256];
        // The colon makes the whole field name match, not just the start of a longer one.
        const std::string prefix = std::string(field) + ":";
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::string_view(line).starts_with(prefix)) {
                std::sscanf(line + prefix.size(), "%lf", &kilobytes);
                break;
            }
        }
        std::fclose(status);
    }
    // Divides by 1,000, so a line reading 2048 kB gives 2.048.
    return kilobytes / 1e3;
}

// Resets the kernel's record of a process's resident peak (VmHWM) to its current size.
inline void reset_peak(pid_t pid) {
    const std::string path = "/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/clear_refs";
    if (FILE* refs = std::fopen(path.c_str(), "w")) {
        // The text is buffered and reaches the kernel at fclose. A failure is ignored, and the old
        // peak then stays in place.
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

}  // namespace bench_store
