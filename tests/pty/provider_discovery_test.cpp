/*
 * Tests the two ways a terminal's provider session id is found: by scanning its output for a
 * session line, and by polling the Codex session index for an entry whose thread name starts with
 * the task's display id. The parsing rules are checked first on plain text and files, then the
 * recording of an id in the database together with the event it raises. The last test covers the
 * hook by which PtyState starts the index search for a newly spawned terminal.
 */
#include "pty/provider_discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_store.h"
#include "core/db.h"
#include "pty/pty_state.h"
#include "support/pty_host_fake.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Dereferences the parse result unchecked, so the text must be valid RFC 3339.
base::Instant at(const char* text) { return base::parse_rfc3339(text)->instant; }

// Replaces whatever the file held. Binary mode keeps the bytes as given, which the invalid UTF-8
// case relies on.
void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

TEST(OutputScan, SessionLinesTable) {
    struct Case {
        const char* name;
        std::string provider, output;
        std::optional<std::string> id;
    };
    // Colour codes and the carriage return are dropped while the id keeps its case. The provider
    // is matched after trimming and without regard to case, as " Claude " shows. An id is a single
    // word without its quotes, and a label with nothing after it does not stop the scan from going
    // on to the next line.
    for (const auto& c : std::vector<Case>{
             {"coloured", "codex", "\x1b[1mSession ID: 0199ABCD-42\x1b[0m\r\n", "0199ABCD-42"},
             {"quoted_word", " Claude ", "session: 'abc' more words\n", "abc"},
             {"empty_then_next", "codex", "session id:   \nsession: next-1\n", "next-1"},
             {"indented", "codex", "   Session: s-2\n", "s-2"},
             {"label_must_start_line", "codex", "your session: s-3\n", std::nullopt},
             {"omp_not_scanned", "omp", "session id: s-4\n", std::nullopt},
             {"no_provider", "", "session id: s-5\n", std::nullopt},
         }) {
        EXPECT_EQ(pty::provider_session_id_from_pty_output(c.provider, c.output), c.id) << c.name;
    }
}

class CodexIndex : public ::testing::Test {
protected:
    // Rewrites the index on each call, so no expectation sees lines from an earlier one.
    std::optional<std::string> latest(const std::vector<std::string>& lines, const char* since,
                                      std::string_view display_id = "KES-12") {
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        write_file(dir_ / "session_index.jsonl", text);
        return pty::latest_codex_session_id_from_index(dir_ / "session_index.jsonl", display_id, at(since));
    }
    // Pastes its arguments into the JSON unescaped, so they must not contain quotes or
    // backslashes.
    static std::string entry(const std::string& name, const std::string& id, const std::string& updated) {
        return R"({"thread_name":")" + name + R"(","id":")" + id + R"(","updated_at":")" + updated + R"("})";
    }
    test_support::TempDir dir_;
};

TEST_F(CodexIndex, ThreadNameMustStartWithTheExactDisplayId) {
    const char* since = "2026-03-01T10:00:00Z";
    EXPECT_EQ(latest({entry("KES-12: fix login", "a", "2026-03-01T10:00:01Z")}, since), "a");
    // Spaces around the thread name and around the id are trimmed.
    EXPECT_EQ(latest({entry("  KES-12 fix", " b ", "2026-03-01T10:00:01Z")}, since), "b");
    EXPECT_EQ(latest({entry("KES-12", "c", "2026-03-01T10:00:01Z")}, since), "c");
    // A plain prefix test would accept KES-123 for KES-12, so the character after the display id
    // counts too. The entries here are all one second newer than the start time, which leaves the
    // name or the id as the reason for a refusal.
    EXPECT_EQ(latest({entry("KES-123: other", "d", "2026-03-01T10:00:01Z")}, since), std::nullopt);
    EXPECT_EQ(latest({entry("kes-12: lower", "e", "2026-03-01T10:00:01Z")}, since), std::nullopt);
    // An id that is blank after trimming is treated as no match.
    EXPECT_EQ(latest({entry("KES-12: blank id", "  ", "2026-03-01T10:00:01Z")}, since), std::nullopt);
}

TEST_F(CodexIndex, StartTimeAllowanceNewestWinsAndTiesKeepTheEarlierLine) {
    // The start time is the spawn less five seconds.
    const char* since = "2026-03-01T09:59:55Z";
    // 09:59:50 lies five seconds before the given start time and is refused; 09:59:57 below lies
    // two seconds after it and is accepted.
    EXPECT_EQ(latest({entry("KES-12: x", "old", "2026-03-01T09:59:50Z")}, since), std::nullopt);
    EXPECT_EQ(latest({entry("KES-12: x", "recent", "2026-03-01T09:59:57Z")}, since), "recent");
    // 12:00:05+02:00 is the same instant as 10:00:05Z, so all three entries tie and the earliest
    // line wins. Comparing the times as text would have picked "newest".
    EXPECT_EQ(latest({entry("KES-12: x", "first", "2026-03-01T10:00:05Z"),
                      entry("KES-12: x", "newest", "2026-03-01T12:00:05+02:00"),
                      entry("KES-12: x", "tie", "2026-03-01T10:00:05Z")},
                     since),
              "first");
    EXPECT_EQ(latest({entry("KES-12: x", "a", "2026-03-01T10:00:05Z"), entry("KES-12: y", "b", "2026-03-01T10:00:06Z")},
                     since),
              "b");
}

