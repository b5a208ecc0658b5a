/*
 * Checks the MCP server at three depths: token matching and request answering called directly,
 * whole exchanges over a loopback socket, and the starting, moving and stopping of the server
 * thread. The socket tests start a server first and take its port from the running state, then
 * judge the raw response by status, head and body. The lifecycle tests apply settings again to a
 * running server and compare port, stored settings, emitted events and threads. Threads and
 * sockets can outlive a stop by a moment, so checks on their end poll up to a limit instead of
 * looking once.
 */
#include "mcp/server.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/store/sqlite.h"
#include "mcp/json_rpc.h"
#include "mcp_host.h"

namespace {

using mcp_test::Host;
using mcp_test::http_request;
using mcp_test::Response;
using mcp_test::round_trip;

constexpr std::string_view kListTools = R"({"id":1,"jsonrpc":"2.0","method":"tools/list"})";

// Settings the test decides, for the checks that a real store cannot be made to fail.
class FixedSettings final : public mcp::McpSettingsAccess {
public:
    // The one answer serves `read` and `store_port` alike, so storing a port changes nothing that
    // a later read returns. Given an error, both calls fail with it each time.
    explicit FixedSettings(base::Result<mcp::McpSettings> answer) : answer_(std::move(answer)) {}
    base::Result<mcp::McpSettings> read() override { return answer_; }
    base::Result<mcp::McpSettings> store_port(std::int64_t) override { return answer_; }

private:
    base::Result<mcp::McpSettings> answer_;
};

// Edits the row through a connection of its own, past the Host's store, so the server can learn of
// the change only from the database. The ASSERT macros return from this helper alone; the calling
// test goes on after a failure here.
void write_settings_row(const std::filesystem::path& db_path, const std::string& sql) {
    // Without SQLITE_OPEN_CREATE a wrong path is an error here instead of a new, empty database.
    auto conn = core::sql::Connection::open(db_path.native(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(conn.has_value()) << conn.error().message();
    auto done = conn->execute_batch(sql);
    ASSERT_TRUE(done.has_value()) << done.error().message();
}

// The names of this process's threads as the system keeps them.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    DIR* tasks = opendir("/proc/self/task");
    // An unreadable directory gives an empty list, which `has_thread` reports as "no such thread".
    if (tasks == nullptr) return names;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        // A thread may end between the directory read and this open. The name then stays empty,
        // which matches no real name, so the race does no harm.
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    closedir(tasks);
    return names;
}

int parse_silent(const std::string& raw) { return mcp_test::parse_response(raw).status; }

bool has_thread(const std::string& full_name) {
    // Linux keeps at most 15 characters of a thread name, so a longer one has to be cut the same
    // way before comparing. Two names that share their first 15 characters look equal here.
    const std::string kept = full_name.substr(0, 15);
    for (const auto& name : thread_names()) {
        if (name == kept) return true;
    }
    return false;
}

// A detached thread drops its share of the handle a moment before the system removes it.
bool thread_gone_within(const std::string& full_name, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The look comes before the clock, so a thread that has already gone gives true even with a
    // limit of zero.
    while (has_thread(full_name)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(McpTokenTest, AcceptsOnlyTheExactForms) {
    const std::string token = "0f6c6a43-7d1e-4f51-9a67-0d6e0f3b9a21";
    struct Case {
        std::string name;
        mcp::Headers headers;
        std::string configured;
        bool want;
    };
    // "Bearer " counts with its exact case and one space, while the value of the own header and
    // the configured token are trimmed. The 10-character prefix and the token with "x" added catch
    // a comparison that stops at the shorter text. In the blank rows "   " trims to nothing and
    // the header is empty too; two equal empty texts must still be refused.
    const Case cases[] = {
        {"bearer", {{"authorization", "Bearer " + token}}, token, true},
        {"own header", {{"x-kestrovan-token", token}}, token, true},
        {"own header with spaces", {{"x-kestrovan-token", "  " + token + "  "}}, token, true},
        {"configured token trimmed", {{"x-kestrovan-token", token}}, "  " + token + "\n", true},
        {"later header matches",
         {{"host", "x"}, {"authorization", "Basic abc"}, {"x-kestrovan-token", token}},
         token,
         true},
        {"lower-case bearer", {{"authorization", "bearer " + token}}, token, false},
        {"two spaces after Bearer", {{"authorization", "Bearer  " + token}}, token, false},
        {"bare token in authorization", {{"authorization", token}}, token, false},
        {"prefix of the token", {{"x-kestrovan-token", token.substr(0, 10)}}, token, false},
        {"token and more", {{"x-kestrovan-token", token + "x"}}, token, false},
        {"other header", {{"x-token", token}}, token, false},
        {"no headers", {}, token, false},
        {"empty configured token", {{"x-kestrovan-token", ""}, {"authorization", "Bearer "}}, "", false},
        {"blank configured token", {{"x-kestrovan-token", ""}}, "   ", false},
        {"empty header name", {{"", token}}, token, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mcp::mcp_token_is_authorized(c.headers, c.configured), c.want) << c.name;
    }
}

TEST(McpAnswerTest, ChecksRunInTheirOrder) {
    const std::string token = "tok";
    auto app = std::make_shared<commands::FakeAppHandle>();
    FixedSettings enabled(mcp::McpSettings{true, 1, token});
    FixedSettings disabled(mcp::McpSettings{false, 1, token});
    FixedSettings broken(base::fail(base::AppError::database("database is locked")));
    const mcp::Headers good{{"x-kestrovan-token", token}};
    // The origin is empty on purpose: the presence of the header is what refuses the request, not
    // its value.
    const mcp::Headers with_origin{{"x-kestrovan-token", token}, {"origin", ""}};

    struct Case {
        std::string name;
        net::HttpRequest request;
        mcp::McpSettingsAccess* settings;
        int status;
        std::string error;
    };
    // The first four rows use the broken settings, so a settings read made too early would turn
    // their 403, 404 or 405 into 500. The next two send no token, so a token check moved forward
    // would give 401 in place of 500 or 503. The last row has 257 brackets, one past the limit of
    // 256, and a good token to get that far.
    const Case cases[] = {
        {"origin wins over everything",
         {"POST", "/mcp", with_origin, "{}"},
         &broken,
         403,
         "browser origins are not allowed"},
        {"OPTIONS on any path", {"OPTIONS", "/elsewhere", good, ""}, &broken, 403, "browser origins are not allowed"},
        {"unknown path before settings", {"POST", "/other", good, ""}, &broken, 404, "not found"},
        {"method before settings", {"GET", "/mcp", good, ""}, &broken, 405, "method not allowed"},
        {"settings unreadable", {"POST", "/mcp", {}, ""}, &broken, 500, "database is locked"},
        {"switch before token", {"POST", "/mcp", {}, ""}, &disabled, 503, "MCP server disabled"},
        {"token", {"POST", "/mcp", {}, ""}, &enabled, 401, "unauthorized"},
        {"nesting after the token", {"POST", "/mcp", good, std::string(257, '[')}, &enabled, 400,
         "JSON body nests deeper than 256 levels"},
    };
    for (const auto& c : cases) {
        const auto answer = mcp::answer_request(c.request, *app, *c.settings);
        EXPECT_EQ(answer.status, c.status) << c.name;
        // The body is optional, so the test has to stop here before the next line dereferences it.
        ASSERT_TRUE(answer.body.has_value()) << c.name;
        EXPECT_EQ(*answer.body, (base::Json{{"error", c.error}})) << c.name;
    }
}

TEST(McpServerTest, AnswersEachRequestWithItsStatus) {
    Host host;
    host.start();
    const std::string token = host.token();
    const std::string bearer = "Authorization: Bearer " + token;
    struct Case {
        std::string name;
        std::string bytes;
        int status;
        std::string body;
    };
    // All rows go to one running server, each through its own round trip, so a refused request
    // must leave it fit for the next. The path is compared as it stands: a trailing slash or a
    // query string gives 404. The two rows with a million brackets differ only in the token; 401
    // for the one without it shows that the token is judged before the nesting.
    const Case cases[] = {
        {"origin with a good token", http_request("POST", "/mcp", {bearer, "Origin: http://localhost"}, kListTools),
         403, R"({"error":"browser origins are not allowed"})"},
        {"empty origin", http_request("POST", "/mcp", {bearer, "ORIGIN:"}, kListTools), 403,
         R"({"error":"browser origins are not allowed"})"},
        {"OPTIONS", http_request("OPTIONS", "/mcp", {bearer}, ""), 403,
         R"({"error":"browser origins are not allowed"})"},
        {"GET", http_request("GET", "/mcp", {bearer}, ""), 405, R"({"error":"method not allowed"})"},
        {"lower-case post", http_request("post", "/mcp", {bearer}, kListTools), 405,
         R"({"error":"method not allowed"})"},
        {"trailing slash", http_request("POST", "/mcp/", {bearer}, kListTools), 404, R"({"error":"not found"})"},
        {"query string", http_request("POST", "/mcp?x=1", {bearer}, kListTools), 404, R"({"error":"not found"})"},
        {"other path", http_request("POST", "/other", {bearer}, kListTools), 404, R"({"error":"not found"})"},
        {"no token", http_request("POST", "/mcp", {}, kListTools), 401, R"({"error":"unauthorized"})"},
        {"lower-case bearer", http_request("POST", "/mcp", {"Authorization: bearer " + token}, kListTools), 401,
         R"({"error":"unauthorized"})"},
        {"wrong token", http_request("POST", "/mcp", {"X-Kestrovan-Token: nope"}, kListTools), 401,
         R"({"error":"unauthorized"})"},
        {"request line not UTF-8", "POST /mc\xff HTTP/1.1\r\n\r\n", 400,
         R"({"error":"stream did not contain valid UTF-8"})"},
        {"unparsable body", http_request("POST", "/mcp", {bearer}, "{nope"), 200, ""},
        {"second Host header", http_request("POST", "/mcp", {bearer, "Host: evil.example"}, kListTools),
         400, R"({"error":"more than one Host header"})"},
        {"Content-Length headers that differ",
         "POST /mcp HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}", 400,
         R"({"error":"conflicting Content-Length headers"})"},
        {"HTTP/9.9", "POST /mcp HTTP/9.9\r\n\r\n", 505, R"({"error":"HTTP version not supported: HTTP/9.9"})"},
        {"a million nested brackets", http_request("POST", "/mcp", {bearer}, std::string(1'000'000, '[')), 400,
         R"({"error":"JSON body nests deeper than 256 levels"})"},
        {"a million nested brackets without the token", http_request("POST", "/mcp", {}, std::string(1'000'000, '[')),
         401, R"({"error":"unauthorized"})"},
    };
    for (const auto& c : cases) {
        const Response response = round_trip(host.port(), c.bytes);
        EXPECT_EQ(response.status, c.status) << c.name << "\n" << response.head;
        // An empty expected body means that the text is not compared. The unparsable body uses
        // this: its failure travels in a JSON-RPC envelope under status 200.
        if (!c.body.empty()) {
            EXPECT_EQ(response.body, c.body) << c.name;
        }
    }

    // Three spaces stand before the token and two after it, so this passes only if the header
    // value is trimmed on its way from the socket to the token check.
    const Response own_header =
        round_trip(host.port(), http_request("POST", "/mcp", {"X-Kestrovan-Token:   " + token + "  "}, kListTools));
    EXPECT_EQ(own_header.status, 200) << own_header.body;
    // The number of tools is fixed here, so adding or removing one means changing this line.
    EXPECT_EQ(own_header.json()["result"]["tools"].size(), 8u);
}

TEST(McpServerTest, WritesTheResponseForm) {
    Host host;
    host.start();
    const Response response = host.post(R"({"id":"abc","method":"ping"})");
    // The head is compared as one string without the blank line that ends it, so the order,
    // spelling and number of the headers all count.
    EXPECT_EQ(response.head, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(response.body.size()) + "\r\nConnection: close");
    EXPECT_EQ(response.body, R"({"id":"abc","jsonrpc":"2.0","result":{}})");

    // No id can be read from a body that does not parse, so the envelope carries a null id. The
    // HTTP status stays 200, since the failure belongs to the JSON-RPC layer.
    const Response failure = host.post("{nope");
    EXPECT_EQ(failure.status, 200);
    const base::Json envelope = failure.json();
    EXPECT_EQ(envelope["error"]["code"], -32000);
    EXPECT_TRUE(envelope["id"].is_null());
    EXPECT_EQ(envelope["jsonrpc"], "2.0");
    EXPECT_TRUE(failure.body.starts_with(R"({"error":{"code":-32000,"message":)")) << failure.body;
}

TEST(McpServerTest, AnswersNotificationsWithAcceptedAndNoBody) {
    Host host;
    host.start();
    // The message has no id, which makes it a notification in JSON-RPC, and those get no reply
    // object. The explicit zero length tells the client that nothing follows.
    const Response response = host.post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    EXPECT_EQ(response.status, 202);
    EXPECT_TRUE(response.body.empty());
    EXPECT_NE(response.head.find("Content-Length: 0"), std::string::npos) << response.head;
}

TEST(McpServerTest, ReadsSwitchAndTokenAfreshForEveryRequest) {
    Host host;
    host.start();
    const std::string old_token = host.token();
    const auto db = host.dir() / "kestrovan.sqlite3";

    // The server is not restarted between the updates, so a token or switch remembered from its
    // start would fail the checks below.
    write_settings_row(db, "UPDATE app_settings SET mcp_token = 'fresh-token' WHERE id = 1;");
    EXPECT_EQ(host.post(kListTools, {}).status, 200);  // `post` reads the token anew
    EXPECT_EQ(round_trip(host.port(), http_request("POST", "/mcp", {"Authorization: Bearer " + old_token}, kListTools))
                  .status,
              401);

    write_settings_row(db, "UPDATE app_settings SET mcp_enabled = 0 WHERE id = 1;");
    const Response disabled = host.post(kListTools);
    EXPECT_EQ(disabled.status, 503);
    EXPECT_EQ(disabled.body, R"({"error":"MCP server disabled"})");
}

TEST(McpServerTest, RefusesRequestsBeyondItsBoundsAndKeepsServing) {
    Host host;
    host.start();
    // The header announces about 100 TB and only 1000 bytes follow. The refusal has to come from
    // the announced length, because a server waiting for the rest would not get it.
    const Response huge = round_trip(
        host.port(), "POST /mcp HTTP/1.1\r\nContent-Length: 99999999999999\r\n\r\n" + std::string(1000, 'x'));
    EXPECT_EQ(huge.status, 400);
    EXPECT_TRUE(huge.json().contains("error")) << huge.body;
    EXPECT_EQ(host.post(kListTools).status, 200);
}

TEST(McpServerTest, ASilentClientDoesNotHoldTheServer) {
    auto app = std::make_shared<commands::FakeAppHandle>();
    auto settings = std::make_shared<FixedSettings>(mcp::McpSettings{true, 0, "tok"});
    mcp::McpServerState state;
    // Longer than the clients' own 5 s guard: a request made to wait behind the silent
    // connection would come back empty. One worker, which a reading connection must not hold.
    net::ServeConfig serve;
    serve.limits.read_timeout = std::chrono::milliseconds(60'000);
    serve.workers = 1;
    auto applied = state.apply_settings(app, settings, mcp::McpSettings{true, 0, "tok"}, serve);
    ASSERT_TRUE(applied.has_value()) << applied.error();
    // Port 0 lets the system choose, and the fixed settings go on saying 0, so the real port has
    // to come from the running state.
    const std::uint16_t port = state.running_port().value();

    // One connection sends nothing and the other stops after its request line, before the headers
    // end. Both stay open through the loop, so a sole worker stuck reading either of them would
    // leave the pings unanswered.
    loopback_test::Client silent(port);
    ASSERT_TRUE(silent.connected());
    loopback_test::Client trickle(port);
    ASSERT_TRUE(trickle.send("POST /mcp HTTP/1.1\r\n"));
    for (int i = 0; i < 3; ++i) {
        const Response answered =
            round_trip(port, http_request("POST", "/mcp", {"X-Kestrovan-Token: tok"}, R"({"id":1,"method":"ping"})"));
        EXPECT_EQ(answered.status, 200) << answered.body;
    }
    // The rest of the trickled request still gets its own answer.
    ASSERT_TRUE(trickle.send("X-Kestrovan-Token: tok\r\nContent-Length: 24\r\n\r\n"));
    // These are exactly the 24 bytes announced above. The request arrives in three sends, so the
    // server has to keep what it has read while it answers others.
    ASSERT_TRUE(trickle.send(R"({"id":2,"method":"ping"})"));
    EXPECT_EQ(parse_silent(trickle.read_all()), 200);

    silent.close();
    state.stop();
    // The server may let go of the app handle after `stop` returns, so the count is polled for up
    // to 300 times 10 ms, about 3 s. The one share left is the test's own; more would mean that
    // something of the server still lives.
    for (int i = 0; i < 300 && app.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(app.use_count(), 1);
}

TEST(McpLifecycleTest, KeepsARunningServerOnTheSamePort) {
    Host host;
    host.start();
    const std::uint16_t port = host.port();
    EXPECT_TRUE(has_thread(mcp::server_thread_name(port)));
    // A server thread holds shares of the app handle, so an unchanged count after the second apply
    // shows that no further thread was started.
    const long handles_while_running = host.app_ptr().use_count();

    auto again = host.apply();
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(host.port(), port);
    EXPECT_EQ(host.app_ptr().use_count(), handles_while_running) << "a second thread was started";
    EXPECT_TRUE(host.app().emitted().empty());
    EXPECT_EQ(host.post(kListTools).status, 200);
}

TEST(McpLifecycleTest, MovesToAChosenPortWhenTheConfiguredOneIsTaken) {
    Host host;
    // The listener stays open until the test ends. Closed before the apply, it would leave the
    // port free and the server would have no reason to move.
    auto held = net::bind_loopback_listener(0);
    ASSERT_TRUE(held.has_value());
    const std::uint16_t taken = net::local_port(held->get()).value();
    ASSERT_TRUE(host.store().set_mcp_port(taken).has_value());

    auto shown = host.apply();
    ASSERT_TRUE(shown.has_value()) << shown.error();
    const std::uint16_t moved = host.port();
    EXPECT_NE(moved, taken);
    // The new port has to agree in the returned settings, in the store and in the running server,
    // or a client would be sent to the old one.
    EXPECT_EQ(shown->mcp_port, moved);
    EXPECT_EQ(host.store().app_settings().value().mcp_port, moved);
    EXPECT_TRUE(has_thread(mcp::server_thread_name(moved)));

    // The order counts: the settings event comes before the notification. The payloads are
    // compared as text, so their keys stand in alphabetical order.
    const std::vector<commands::FakeAppHandle::Emitted> want = {
        {"settings:changed", R"({"changeType":"mcp_port_changed","port":)" + std::to_string(moved) +
                                 R"(,"previousPort":)" + std::to_string(taken) + "}"},
        {"notifications:show", R"({"body":"Port )" + std::to_string(taken) +
                                   " was already in use, so Kestrovan moved MCP to " + std::to_string(moved) +
                                   R"(.","kind":"warning","title":"MCP port changed"})"},
    };
    EXPECT_EQ(host.app().emitted(), want);
    EXPECT_EQ(host.post(kListTools).status, 200);
}

TEST(McpLifecycleTest, RefusesPortsOutOfRangeAndLeavesTheServerRunning) {
    Host host;
    host.start();
    const std::uint16_t port = host.port();
    // Both values lie outside 0 to 65535. Cut to 16 bits, 70000 would become 4464 and -1 would
    // become 65535, both usable ports, so the range has to be checked before the value is
    // narrowed.
    for (std::int64_t bad : {std::int64_t{70000}, std::int64_t{-1}}) {
        // The bad port is set in a copy, and the store keeps the good one.
        auto settings = host.store().app_settings().value();
        settings.mcp_port = bad;
        auto applied = host.state().apply_settings(host.app_ptr(), settings);
        ASSERT_FALSE(applied.has_value());
        EXPECT_EQ(applied.error(), "invalid MCP port: " + std::to_string(bad));
        EXPECT_EQ(host.port(), port);
    }
    EXPECT_EQ(host.post(kListTools).status, 200);
}

TEST(McpLifecycleTest, SwitchingOffEndsTheIdleThreadAndFreesThePort) {
    Host host;
    host.start();
    const std::uint16_t port = host.port();
    auto settings = host.store().app_settings().value();
    settings.mcp_enabled = false;

    // The clock starts before the apply, so the one second covers both the call and the end of the
    // thread. No request arrives to wake the thread; it has to notice the stop by itself.
    const auto started = std::chrono::steady_clock::now();
    auto applied = host.state().apply_settings(host.app_ptr(), settings);
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(*applied, settings);
    EXPECT_FALSE(host.state().running_port().has_value());
    host.wait_until_thread_ends();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_TRUE(thread_gone_within(mcp::server_thread_name(port), std::chrono::milliseconds(500)));
    EXPECT_TRUE(net::bind_loopback_listener(port).has_value()) << "the listening socket stayed open";
}

TEST(McpLifecycleTest, RestartsOnANewPort) {
    Host host;
    host.start();
    const std::uint16_t first = host.port();
    const std::uint16_t second = mcp_test::free_port();
    // `apply` is called without a port, so the new one has to be in the store first.
    ASSERT_TRUE(host.store().set_mcp_port(second).has_value());
    auto applied = host.apply();
    ASSERT_TRUE(applied.has_value()) << applied.error();
    EXPECT_EQ(host.port(), second);
    EXPECT_EQ(host.post(kListTools).status, 200);
    // The old thread sees its flag within one poll and closes the old socket.
    bool freed = false;
    // The apply may return while the old socket is still open, so the bind is tried up to 100
    // times, 10 ms apart, before the port counts as stuck.
    for (int i = 0; i < 100 && !freed; ++i) {
        freed = net::bind_loopback_listener(first).has_value();
        if (!freed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(freed);
}

}  // namespace
