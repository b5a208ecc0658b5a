/*
 * Exercises the database object on real SQLite files in temporary folders, from opening and repair
 * to use by several threads and processes. A second, raw connection to the same file plants rows
 * the object did not write and checks what reached the disk. The seed SQL works only after an
 * open, which creates the tables. Where two connections or processes meet, the order of taking
 * locks, closing pipe ends and collecting futures decides whether a test can finish.
 */
#include "core/db.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/store/events.h"
#include "core/store/base_types.h"
#include "base/timestamp.h"
#include "core/store_support.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using store_support::int_of;
using store_support::text_of;

// One project and one task, both with id 1, so that rows added later have a parent to refer to.
// Time columns hold the plain text 't', which no real stamp can equal, so a value written by the
// code under test stands out.
constexpr const char* kSeedTask =
    "INSERT INTO projects (id, name, working_directory, display_id_prefix, actions_directory, last_used_at, "
    "created_at, updated_at) VALUES (1, 'A', '~/a', 'T', 'actions', 't', 't', 't');"
    "INSERT INTO todos (id, project_id, seq, display_id, title, state, created_at, updated_at) "
    "VALUES (1, 1, 1, 'T-1', 'x', 'To Do', 't', 't');";

TEST(AppDb, OpenInMissingFolderFailsAndCreatesNothing) {
    test_support::TempDir dir;
    auto db = core::AppDb::open_path(dir / "missing" / "kestrovan.sqlite3");
    ASSERT_FALSE(db);
    EXPECT_TRUE(db.error().is_database());
    // The text is SQLite's own message for a file it cannot open. The check after it shows that
    // open leaves a missing parent folder missing instead of creating it.
    EXPECT_EQ(db.error().message(), "unable to open database file");
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(AppDb, DataDirIsTheFolderPartOfThePath) {
    struct Case {
        const char* path;
        const char* want;
    };
    // A bare file name gives an empty path, while an empty path and "/" both give ".". A file
    // directly under the root keeps "/" as its folder.
    const Case cases[] = {
        {"/data/app/kestrovan.sqlite3", "/data/app"},
        {"rel/kestrovan.sqlite3", "rel"},
        {"./kestrovan.sqlite3", "."},
        {"kestrovan.sqlite3", ""},
        {"/kestrovan.sqlite3", "/"},
        {"", "."},
        {"/", "."},
    };
    for (const auto& c : cases) EXPECT_EQ(core::data_dir_for(c.path), fs::path(c.want)) << c.path;

    test_support::TempDir dir;
    auto db = core::AppDb::open_path(dir / "kestrovan.sqlite3");
    ASSERT_TRUE(db);
    EXPECT_EQ(db->data_dir(), dir.path());
}

TEST(AppDb, BareFileNameOpensInTheCurrentFolder) {
    test_support::TempDir dir;
    const auto previous = fs::current_path();
    fs::current_path(dir.path());
    // The opened object is a temporary that ends with this statement, so connecting next finds a
    // finished file that nothing else here holds open.
    ASSERT_TRUE(core::AppDb::open_path("bare.sqlite3"));
    auto db = core::AppDb::connect_path("bare.sqlite3");
    // The current folder belongs to the whole process, so it is put back before the checks on
    // `db`, which may leave the test early.
    fs::current_path(previous);
    ASSERT_TRUE(db) << db.error().message();
    // The folder stays empty, as for the bare name in the table of the test above; it is not
    // resolved to the folder that was current at connect time.
    EXPECT_EQ(db->data_dir(), fs::path());
    EXPECT_TRUE(fs::exists(dir / "bare.sqlite3"));
}

TEST(AppDb, OpenRepairsWhatAnEarlierRunLeftAndConnectDoesNot) {
    test_support::TempDir dir;
    const auto path = dir / "kestrovan.sqlite3";
    ASSERT_TRUE(core::AppDb::open_path(path));
    {
        // The braces end this raw connection before the file is opened again below.
        auto conn = store_support::raw_connection(path);
        store_support::exec(conn, kSeedTask);
        // The rows differ in what decides the repair: one terminal is running and one exited, one
        // running session has no end time and one already has it, and the failed session has none
        // but is not running.
        store_support::exec(
            conn,
            "INSERT INTO execution_terminals VALUES (1, 1, 'Shell', 'terminal', 'running', NULL, 't', 't'),"
            " (2, 1, 'Old', 'terminal', 'exited', 0, 't', 't');"
            "INSERT INTO agent_sessions (id, todo_id, provider, state, working_directory, last_activity, "
            "started_at, ended_at, created_at, updated_at) VALUES "
            "('s-running', 1, 'Codex', 'running', '~/a', 'working', 't', NULL, 't', 't'),"
            "('s-ended', 1, 'Codex', 'running', '~/a', 'working', 't', 'earlier', 't', 't'),"
            "('s-failed', 1, 'Claude', 'failed', '~/a', 'crashed', 't', NULL, 't', 't');"
            "INSERT INTO action_runs (project_id, todo_id, action_file_name, action_title, runtime, "
            "working_directory, state, last_activity_at, started_at, created_at, updated_at) VALUES "
            "(1, 1, 'a.sh', 'A', 'shell', '~/a', 'running', 't', 't', 't', 't');");
    }
    // Taken after seeding, so that the equal dump after connecting shows that connect left the
    // leftovers alone.
    const std::string before = [&] {
        auto conn = store_support::raw_connection(path);
        return store_support::dump(conn);
    }();
    ASSERT_TRUE(core::AppDb::connect_path(path));
    {
        auto conn = store_support::raw_connection(path);
        EXPECT_EQ(store_support::dump(conn), before);
    }

    // The second open of the same file is the one that meets leftovers. It removes both terminals,
    // whatever their state, and ends the sessions still marked running.
    ASSERT_TRUE(core::AppDb::open_path(path));
    auto conn = store_support::raw_connection(path);
    EXPECT_EQ(int_of(conn, "SELECT COUNT(*) FROM execution_terminals"), 0);
    // "now" stands for the repair's own time, which stamps `updated_at` and a missing `ended_at`.
    struct Case {
        const char* id;
        const char* state;
        const char* activity;
        const char* ended_at;
        const char* updated_at;
    };
    // `s-running` had no end time and gets the repair's stamp in both columns. `s-ended` keeps
    // "earlier" as its end, and only `updated_at` moves. `s-failed` was not running, so its
    // missing end, read as an empty string, and its 't' both stay.
    const Case cases[] = {
        {"s-running", "exited", "session ended when Plovendale closed", "now", "now"},
        {"s-ended", "exited", "session ended when Plovendale closed", "earlier", "now"},
        {"s-failed", "failed", "crashed", "", "t"},
    };
    for (const auto& c : cases) {
        auto row = core::sql::query_one(
            conn, "SELECT state, last_activity, IFNULL(ended_at, ''), updated_at FROM agent_sessions WHERE id = ?1",
            [](const core::sql::Row& r) {
                return std::vector<std::string>{r.text(0), r.text(1), r.text(2), r.text(3)};
            },
            std::string_view(c.id));
        ASSERT_TRUE(row) << c.id;
        // The test cannot know the repair's clock reading, so it takes the row's own `updated_at`
        // as "now". Comparing `ended_at` with it then demands one shared stamp for both columns.
        const std::string now = (*row)[3];
        auto want = [&](std::string_view w) { return w == "now" ? now : std::string(w); };
        EXPECT_EQ((*row)[0], c.state) << c.id;
        EXPECT_EQ((*row)[1], c.activity) << c.id;
        EXPECT_EQ((*row)[2], want(c.ended_at)) << c.id;
        EXPECT_EQ((*row)[3], want(c.updated_at)) << c.id;
        // Where "now" is expected, `updated_at` has just been compared with itself, so parsing it
        // is what shows that a real time replaced the seeded 't'.
        if (std::string_view(c.updated_at) == "now") {
            EXPECT_TRUE(base::parse_rfc3339(now)) << now;
        }
    }
    // The repair on open covers terminals and sessions but not action runs: this one is still
    // marked running. Its id is 1 as the first row of its table.
    EXPECT_EQ(text_of(conn, "SELECT state FROM action_runs WHERE id = ?1", 1), "running");
}

TEST(AppDb, UniqueTodoIds) {
    struct Case {
        std::vector<std::int64_t> ids;
        std::vector<std::int64_t> want;
        const char* error;
    };
    // Duplicates drop out and the first occurrence keeps its place, so 3, 1, 3, 2 becomes 3, 1, 2.
    // One zero or negative id refuses the whole list, wherever it stands, and an empty list has a
    // message of its own.
    const Case cases[] = {
        {{3, 1, 3, 2}, {3, 1, 2}, ""},
        {{7}, {7}, ""},
        {{}, {}, "at least one todo id is required"},
        {{5, 0, 7}, {}, "todo id is required"},
        {{0}, {}, "todo id is required"},
        {{4, -2}, {}, "todo id is required"},
    };
    for (const auto& c : cases) {
        auto got = core::unique_todo_ids(c.ids);
        // An empty text marks a case that must succeed. On refusal the whole error is compared, so
        // its kind counts as well as its message.
        if (*c.error) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), base::AppError::invalid_input(c.error));
        } else {
            ASSERT_TRUE(got) << got.error().message();
            EXPECT_EQ(*got, c.want);
        }
    }
}