TEST_F(CodexIndex, BadLinesAreSkippedAndInvalidUtf8EndsTheRead) {
    const char* since = "2026-03-01T10:00:00Z";
    // Three kinds of bad line come before the good one: no JSON at all, a thread name that is a
    // number, and a time that cannot be parsed. None of them stops the read.
    EXPECT_EQ(latest({"not json", R"({"thread_name":5,"id":"x","updated_at":"2026-03-01T10:00:09Z"})",
                      entry("KES-12: x", "y", "yesterday"), entry("KES-12: x", "good", "2026-03-01T10:00:01Z")},
                     since),
              "good");
    // The last entry is newer and would win if it were reached. Getting "before" shows that the
    // read stops at the invalid bytes but keeps what it had found.
    EXPECT_EQ(latest({entry("KES-12: x", "before", "2026-03-01T10:00:01Z"), "\xff\xfe",
                      entry("KES-12: x", "after", "2026-03-01T10:00:09Z")},
                     since),
              "before");
    EXPECT_EQ(pty::latest_codex_session_id_from_index(dir_ / "missing.jsonl", "KES-12", at(since)), std::nullopt);
}

TEST(CodexIndexPath, CodexHomeThenHome) {
    const auto lookup = [](std::optional<std::string> codex_home, std::optional<std::string> home) {
        return [=](std::string_view name) -> std::optional<std::string> {
            return name == "CODEX_HOME" ? codex_home : name == "HOME" ? home : std::nullopt;
        };
    };
    EXPECT_EQ(pty::codex_session_index_path(lookup("/c", "/h")), std::filesystem::path("/c/session_index.jsonl"));
    // An empty CODEX_HOME still counts as set, so the result is a relative path and HOME is not
    // consulted.
    EXPECT_EQ(pty::codex_session_index_path(lookup("", "/h")), std::filesystem::path("session_index.jsonl"));
    EXPECT_EQ(pty::codex_session_index_path(lookup(std::nullopt, "/h")),
              std::filesystem::path("/h/.codex/session_index.jsonl"));
    EXPECT_EQ(pty::codex_session_index_path(lookup(std::nullopt, std::nullopt)), std::nullopt);
}

// A running agent session on terminal 7 that still lacks its provider session id.
class DiscoveryStore : public ::testing::Test {
protected:
    void SetUp() override {
        db_.emplace(command_store::open_store(dir_));
        const auto project = command_store::seed_project(*db_, "alpha", "KES");
        todo_ = command_store::create_todo(*db_, project, "login");
        command_store::seed_session(*db_, "session-1", todo_, "kestrovan-c1", 7, "2026-01-01T00:00:00Z");
        // The host keeps a pointer to the database inside db_, so db_ must not be replaced
        // afterwards. Members are destroyed in reverse order: the host goes before the database,
        // and the folder with the database files goes last.
        host_ = std::make_shared<test_support::RecordingPtyHost>(&*db_);
    }
    std::optional<std::string> stored_id() {
        auto locked = db_->lock_conn();
        auto id = core::sql::query_one(locked.conn(), "SELECT provider_session_id FROM agent_sessions WHERE id = 'session-1'",
                                       core::sql::first_optional_text);
        // Folds two cases into one: a query without a result and a NULL column both come out as
        // nullopt.
        return id.value_or(std::nullopt);
    }
    std::size_t discovered_events() const {
        std::size_t count = 0;
        for (const auto& e : host_->events()) {
            if (e.name == "todos:changed" && e.payload["changeType"] == "agent_provider_session_discovered" &&
                e.payload["todoId"] == todo_)
                ++count;
        }
        return count;
    }
    test_support::TempDir dir_;
    std::optional<core::AppDb> db_;
    std::int64_t todo_ = 0;
    std::shared_ptr<test_support::RecordingPtyHost> host_;
};

TEST_F(DiscoveryStore, OutputScanRecordsOnceAndTellsTheWindows) {
    pty::discover_provider_session_from_output(*host_, 7, "codex", "no id yet\n");
    EXPECT_EQ(discovered_events(), 0u);
    pty::discover_provider_session_from_output(*host_, 7, "codex", "Session: first-id\n");
    // The session already has an id, so this later one neither replaces it nor raises a second
    // event.
    pty::discover_provider_session_from_output(*host_, 7, "codex", "Session: second-id\n");
    // No session was seeded on terminal 8, so this id has nowhere to go.
    pty::discover_provider_session_from_output(*host_, 8, "codex", "Session: other-terminal\n");
    EXPECT_EQ(stored_id(), "first-id");
    EXPECT_EQ(discovered_events(), 1u);
}

