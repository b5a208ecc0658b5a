/*
 * Checks how the server's start-up settings are worked out, from arguments to the lines it prints.
 * parse_server_args turns arguments and environment into either ServerOptions or a usage request,
 * and resolve_database_path turns those options into a database path, making the data folder when
 * it falls to one. Both run inside the test process, where the environment is shared state, so a
 * test sets the variables it depends on before the call. Failures come back as values, and their
 * text is compared word for word.
 */
#include "server/options.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

// Sets both variables together, so that a value in the shell running the tests cannot slip into a
// case that expects none.
struct Env {
    ScopedEnv data_dir;
    ScopedEnv db;
    Env(std::optional<std::string> dir, std::optional<std::string> file)
        : data_dir("PLOVENDALE_DATA_DIR", std::move(dir)), db("PLOVENDALE_DB", std::move(file)) {}
};

TEST(ServerOptionsTest, ParsesArgumentsOverTheEnvironment) {
    struct Case {
        const char* name;
        std::optional<std::string> env_dir;
        std::optional<std::string> env_db;
        std::vector<std::string> args;
        std::string error;  // empty: parses
        // From here on the fields have defaults, so a row states only what differs. Rows with an
        // error skip these checks.
        std::uint16_t port = 8790;
        std::optional<std::string> data_dir = {};
        std::optional<std::string> db = {};
    };
    // A port is a decimal number up to 65535 with at most one leading plus: "+9000" gives 9000 and
    // "0008080" gives 8080, while "++1" and 65536 are refused. An option takes the next argument
    // as its value whatever it looks like, so "-p --db" complains about the value --db, and "--db
    // -h" names a file called -h. A byte that is not UTF-8 is reported as the replacement
    // character, EF BF BD.
    const std::vector<Case> cases = {
        {"defaults", {}, {}, {}, ""},
        {"last port wins", {}, {}, {"--port", "9000", "--port", "9100"}, "", 9100},
        {"plus sign", {}, {}, {"-p", "+9000"}, "", 9000},
        {"system-chosen port", {}, {}, {"-p", "0"}, "", 0},
        {"leading zeros", {}, {}, {"-p", "0008080"}, "", 8080},
        {"highest port", {}, {}, {"-p", "65535"}, "", 65535},
        {"port too large", {}, {}, {"-p", "65536"}, "invalid --port value: 65536"},
        {"negative port", {}, {}, {"-p", "-1"}, "invalid --port value: -1"},
        {"word as port", {}, {}, {"--port", "abc"}, "invalid --port value: abc"},
        {"empty port", {}, {}, {"--port", ""}, "invalid --port value: "},
        {"sign alone", {}, {}, {"--port", "+"}, "invalid --port value: +"},
        {"two signs", {}, {}, {"--port", "++1"}, "invalid --port value: ++1"},
        {"option taken as port value", {}, {}, {"-p", "--db"}, "invalid --port value: --db"},
        {"port last", {}, {}, {"-p"}, "--port requires a value"},
        {"data dir last", {}, {}, {"--data-dir"}, "--data-dir requires a value"},
        {"db last", {}, {}, {"--port", "1", "--db"}, "--db requires a value"},
        {"joined value", {}, {}, {"--port=8790"}, "unknown argument: --port=8790"},
        {"stray word", {}, {}, {"serve"}, "unknown argument: serve"},
        {"grouped short options", {}, {}, {"-hp"}, "unknown argument: -hp"},
        {"not UTF-8", {}, {}, {"-\xFF"}, "unknown argument: -\xEF\xBF\xBD"},
        {"error before help", {}, {}, {"--bogus", "--help"}, "unknown argument: --bogus"},
        {"environment", "/env/dir", "/env/db.sqlite3", {}, "", 8790, "/env/dir", "/env/db.sqlite3"},
        {"empty environment still counts", "", "", {}, "", 8790, "", ""},
        {"options override environment",
         "/env/dir",
         "/env/db",
         {"--data-dir", "/opt/dir", "--db", "/opt/db"},
         "",
         8790,
         "/opt/dir",
         "/opt/db"},
        {"value that looks like an option", {}, {}, {"--db", "-h"}, "", 8790, {}, "-h"},
    };
    for (const auto& c : cases) {
        Env env(c.env_dir, c.env_db);
        const auto parsed = server::parse_server_args(c.args);
        if (!c.error.empty()) {
            ASSERT_FALSE(parsed.has_value()) << c.name;
            EXPECT_EQ(parsed.error(), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << c.name << ": " << parsed.error();
        const auto* options = std::get_if<server::ServerOptions>(&*parsed);
        ASSERT_NE(options, nullptr) << c.name;
        EXPECT_EQ(options->port, c.port) << c.name;
        // Compared as optional strings: a variable that is set but empty must give an empty path,
        // not nullopt, and strings match exactly where paths may compare equal despite different
        // text.
        EXPECT_EQ(options->data_dir.transform([](const auto& p) { return p.string(); }), c.data_dir) << c.name;
        EXPECT_EQ(options->db.transform([](const auto& p) { return p.string(); }), c.db) << c.name;
    }
}

// Help wins only over what follows it: "--help --bogus" and "-h -p" succeed because the rest is
// not looked at, whereas "--bogus --help" in the table above is an error.
TEST(ServerOptionsTest, HelpStopsTheWalk) {
    Env env({}, {});
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-h"}, {"--help"}, {"-p", "9000", "--help"}, {"--help", "--bogus"}, {"-h", "-p"}}) {
        const auto parsed = server::parse_server_args(args);
        ASSERT_TRUE(parsed.has_value()) << args.front();
        EXPECT_TRUE(std::holds_alternative<server::ShowUsage>(*parsed)) << args.front();
    }
    EXPECT_EQ(server::usage_text(),
              "plovendale-server \u2014 headless Plovendale host for thin-client / WSL use\n\n"
              "USAGE:\n"
              "    plovendale-server [--port <port>] [--data-dir <dir>] [--db <file>]\n\n"
              "OPTIONS:\n"
              "    -p, --port <port>      Loopback port to listen on (default 8790)\n"
              "        --data-dir <dir>   Directory holding kestrovan.sqlite3\n"
              "        --db <file>        Explicit path to the SQLite database\n"
              "    -h, --help             Show this help\n");
}

TEST(ServerOptionsTest, ChoosesAndPreparesTheDatabaseFile) {
    TempDir tmp;
    // Keeps the fallback case below inside the temporary folder instead of the user's own data
    // folder.
    ScopedEnv xdg("XDG_DATA_HOME", (tmp / "xdg").string());

    // A given database file is used as given and no folder is made for it, not even the data folder.
    server::ServerOptions with_db;
    with_db.db = tmp / "missing" / "db.sqlite3";
    with_db.data_dir = tmp / "unused";
    EXPECT_EQ(server::resolve_database_path(with_db), tmp / "missing" / "db.sqlite3");
    EXPECT_FALSE(std::filesystem::exists(tmp / "missing"));
    EXPECT_FALSE(std::filesystem::exists(tmp / "unused"));

    server::ServerOptions with_dir;
    with_dir.data_dir = tmp / "a" / "b";
    EXPECT_EQ(server::resolve_database_path(with_dir), tmp / "a" / "b" / "kestrovan.sqlite3");
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "a" / "b"));
    // A second call, with the folder already there, must succeed as well.
    EXPECT_EQ(server::resolve_database_path(with_dir), tmp / "a" / "b" / "kestrovan.sqlite3");

    const auto fallback = server::resolve_database_path(server::ServerOptions{});
    EXPECT_EQ(fallback, tmp / "xdg" / "com.drelmonte.kestrovantasks.dev" / "kestrovan.sqlite3");
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "xdg" / "com.drelmonte.kestrovantasks.dev"));

    // The temporary stream closes at the end of this statement and leaves a regular file, beneath
    // which no folder can be made.
    std::ofstream(tmp / "file") << "x";
    server::ServerOptions under_file;
    under_file.data_dir = tmp / "file" / "sub";
    const auto blocked = server::resolve_database_path(under_file);
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error(), "cannot create \"" + (tmp / "file" / "sub").string() + "\": Not a directory");
}