TEST(AppDb, CurrentBinaryPathNamesThisProgram) {
    const fs::path path = core::current_binary_path();
    EXPECT_TRUE(path.is_absolute()) << path;
    // The name is that of the test executable, so renaming the build target means changing it here
    // too.
    EXPECT_EQ(path.filename(), "core_tests");
}

// Child body: opens the file on its own and adds `rows` events, each after reading the table
// in the same transaction. Reports the first failure on `report` and exits non-zero.
[[noreturn]] void write_events(const fs::path& path, int start_fd, int report_fd, int rows) {
    char go = 0;
    // Blocks until the parent closes the write end. The read then returns 0 for end of file, which
    // passes this check, so no byte has to be sent.
    if (read(start_fd, &go, 1) < 0) _exit(3);
    auto failed = [&](const base::AppError& error) {
        const std::string text = error.message() + "\n";
        (void)!write(report_fd, text.data(), text.size());
        // `_exit` skips the exit handlers and the flushing of output buffers, both of which the
        // child inherited from the test program by fork.
        _exit(1);
    };
    // Connects after the fork because an SQLite connection must not be carried into a child
    // process.
    auto db = core::AppDb::connect_path(path);
    if (!db) failed(db.error());
    for (int i = 0; i < rows; ++i) {
        // Lock and transaction live for one round only, so the other process gets its turn between
        // rows. `tx` is declared second and therefore ends before the lock does.
        auto locked = db->lock_conn();
        auto tx = core::sql::Transaction::begin(locked.conn());
        if (!tx) failed(tx.error());
        // Reading before writing is the hard order: SQLite can refuse a transaction that began as
        // a reader and turns writer after another process has committed. This puts to the test how
        // `begin` takes its lock.
        auto count = core::sql::query_one(tx->connection(), "SELECT COUNT(*) FROM events", core::sql::first_int64);
        if (!count) failed(count.error());
        // The count just read is stored as `seen` in the event's after JSON, where the parent
        // later looks for repeated values.
        auto inserted = core::insert_event_tx(tx->connection(), 1, "prompt_copied", core::Actor::system("writer"),
                                              std::nullopt, base::Json::object(), {{"seen", *count}},
                                              std::nullopt, std::nullopt);
        if (!inserted) failed(inserted.error());
        if (auto done = tx->commit(); !done) failed(done.error());
    }
    _exit(0);
}

