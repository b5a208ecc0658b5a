/*
 * Runs the built server as a separate process and judges it from outside: by its exit status, its
 * output, its HTTP answers and the database it leaves behind. A test starts a Program with a full
 * environment, reads the two start lines to learn the port the system chose, and then connects to
 * that port. Nothing can be asked before those lines have arrived. Destroying a Program kills the
 * server, which the last test uses to check that acknowledged changes are already stored. Files go
 * under the fixture's temporary folder.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/db.h"
#include "core/store/sqlite.h"
#include "net/http_client.h"
#include "server/loopback_client.h"
#include "server/options.h"
#include "server/program_runner.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using program_test::Program;

// Has to name the server executable itself; if nothing can be run there, started() is false.
const std::string kBinary = std::string(KESTROVAN_BINARY_DIR) + "/apps/plovendale_server";

class ServerProgramTest : public ::testing::Test {
protected:
    // The result is the child's whole environment, since posix_spawn passes on nothing else. HOME
    // points into the temporary folder to keep default data out of the real one, and with_home =
    // false leaves it out for cases that run without a home.
    std::vector<std::string> env_with(std::vector<std::string> extra, bool with_home = true) const {
        std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
        if (with_home) env.push_back("HOME=" + (tmp_ / "home").string());
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }

    struct Started {
        std::uint16_t port = 0;
        std::string db;
    };
    // Reads the two start lines of a program expected to be serving.
    static std::optional<Started> read_start_lines(Program& program) {
        // Each read waits up to ten seconds, but a program that exits early closes its output,
        // which ends the wait at once with nullopt.
        const auto first = program.read_line();
        const auto second = program.read_line();
        if (!first || !second) return std::nullopt;
        EXPECT_EQ(*second, "Connect from a remote Plovendale via an SSH tunnel to this loopback port.");
        // The first group is the port actually bound, which a test needs after asking for port 0.
        // The second is greedy, so a path that contains a closing bracket is still taken whole.
        static const std::regex kFirst(R"(plovendale-server listening on http://127\.0\.0\.1:(\d+) \(db: (.*)\))");
        std::smatch m;
        if (!std::regex_match(*first, m, kFirst)) {
            ADD_FAILURE() << *first;
            return std::nullopt;
        }
        return Started{static_cast<std::uint16_t>(std::stoi(m[1])), m[2]};
    }

    test_support::TempDir tmp_;
};

TEST_F(ServerProgramTest, UsageAndStartErrors) {
    std::ofstream(tmp_ / "file") << "x";
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        bool with_home;
        int status;
        std::string err;  // a prefix when it ends in '*'
    };
    const std::string missing_db = (tmp_ / "missing" / "db.sqlite3").string();
    // Help prints the usage on standard output with status 0. A start error leaves standard output
    // empty and exits with status 1. The one message ending in '*' leaves the reason for the
    // failed open unchecked.
    const std::vector<Case> cases = {
        {"help", {"--help"}, {}, true, 0, ""},
        {"help after a port", {"-p", "9000", "-h"}, {}, true, 0, ""},
        {"error before help", {"--bogus", "--help"}, {}, true, 1, "plovendale-server: unknown argument: --bogus\n"},
        {"port without value", {"-p"}, {}, true, 1, "plovendale-server: --port requires a value\n"},
        {"port out of range", {"--port", "65536"}, {}, true, 1, "plovendale-server: invalid --port value: 65536\n"},
        {"joined option", {"--port=8790"}, {}, true, 1, "plovendale-server: unknown argument: --port=8790\n"},
        {"data dir without value", {"--data-dir"}, {}, true, 1, "plovendale-server: --data-dir requires a value\n"},
        {"argument not UTF-8", {"\xFF"}, {}, true, 1, "plovendale-server: unknown argument: \xEF\xBF\xBD\n"},
        {"empty --db", {"--db", ""}, {}, true, 1, "plovendale-server: --db must not be empty\n"},
        {"empty PLOVENDALE_DB",
         {},
         {"PLOVENDALE_DB="},
         true,
         1,
         "plovendale-server: PLOVENDALE_DB must not be empty\n"},
        {"no home", {"-p", "0"}, {}, false, 1, "plovendale-server: HOME is not set\n"},
        {"database folder missing",
         {"--db", missing_db},
         {},
         true,
         1,
         "plovendale-server: cannot open \"" + missing_db + "\": *"},
        {"data folder under a file",
         {"--data-dir", (tmp_ / "file" / "d").string()},
         {},
         true,
         1,
         "plovendale-server: cannot create \"" + (tmp_ / "file" / "d").string() + "\": Not a directory\n"},
    };
    for (const auto& c : cases) {
        Program program(kBinary, c.args, env_with(c.env, c.with_home));
        ASSERT_TRUE(program.started()) << kBinary;
        const auto done = program.finish();
        EXPECT_EQ(done.status, c.status) << c.name;
        EXPECT_EQ(done.out, c.status == 0 ? server::usage_text() : "") << c.name;
        if (c.err.ends_with('*')) {
            // The star is cut off before comparing. The line feed needs its own check because a
            // prefix match does not reach the end.
            EXPECT_TRUE(done.err.starts_with(c.err.substr(0, c.err.size() - 1))) << c.name << ": " << done.err;
            EXPECT_TRUE(done.err.ends_with('\n')) << c.name;
        } else {
            EXPECT_EQ(done.err, c.err) << c.name;
        }
    }
    // A missing folder for --db is reported, not created.
    EXPECT_FALSE(fs::exists(tmp_ / "missing"));
}

TEST_F(ServerProgramTest, ServesTheChosenDatabaseOnTheBoundPort) {
    // The child gets no XDG_DATA_HOME, so the default folder is built from HOME.
    const fs::path default_db =
        tmp_ / "home" / ".local" / "share" / "com.drelmonte.kestrovantasks.dev" / "kestrovan.sqlite3";
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        bool with_home;
        fs::path db;
    };
    // Port 0, also written "+0", lets the system pick a free port, so runs do not collide. A
    // database file outranks a data folder even when the file comes from the environment and the
    // folder from an option.
    const std::vector<Case> cases = {
        {"data folder option",
         {"--port", "0", "--data-dir", (tmp_ / "d" / "e").string()},
         {},
         true,
         tmp_ / "d" / "e" / "kestrovan.sqlite3"},
        {"default folder", {"-p", "+0"}, {}, true, default_db},
        {"database from the environment beats a data folder",
         {"-p", "0", "--data-dir", (tmp_ / "unused").string()},
         {"PLOVENDALE_DB=" + (tmp_ / "env.sqlite3").string()},
         true,
         tmp_ / "env.sqlite3"},
        {"no home needed with a database file",
         {"-p", "0", "--db", (tmp_ / "f.sqlite3").string()},
         {},
         false,
         tmp_ / "f.sqlite3"},
    };
    for (const auto& c : cases) {
        Program program(kBinary, c.args, env_with(c.env, c.with_home));
        const auto started = read_start_lines(program);
        // The message is evaluated only on failure, so finish() does not run on a server that came
        // up.
        ASSERT_TRUE(started.has_value()) << c.name << ": " << program.finish().err;
        EXPECT_EQ(started->db, c.db.string()) << c.name;
        EXPECT_NE(started->port, 0) << c.name;
        EXPECT_TRUE(fs::exists(c.db)) << c.name;
        const auto reply = loopback_test::round_trip(started->port, "GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n");
        EXPECT_EQ(reply.body, R"({"name":"plovendale-server","ok":true,"version":"0.1.0"})") << c.name;
    }
    EXPECT_FALSE(fs::exists(tmp_ / "unused"));
}

TEST_F(ServerProgramTest, GuardsAndAnswersOverTheWire) {
    Program program(kBinary, {"-p", "0", "--data-dir", (tmp_ / "d").string()}, env_with({}));
    const auto started = read_start_lines(program);
    ASSERT_TRUE(started.has_value());
    const std::string body = R"({"command":"pty_write","args":{}})";
    const std::string unknown_task =
        R"({"command":"update_todo_title","args":{"input":{"todoId":999999,"title":"x"}}})";
    // An Origin header or a Host of [::1] is refused, while a request without any Host reaches the
    // normal answers. The last request announces 99999999999 bytes and sends none, so its refusal
    // has to come from the header alone, without waiting for a body.
    const std::pair<std::string, std::string> cases[] = {
        {"GET /health HTTP/1.1\r\nOrigin: http://evil.test\r\n\r\n",
         R"({"error":"browser / cross-origin requests are not allowed","ok":false})"},
        {"GET /health HTTP/1.1\r\nHost: [::1]:8790\r\n\r\n",
         R"({"error":"browser / cross-origin requests are not allowed","ok":false})"},
        {"GET /other HTTP/1.1\r\n\r\n", R"({"error":"not found","ok":false})"},
        {"POST /command HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
         R"({"error":"command \"pty_write\" is not supported over a remote connection yet","ok":false})"},
        {"POST /command HTTP/1.1\r\nContent-Length: " + std::to_string(unknown_task.size()) + "\r\n\r\n" + unknown_task,
         R"({"error":"task 999999 not found","ok":false})"},
        {"POST /command HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n",
         R"({"error":"request body of 99999999999 bytes is larger than 67108864 bytes","ok":false})"},
    };
    for (const auto& [request, want] : cases) EXPECT_EQ(loopback_test::round_trip(started->port, request).body, want);

    // A client that resets mid-request must not end the process.
    {
        // Announces ten bytes, sends one and resets, so the connection breaks while nine are still
        // due.
        loopback_test::Client reset(started->port);
        reset.send("POST /command HTTP/1.1\r\nContent-Length: 10\r\n\r\n{");
        reset.reset();
    }
    EXPECT_EQ(loopback_test::round_trip(started->port, "GET /health HTTP/1.1\r\n\r\n").status_line, "HTTP/1.1 200 OK");

    // The first server still holds the port. The second gets its own data folder, so that the port
    // is the only thing they can clash over.
    Program second(kBinary, {"-p", std::to_string(started->port), "--data-dir", (tmp_ / "d2").string()}, env_with({}));
    const auto done = second.finish();
    EXPECT_EQ(done.status, 1);
    EXPECT_EQ(done.err,
              "plovendale-server: cannot bind port " + std::to_string(started->port) + ": Address already in use\n");
}

// `tasks` tasks in 20 projects, written straight into the tables of a migrated store.
void seed_tasks(const fs::path& db, int tasks) {
    // Opening through AppDb prepares the tables, and that temporary is gone before the plain
    // connection below opens. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_TRUE(core::AppDb::open_path(db).has_value());
    auto conn = core::sql::Connection::open(db.native(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(conn.has_value()) << conn.error().message();
    // Tasks are dealt to the projects in turn: task 21 gets project (21 - 1) % 20 + 1 = 1 and seq
    // (21 - 1) / 20 + 1 = 2, so it is P1-2. With 400 tasks the highest seq is 20, below the stored
    // last_seq of 100. Projects go in first because tasks refer to them by id.
    const auto done = conn->execute_batch(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
        "INSERT INTO projects (id, name, working_directory, display_id_prefix, actions_directory, last_seq, "
        "last_used_at, created_at, updated_at) SELECT i, 'Project ' || i, '/tmp', 'P' || i, 'actions', 100, "
        "'2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00' FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(tasks) + ") "
        "INSERT INTO todos (id, project_id, seq, display_id, title, description_markdown, state, priority, "
        "created_at, updated_at, position) SELECT i, (i - 1) % 20 + 1, (i - 1) / 20 + 1, "
        "'P' || ((i - 1) % 20 + 1) || '-' || ((i - 1) / 20 + 1), 'Task ' || i, '', 'To Do', 'None', "
        "'2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00', (i - 1) / 20 + 1 FROM n;");
    ASSERT_TRUE(done.has_value()) << done.error().message();
}

TEST_F(ServerProgramTest, IdleAndTricklingConnectionsDoNotKeepOthersWaiting) {
    Program program(kBinary, {"-p", "0", "--data-dir", (tmp_ / "d").string()}, env_with({}));
    const auto started = read_start_lines(program);
    ASSERT_TRUE(started.has_value());

    std::vector<std::unique_ptr<loopback_test::Client>> idle;
    std::vector<std::unique_ptr<loopback_test::Client>> trickling;
    // The first 200 connections send nothing; the other 50 are fed by the thread below. All are
    // checked before that thread starts, because returning from the test with a joinable
    // std::thread would terminate the process.
    for (int i = 0; i < 250; ++i) {
        auto& group = i < 200 ? idle : trickling;
        group.push_back(std::make_unique<loopback_test::Client>(started->port));
        ASSERT_TRUE(group.back()->connected()) << i;
    }
    std::atomic<bool> stop{false};
    std::thread trickler([&] {
        const std::string request = "GET /health HTTP/1.1\r\nX-Padding: " + std::string(1000, 'p') + "\r\n\r\n";
        // The bound stops one byte short of the request's 1037, so it never becomes complete and
        // no answer is due. At 20 ms a byte, sending lasts at least 20 seconds unless stop is set.
        for (std::size_t at = 0; !stop && at + 1 < request.size(); ++at) {
            for (auto& client : trickling) client->send(request.substr(at, 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Each is answered within the client's 5 s guard, or comes back empty.
    for (int i = 0; i < 20; ++i) {
        // EXPECT and not ASSERT, because an early return would destroy the thread object before it
        // is joined.
        EXPECT_EQ(loopback_test::round_trip(started->port, "GET /health HTTP/1.1\r\n\r\n").status_line,
                  "HTTP/1.1 200 OK")
            << i;
    }
    stop = true;
    // Once joined, the thread no longer uses the clients that are polled next.
    trickler.join();
    int dropped = 0;
    for (const auto* group : {&idle, &trickling}) {
        for (const auto& client : *group) {
            pollfd p{client->fd(), POLLIN, 0};
            // A zero timeout only looks: an answer, a close or a reset makes the socket ready,
            // while a connection still held gives 0.
            if (::poll(&p, 1, 0) != 0) ++dropped;
        }
    }
    EXPECT_EQ(dropped, 0) << "held connections were answered or closed before their deadline";
}

// 64 clients at once, each mixing settings reads, snapshots and priority changes of tasks of
// its own: every request is answered 200, and every acknowledged change is in the store even
// after the server is killed without warning. (Each change is answered with a snapshot; the
// benchmark runs the same load on 2,000 tasks, a test on fewer keeps the suite quick.)
TEST_F(ServerProgramTest, SixtyFourClientsOfMixedRequestsLoseNothingThroughAKill) {
    const fs::path db = tmp_ / "tasks.sqlite3";
    seed_tasks(db, 400);
    // Held in an optional so that the test can kill the server before it ends, and built in place
    // because Program cannot be copied.
    std::optional<Program> program(std::in_place, kBinary, std::vector<std::string>{"-p", "0", "--db", db.string()},
                                   env_with({}));
    const auto started = read_start_lines(*program);
    ASSERT_TRUE(started.has_value());

    constexpr int kClients = 64;
    constexpr int kRequests = 6;
    std::mutex mutex;
    std::map<int, std::string> acknowledged;
    std::vector<std::string> failures;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (int i = 0; i < kRequests; ++i) {
                // With i / 3 being 0 or 1, client c changes tasks c * 6 + 1 and c * 6 + 2: client
                // 0 has 1 and 2, client 63 has 379 and 380, within the 400 seeded. No task is
                // changed twice, so the acknowledged value is the one that must be stored.
                const int todo = c * 6 + i / 3 + 1;
                // Changes fall on i = 0 and i = 3, giving High to the first task and Low to the
                // second. Both differ from the seeded None, so a lost change shows.
                const char* priority = i % 2 == 0 ? "High" : "Low";
                std::string body = R"({"command":"app_settings","args":null})";
                if (i % 3 == 0) {
                    body = R"({"command":"update_todo_priority","args":{"input":{"todoId":)" + std::to_string(todo) +
                           R"(,"priority":")" + priority + R"("}}})";
                } else if (c % 8 == 0 && i == 1) {
                    // Eight clients ask for a snapshot; client 56, for example, asks for project
                    // 56 % 20 + 1 = 17.
                    body = R"({"command":"app_snapshot","args":{"projectId":)" + std::to_string(c % 20 + 1) + "}}";
                }
                const auto answer = net::post_loopback(started->port, "/command", {}, body, std::chrono::seconds(120));
                // Guards both result containers. It is taken after the answer has arrived, so the
                // requests themselves can overlap.
                std::lock_guard lock(mutex);
                if (!answer || !answer->starts_with("HTTP/1.1 200 ")) {
                    failures.push_back(body + " -> " + (answer ? answer->substr(0, 200) : std::string("no answer")));
                    continue;
                }
                if (i % 3 == 0) acknowledged[todo] = priority;
            }
        });
    }
    for (auto& client : clients) client.join();
    // front() is evaluated only when the check fails, and then the list is not empty.
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed, the first: " << failures.front();
    // Two changes for each of 64 clients make 128. This also keeps the loop below from passing on
    // an empty map.
    ASSERT_EQ(acknowledged.size(), static_cast<std::size_t>(kClients * 2));

    program.reset();  // SIGKILL: no chance to close the store
    // Program's destructor has waited for the killed process, so the server is gone and this reads
    // what it left on disk.
    auto conn = core::sql::Connection::open(db.native(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(conn.has_value()) << conn.error().message();
    auto select = core::sql::Statement::prepare(*conn, "SELECT priority FROM todos WHERE id = ?1");
    ASSERT_TRUE(select.has_value());
    for (const auto& [todo, priority] : acknowledged) {
        ASSERT_TRUE(select->bind_all(todo).has_value());
        const auto row = select->step();
        ASSERT_TRUE(row.has_value() && *row) << todo;
        EXPECT_EQ(select->row().text(0), priority) << "task " << todo;
        // SQLite refuses new bindings on a stepped statement until it is reset. The row is read
        // before this, because the reset ends it.
        ASSERT_TRUE(select->reset().has_value());
    }
}

}  // namespace