TEST_F(DiscoveryStore, IndexDiscoveryWaitsForTheEntryThenRecordsIt) {
    const auto index = dir_ / "session_index.jsonl";
    // The index does not exist during the first 300 ms, so the early tries find nothing and the
    // discovery has to keep polling.
    std::thread writer([&] {
        std::this_thread::sleep_for(300ms);
        write_file(index, R"({"thread_name":")" + db_->get_todo(todo_)->display_id +
                              R"(: login","id":"codex-thread-9","updated_at":"2999-01-01T00:00:00Z"})" "\n");
    });
    // 600 tries at 50 ms allow about 30 seconds, far more than the writer needs. The entry's year
    // 2999 keeps it newer than the start time.
    pty::run_codex_session_discovery(*host_, index, db_->get_todo(todo_)->display_id, at("2026-01-01T00:00:00Z"), 7,
                                     {600, 50ms});
    writer.join();
    EXPECT_EQ(stored_id(), "codex-thread-9");
    EXPECT_EQ(discovered_events(), 1u);
}

TEST_F(DiscoveryStore, IndexDiscoveryGivesUpAfterItsTries) {
    const auto started = std::chrono::steady_clock::now();
    pty::run_codex_session_discovery(*host_, dir_ / "none.jsonl", "KES-1", at("2026-01-01T00:00:00Z"), 7, {3, 1ms});
    // Three tries 1 ms apart end almost at once; the wide limit just catches a search that does
    // not give up, without failing on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(stored_id(), std::nullopt);
    EXPECT_EQ(discovered_events(), 0u);
}

// The registry starts the index discovery only for codex terminals of a task.
TEST(CodexDiscoveryHook, OnlyCodexWithADisplayId) {
    test_support::TempDir dir;
    // Fixes where the index is expected, so the result does not depend on the environment of
    // whoever runs the test.
    test_support::ScopedEnv codex_home("CODEX_HOME", (dir / "codex-home").string());
    for (const char* name : {"codex", "claude"}) {
        write_file(dir / name, "#!/bin/sh\nexit 0\n");
        ::chmod((dir / name).c_str(), 0755);
    }
    struct Call {
        std::filesystem::path index;
        std::string display_id;
        base::Instant since;
        std::int64_t pty_id;
    };
    // Shared and captured by value so the hook can outlive this scope's references; the mutex
    // covers a call from another thread.
    auto calls = std::make_shared<std::vector<Call>>();
    auto mutex = std::make_shared<std::mutex>();
    pty::PtyOptions options;
    options.codex_session_discovery = [calls, mutex](std::shared_ptr<pty::PtyHost>, std::filesystem::path index,
                                                     std::string display_id, base::Instant since, std::int64_t id) {
        std::lock_guard lock(*mutex);
        calls->push_back({std::move(index), std::move(display_id), since, id});
    };
    pty::PtyState state(options);
    auto host = std::make_shared<test_support::RecordingPtyHost>();
    const auto spawn = [&](const char* program, pty::EnvList env) {
        pty::PtySpawnSpec launch;
        launch.program = (dir / program).string();
        launch.cwd = dir.path().string();
        launch.env = std::move(env);
        auto id = state.spawn_process(host, launch);
        EXPECT_TRUE(id) << id.error();
        return id.value_or(0);
    };
    // Taken before the first spawn, so it is a lower limit for the spawn time that the checks at
    // the end rely on.
    const auto before = base::now_instant();
    const auto codex = spawn("codex", {{"KESTROVAN_TODO_DISPLAY_ID", " KES-4 "}});
    // A codex terminal without a display id must not start a search, and neither must the claude
    // one below that has an id.
    spawn("codex", {});
    spawn("claude", {{"KESTROVAN_TODO_DISPLAY_ID", "KES-4"}});
    // Work still running for a terminal holds a copy of host, so a use count of 1 means that all
    // of it has ended and no further call can come. The wait is limited to 1500 steps of 20 ms,
    // about 30 seconds.
    for (int i = 0; i < 1500 && host.use_count() > 1; ++i) std::this_thread::sleep_for(20ms);
    std::lock_guard lock(*mutex);
    ASSERT_EQ(calls->size(), 1u);
    EXPECT_EQ(calls->front().pty_id, codex);
    // The spaces around " KES-4 " were trimmed before the hook was called.
    EXPECT_EQ(calls->front().display_id, "KES-4");
    EXPECT_EQ(calls->front().index, dir / "codex-home" / "session_index.jsonl");
    // The start time passed on is the spawn less five seconds. Measured from before, it must lie
    // between 6 and 4 seconds earlier, which leaves one second of slack on each side.
    EXPECT_LE(calls->front().since, before.plus_seconds(-5).plus_seconds(1));
    EXPECT_GE(calls->front().since, before.plus_seconds(-6));
}

}  // namespace
