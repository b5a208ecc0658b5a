#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "server/loopback_client.h"
#include "server/options.h"
#include "server/program_runner.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using program_test::Program;

const std::string kBinary = std::string(KESTROVAN_BINARY_DIR) + "/apps/plovendale_server";

class ServerProgramTest : public ::testing::Test {
protected:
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
        const auto first = program.read_line();
        const auto second = program.read_line();
        if (!first || !second) return std::nullopt;
        EXPECT_EQ(*second, "Connect from a remote Plovendale via an SSH tunnel to this loopback port.");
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
            EXPECT_TRUE(done.err.starts_with(c.err.substr(0, c.err.size() - 1))) << c.name << ": " << done.err;
            EXPECT_TRUE(done.err.ends_with('\n')) << c.name;
        } else {
            EXPECT_EQ(done.err, c.err) << c.name;
        }
    }
    EXPECT_FALSE(fs::exists(tmp_ / "missing"));
}

TEST_F(ServerProgramTest, ServesTheChosenDatabaseOnTheBoundPort) {
    const fs::path default_db =
        tmp_ / "home" / ".local" / "share" / "com.drelmonte.kestrovantasks.dev" / "kestrovan.sqlite3";
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        bool with_home;
        fs::path db;
    };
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
        loopback_test::Client reset(started->port);
        reset.send("POST /command HTTP/1.1\r\nContent-Length: 10\r\n\r\n{");
        reset.reset();
    }
    EXPECT_EQ(loopback_test::round_trip(started->port, "GET /health HTTP/1.1\r\n\r\n").status_line, "HTTP/1.1 200 OK");

    Program second(kBinary, {"-p", std::to_string(started->port), "--data-dir", (tmp_ / "d2").string()}, env_with({}));
    const auto done = second.finish();
    EXPECT_EQ(done.status, 1);
    EXPECT_EQ(done.err,
              "plovendale-server: cannot bind port " + std::to_string(started->port) + ": Address already in use\n");
}

}  // namespace