TEST(AppDb, TwoProcessesWritingAtOnceLoseNothing) {
    test_support::TempDir dir;
    const auto path = dir / "kestrovan.sqlite3";
    {
        // Both connections close at the end of this block, before the fork, so the children
        // inherit none.
        ASSERT_TRUE(core::AppDb::open_path(path));
        auto conn = store_support::raw_connection(path);
        store_support::exec(conn, kSeedTask);
    }
    constexpr int kRows = 150;
    // `start` is a gate that opens when its last write end closes; `report` carries error texts
    // back to the parent.
    int start[2];
    int report[2];
    ASSERT_EQ(pipe(start), 0);
    ASSERT_EQ(pipe(report), 0);
    pid_t children[2];
    for (auto& child : children) {
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A child that kept this write end would hold the gate shut for itself, since its read
            // could never reach end of file.
            close(start[1]);
            close(report[0]);
            write_events(path, start[0], report[1], kRows);
        }
    }
    close(start[0]);
    // With the parent's copy gone, the read loop below meets end of file once both children have
    // exited.
    close(report[1]);
    close(start[1]);  // both children start together

    std::string reported;
    char buffer[512];
    // The pipe is drained before waiting for the children. In the other order a child blocked on a
    // full pipe would never exit, and the parent would wait for it forever.
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) reported.append(buffer, static_cast<size_t>(n));
    close(report[0]);
    for (const auto child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Status 1 means a failure whose text is in `reported`, 3 that the gate could not be read.
        // A child killed by a signal fails the first half of the condition.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    EXPECT_EQ(reported, "");

    auto conn = store_support::raw_connection(path);
    EXPECT_EQ(int_of(conn, "SELECT COUNT(*) FROM events"), 2 * kRows);
    // Every writer saw every row committed before its own.
    EXPECT_EQ(int_of(conn, "SELECT COUNT(DISTINCT after_json) FROM events"), 2 * kRows);
}

}  // namespace