TEST(ServerOptionsTest, RefusesAnEmptyDatabasePathAndAMissingHome) {
    server::ServerOptions from_option;
    from_option.db = "";
    EXPECT_EQ(server::resolve_database_path(from_option).error(), "--db must not be empty");

    // An empty variable counts as a given path, so it is refused and not skipped in favour of the
    // default folder. The message names the variable here and --db above, depending on where the
    // value came from.
    Env env({}, "");
    auto parsed = server::parse_server_args(std::vector<std::string>{});
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(server::resolve_database_path(std::get<server::ServerOptions>(*parsed)).error(),
              "PLOVENDALE_DB must not be empty");
    // A later option replaces the empty value.
    parsed = server::parse_server_args(std::vector<std::string>{"--db", "/x/db"});
    EXPECT_EQ(server::resolve_database_path(std::get<server::ServerOptions>(*parsed)), "/x/db");

    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    // PLOVENDALE_DB is still empty here, yet the complaint is about HOME: options built by hand do
    // not pick that variable up. XDG_DATA_HOME has to be unset too, as it could supply the folder.
    EXPECT_EQ(server::resolve_database_path(server::ServerOptions{}).error(), "HOME is not set");
    server::ServerOptions with_db;
    with_db.db = "/x/db";
    EXPECT_EQ(server::resolve_database_path(with_db), "/x/db");
}

TEST(ServerOptionsTest, QuotesPathsAndFormatsItsLines) {
    // The NUL case passes its length, 7, because a plain C string would end after "/nul". Valid
    // UTF-8 such as C3 A9 is kept as it is, while bytes that form no character, here FF and a lone
    // C3, are spelled out as escapes.
    const std::pair<std::string, std::string> cases[] = {
        {"/plain/path", R"("/plain/path")"},         {"/with \"quote\" and \\", R"("/with \"quote\" and \\")"},
        {"/tab\there\nnew", R"("/tab\there\nnew")"}, {std::string("/nul\0x\x1b", 7), R"("/nul\0x\u{1b}")"},
        {"/caf\xC3\xA9", "\"/caf\xC3\xA9\""},        {"/bad\xFF\xC3", R"("/bad\xFF\xC3")"},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(server::quoted_path(path), want) << want;

    // The start line shows the path raw, with its inner quotes unescaped.
    EXPECT_EQ(server::start_lines(41234, "/data/my \"db\".sqlite3"),
              "plovendale-server listening on http://127.0.0.1:41234 (db: /data/my \"db\".sqlite3)\n"
              "Connect from a remote Plovendale via an SSH tunnel to this loopback port.\n");
    EXPECT_EQ(server::error_line("HOME is not set"), "plovendale-server: HOME is not set\n");
}

}  // namespace