namespace {

// The reads that write nothing run on connections of their own: one must be answered, with the
// last committed state, while a write holds the store lock in the middle of its transaction,
// and see that write as soon as it commits.
TEST(AppDb, ReadsGoOnBesideAWriteInProgress) {
    test_support::TempDir dir;
    auto opened = core::AppDb::open_path(dir / "kestrovan.sqlite3");
    ASSERT_TRUE(opened) << opened.error().message();
    auto& db = *opened;
    {
        auto locked = db.lock_conn();
        ASSERT_TRUE(locked.conn().execute_batch(kSeedTask));
    }
    // Called once ahead, so that the row exists before the reads are timed against a held lock.
    ASSERT_TRUE(db.app_settings());  // the settings row and its token

    struct Read {
        std::string_view name;
        std::function<std::string()> run;
    };
    // Each read boils its result down to one string, so that all of them fit one table. Titles and
    // names come from rows the write changes; the port and the count do not.
    const std::vector<Read> reads = {
        {"get_todo", [&] { return db.get_todo(1).value().title; }},
        {"app_settings", [&] { return std::to_string(db.app_settings().value().mcp_port); }},
        {"project_summaries", [&] { return db.project_summaries().value().front().name; }},
        {"todos_by_display_id", [&] { return std::to_string(db.todos_by_display_id("t-1").value().size()); }},
        {"listed_todo_summary", [&] { return db.listed_todo_summary(1).value().value().title; }},
        {"project_task_summaries", [&] { return db.project_task_summaries(0).value().tasks.front().title; }},
    };
    std::vector<std::string> before;
    for (const auto& read : reads) before.push_back(read.run());
    // Declared outside the lock's scope: a read that did wait ends once the lock goes, instead of
    // the test hanging on it.
    std::vector<std::future<std::string>> answers;
    // Records whether each read finished while the lock was still held. The future alone cannot
    // tell later, as `get` also succeeds for a read that had to wait.
    std::vector<bool> answered;
    {
        auto writing = db.lock_conn();
        // `BEGIN IMMEDIATE` takes SQLite's write lock at once, so both updates stand uncommitted
        // while the reads run.
        ASSERT_TRUE(writing.conn().execute_batch(
            "BEGIN IMMEDIATE; UPDATE todos SET title = 'y' WHERE id = 1; UPDATE projects SET name = 'B';"));
        for (const auto& read : reads) {
            // `launch::async` forces a thread of its own. A deferred call would never become ready
            // and would run only inside `get`, after the commit.
            answers.push_back(std::async(std::launch::async, read.run));
            answered.push_back(answers.back().wait_for(std::chrono::seconds(5)) == std::future_status::ready);
        }
        ASSERT_TRUE(writing.conn().execute_batch("COMMIT"));
    }
    for (std::size_t i = 0; i < reads.size(); ++i) {
        EXPECT_TRUE(answered[i]) << reads[i].name << " waited for the write";
        const auto got = answers[i].get();
        // A read that waited may have run after the commit and may rightly see the new values, so
        // only those answered in time are compared with the earlier state.
        if (answered[i]) {
            EXPECT_EQ(got, before[i]) << reads[i].name << " saw a write not yet committed";
        }
    }
    EXPECT_EQ(db.get_todo(1).value().title, "y");
    EXPECT_EQ(db.project_summaries().value().front().name, "B");
}

}  // namespace
