/*
 * Runs the loopback server inside the test process and checks its HTTP handling, its command
 * dispatch and its shutdown. The wire tests move a fake store and a small command table into
 * server::spawn, then send handwritten requests to the port it reports and compare the answers
 * byte for byte. The fixtures keep shared pointers into the moved store, so they can count the
 * commands that ran and see when the store is destroyed. One fixture has a short read deadline for
 * ordinary and broken requests; the other has a long deadline and a single worker, for connections
 * that overlap. The remaining tests call the origin guard, the argument readers and the
 * served-command table directly, without a socket.
 */
#include "server/loopback_server.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/models/todo_records.h"
#include "server/dispatch.h"
#include "server/loopback_client.h"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using loopback_test::Client;
using loopback_test::round_trip;

// Stands in for the task store: counts the commands it ran and tells when it is released.
struct FakeStore {
    // Both values sit behind shared pointers because the store itself moves into the server. A
    // copy of the pointer taken beforehand still reads the same counter, even after the store is
    // gone.
    std::shared_ptr<int> runs = std::make_shared<int>(0);
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);

    FakeStore() = default;
    // Moving empties the source's pointers, so a moved-from store no longer owns the flag.
    // Declaring the move also removes copying, which leaves one owner whose end can be observed.
    FakeStore(FakeStore&& other) noexcept = default;
    // Assignment would replace the flag of a living store without setting it, so it is ruled out.
    FakeStore& operator=(FakeStore&&) = delete;
    ~FakeStore() {
        // The pointer is null in a moved-from store. Without the check, destroying the leftovers
        // of a move would dereference null.
        if (released) released->store(true);
    }
};

// The counter is raised before the answer is built, so the first call on a fresh store reports
// runs as 1. Tests use that number to show how many commands reached the store.
server::DispatchResult echo(FakeStore& store, const base::Json& args) {
    ++*store.runs;
    return base::Json{{"args", args}, {"runs", *store.runs}};
}
// Stands for a command that fails in the ordinary way: the returned text becomes the error member
// of a 400 answer.
server::DispatchResult refuse(FakeStore&, const base::Json&) {
    return std::unexpected(std::string("task 9 not found"));
}
// Stands for a command that throws. The dispatcher has to turn this into an answer starting
// "internal error: ", not let it end the thread.
server::DispatchResult explode(FakeStore&, const base::Json&) { throw std::runtime_error("disk on fire"); }
server::DispatchResult input_only(FakeStore&, const base::Json& args) { return server::input_value(args); }

// "later" has a name but no function, to check that such an entry is answered just like an unknown
// name. The table has static lifetime, so the span handed to the server stays valid for as long as
// a server uses it.
constexpr server::CommandEntry<FakeStore> kTable[] = {
    {"echo", &echo}, {"refuse", &refuse}, {"explode", &explode}, {"input_only", &input_only}, {"later", nullptr}};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeStore store;
        // The pointers have to be copied before the store is moved into spawn; afterwards the
        // local store's own pointers are null.
        runs_ = store.runs;
        released_ = store.released;
        server::ServerConfig config;
        // A request that never completes can hold up a test here for about 300 ms only, instead of
        // a deadline meant for actual clients.
        config.limits.read_timeout = std::chrono::milliseconds(300);
        auto started =
            server::spawn(std::move(store), 0, std::span<const server::CommandEntry<FakeStore>>(kTable), config);
        ASSERT_TRUE(started.has_value()) << started.error().message();
        server_.emplace(std::move(*started));
        port_ = server_->port();
    }

    std::string post_command(std::string_view body) {
        return "POST /command HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
    }

    // Sends no Host header, which the guard accepts. Tests call this after a bad request to show
    // that the server still answers later connections.
    void expect_healthy() {
        const auto reply = round_trip(port_, "GET /health HTTP/1.1\r\n\r\n");
        EXPECT_EQ(reply.status_line, "HTTP/1.1 200 OK");
        EXPECT_EQ(reply.body, R"({"name":"plovendale-server","ok":true,"version":"0.1.0"})");
    }

    // Optional so that a test can drop the handle in the middle and look at what stopping did.
    std::optional<server::RunningServer> server_;
    std::uint16_t port_ = 0;
    std::shared_ptr<int> runs_;
    std::shared_ptr<std::atomic<bool>> released_;
};

TEST(ServerGuardTest, RefusesBrowserOriginsAndForeignHosts) {
    struct Case {
        const char* name;
        Headers headers;
        bool allowed;
    };
    // The last two cases show that the guard looks at the first Host only. Over the wire, a
    // request with two Host headers is turned away with a 400, as the framing test below checks.
    const Case cases[] = {
        {"no headers", {}, true},
        {"no host header", {{"content-length", "0"}}, true},
        {"origin null", {{"origin", "null"}}, false},
        {"empty origin", {{"origin", ""}}, false},
        {"origin beside a good host", {{"host", "127.0.0.1"}, {"origin", "http://127.0.0.1"}}, false},
        {"localhost with port", {{"host", "localhost:8790"}}, true},
        {"upper-case localhost", {{"host", "LOCALHOST"}}, true},
        {"loopback address", {{"host", "127.0.0.1"}}, true},
        {"loopback address with port", {{"host", "127.0.0.1:1"}}, true},
        {"other loopback address", {{"host", "127.0.0.2:8790"}}, false},
        {"ipv6 loopback", {{"host", "[::1]:8790"}}, false},
        {"ipv6 loopback without port", {{"host", "[::1]"}}, false},
        {"trailing dot", {{"host", "localhost.:8790"}}, false},
        {"other name", {{"host", "example.com"}}, false},
        {"rebinding name", {{"host", "localhost.example.com:8790"}}, false},
        {"empty host", {{"host", ""}}, false},
        {"first host counts (good first)", {{"host", "localhost:8790"}, {"host", "evil.test"}}, true},
        {"first host counts (bad first)", {{"host", "evil.test"}, {"host", "localhost:8790"}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(server::request_is_allowed(c.headers), c.allowed) << c.name;
}

TEST_F(ServerTest, RoutesAndGuardOverTheWire) {
    const std::string refused = R"({"error":"browser / cross-origin requests are not allowed","ok":false})";
    const std::string not_found = R"({"error":"not found","ok":false})";
    const std::string health = R"({"name":"plovendale-server","ok":true,"version":"0.1.0"})";
    struct Case {
        std::string name;
        std::string request;
        std::string status_line;
        std::string body;
    };
    // The order of checks shows in "guard before routing": an unknown path with a foreign host
    // gets 403, not 404. Method names are matched by letter case, and a query string does not
    // change the route. In the last request the escape \xFF ends at the space, which is not a hex
    // digit.
    const std::vector<Case> cases = {
        {"health", "GET /health HTTP/1.1\r\nHost: localhost:8790\r\n\r\n", "HTTP/1.1 200 OK", health},
        {"health with a query", "GET /health?probe=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", health},
        {"head health", "HEAD /health HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", not_found},
        {"get command", "GET /command HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", not_found},
        {"post health", "POST /health HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", not_found},
        {"lower-case method", "post /command HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", not_found},
        {"origin on health", "GET /health HTTP/1.1\r\nOrigin: null\r\n\r\n", "HTTP/1.1 403 Forbidden", refused},
        {"guard before routing", "GET /nowhere HTTP/1.1\r\nHost: evil.test\r\n\r\n", "HTTP/1.1 403 Forbidden", refused},
        {"request line not UTF-8", "GET /\xFF HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request",
         R"({"error":"stream did not contain valid UTF-8","ok":false})"},
    };
    for (const auto& c : cases) {
        const auto reply = round_trip(port_, c.request);
        EXPECT_EQ(reply.status_line, c.status_line) << c.name;
        EXPECT_EQ(reply.body, c.body) << c.name;
        // Comparing the whole list fixes the number and order of headers, so an added one fails as
        // well. The "not found" body, for instance, must be announced with Content-Length: 32.
        EXPECT_EQ(reply.header_lines,
                  (std::vector<std::string>{"Content-Type: application/json",
                                            "Content-Length: " + std::to_string(c.body.size()), "Connection: close"}))
            << c.name;
    }
}

TEST_F(ServerTest, ShortBodyAndEmptyConnectionAreAnswered) {
    Client short_body(port_);
    ASSERT_TRUE(short_body.send("POST /command HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"));
    // Ten bytes were promised and three sent. Closing only the writing side ends the server's read
    // at once, while the client can still receive the answer.
    short_body.shutdown_write();
    auto reply = loopback_test::parse_reply(short_body.read_all());
    EXPECT_EQ(reply.status_line, "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(reply.body, R"({"error":"failed to fill whole buffer","ok":false})");

    // A connection that closes its writing side without sending a byte still gets an answer: it is
    // routed like a request that matches nothing.
    Client silent(port_);
    silent.shutdown_write();
    reply = loopback_test::parse_reply(silent.read_all());
    EXPECT_EQ(reply.status_line, "HTTP/1.1 404 Not Found");
}

// All cases share one server and one counter, so their order matters: the expected runs values 1,
// 2 and 3 belong to the three echo calls that succeed, in the order listed.
TEST_F(ServerTest, CommandEnvelopeRoundTrip) {
    struct Case {
        std::string name;
        std::string body;
        std::string status_line;
        std::string answer;  // exact body, or a prefix when it ends in '*'
    };
    const std::string not_supported = " is not supported over a remote connection yet\",\"ok\":false}";
    // The limit of 256 levels counts the envelope: its object is one level and 255 arrays fill the
    // rest, so that body passes. The million open brackets are also unclosed JSON, yet the
    // expected answer names the depth, so the depth check has to speak before a syntax error does.
    const std::vector<Case> cases = {
        {"keys come out sorted", R"({"command":"echo","args":{"b":{"z":1,"a":2},"a":[3]},"extra":1})",
         "HTTP/1.1 200 OK", R"({"data":{"args":{"a":[3],"b":{"a":2,"z":1}},"runs":1},"ok":true})"},
        {"missing args are null", R"({"command":"echo"})", "HTTP/1.1 200 OK",
         R"({"data":{"args":null,"runs":2},"ok":true})"},
        {"input member only", R"({"command":"input_only","args":{"input":{"todoId":5},"todoId":6}})", "HTTP/1.1 200 OK",
         R"({"data":{"todoId":5},"ok":true})"},
        {"command error", R"({"command":"refuse","args":{}})", "HTTP/1.1 400 Bad Request",
         R"({"error":"task 9 not found","ok":false})"},
        {"throwing command", R"({"command":"explode"})", "HTTP/1.1 400 Bad Request",
         R"({"error":"internal error: disk on fire","ok":false})"},
        {"unknown name", R"({"command":"pty_write"})", "HTTP/1.1 400 Bad Request",
         R"({"error":"command \"pty_write\")" + not_supported},
        {"name differs in case", R"({"command":"Echo"})", "HTTP/1.1 400 Bad Request",
         R"({"error":"command \"Echo\")" + not_supported},
        {"known name without its function", R"({"command":"later"})", "HTTP/1.1 400 Bad Request",
         R"({"error":"command \"later\")" + not_supported},
        {"empty body", "", "HTTP/1.1 400 Bad Request", R"({"error":"invalid JSON body: *)"},
        {"broken JSON", "{\"command\":", "HTTP/1.1 400 Bad Request", R"({"error":"invalid JSON body: *)"},
        {"command is a number", R"({"command":5})", "HTTP/1.1 400 Bad Request",
         R"({"error":"missing \"command\"","ok":false})"},
        {"body is an array", "[1,2]", "HTTP/1.1 400 Bad Request", R"({"error":"missing \"command\"","ok":false})"},
        {"nested deeper than the limit", std::string(1'000'000, '['), "HTTP/1.1 400 Bad Request",
         R"({"error":"JSON body nests deeper than 256 levels","ok":false})"},
        {"nested to the limit", R"({"command":"echo","args":)" + std::string(255, '[') + std::string(255, ']') + "}",
         "HTTP/1.1 200 OK", "{\"data\":{\"args\":" + std::string(255, '[') + std::string(255, ']') + ",\"runs\":3},\"ok\":true}"},
    };
    for (const auto& c : cases) {
        const auto reply = round_trip(port_, post_command(c.body));
        EXPECT_EQ(reply.status_line, c.status_line) << c.name;
        // The text after "invalid JSON body: " comes from the parser, so only the fixed start is
        // compared. The end is checked separately, to show that the parser's message left the JSON
        // envelope intact.
        if (c.answer.ends_with('*')) {
            EXPECT_TRUE(reply.body.starts_with(c.answer.substr(0, c.answer.size() - 1)))
                << c.name << ": " << reply.body;
            EXPECT_TRUE(reply.body.ends_with(R"(","ok":false})")) << c.name << ": " << reply.body;
        } else {
            EXPECT_EQ(reply.body, c.answer) << c.name;
        }
    }
    // Refused, throwing and unknown commands must not have reached echo. input_only does reach the
    // store but does not count itself.
    EXPECT_EQ(*runs_, 3);
}

TEST_F(ServerTest, KeepsServingAfterOversizedMalformedAndResetRequests) {
    std::string many_headers = "GET /health HTTP/1.1\r\n";
    // Makes 101 lines, X-0 to X-100, one more than the limit of 100. The blank line that ends the
    // head is added in the case itself.
    for (int i = 0; i < 101; ++i) many_headers += "X-" + std::to_string(i) + ": v\r\n";
    struct Case {
        std::string name;
        std::string request;
        std::string error;
    };
    // Each request breaks one bound. The last announces 99999999999 bytes but sends two, so the
    // refusal must come from the header alone, without waiting for the body or making room for it.
    const std::vector<Case> cases = {
        {"long request line", "GET /" + std::string(20'000, 'a') + " HTTP/1.1\r\n\r\n",
         "request line is longer than 8192 bytes"},
        {"long header line", "GET /health HTTP/1.1\r\nX: " + std::string(9000, 'b') + "\r\n\r\n",
         "header line is longer than 8192 bytes"},
        {"too many headers", many_headers + "\r\n", "more than 100 header lines"},
        {"body over the bound", "POST /command HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n{}",
         "request body of 99999999999 bytes is larger than 67108864 bytes"},
    };
    for (const auto& c : cases) {
        const auto reply = round_trip(port_, c.request);
        EXPECT_EQ(reply.status_line, "HTTP/1.1 400 Bad Request") << c.name;
        EXPECT_EQ(reply.body, base::Json({{"error", c.error}, {"ok", false}}).dump()) << c.name;
        // Asked after each case and not once at the end, so a server that stops answering is tied
        // to the request that caused it.
        expect_healthy();
    }

    {
        // Breaks off in the middle of a body: 50 bytes promised, one sent. The inner block ends
        // the client before the health check that follows.
        Client reset(port_);
        ASSERT_TRUE(reset.send("POST /command HTTP/1.1\r\nContent-Length: 50\r\n\r\n{"));
        reset.reset();
    }
    {
        // Breaks off before sending anything, so the server may find the connection already dead
        // when it first touches it.
        Client gone(port_);
        gone.reset();
    }
    expect_healthy();
}

TEST_F(ServerTest, FramingThatTwoPeersCouldReadDifferentlyIsRefused) {
    const std::string health = R"({"name":"plovendale-server","ok":true,"version":"0.1.0"})";
    const auto refusal = [](const char* text) { return base::Json({{"error", text}, {"ok", false}}).dump(); };
    struct Case {
        std::string name;
        std::string request;
        std::string status_line;
        std::string body;
    };
    // Two Host headers are refused even when they agree, while a repeated Content-Length is
    // refused only when the values differ. In the differing case the body has 8 bytes, enough for
    // either 3 or 7, so the refusal cannot come from a short read. The repeated length 18 is the
    // exact size of {"command":"echo"}. An unsupported version gets 505, but a request line with
    // none gets 400.
    const std::vector<Case> cases = {
        {"second Host header", "GET /health HTTP/1.1\r\nHost: localhost\r\nHost: evil.example\r\n\r\n",
         "HTTP/1.1 400 Bad Request", refusal("more than one Host header")},
        {"the same Host twice", "GET /health HTTP/1.1\r\nHost: localhost\r\nhost: localhost\r\n\r\n",
         "HTTP/1.1 400 Bad Request", refusal("more than one Host header")},
        {"Content-Length headers that differ",
         "POST /command HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 7\r\n\r\n{}\r\n\r\n\r\n",
         "HTTP/1.1 400 Bad Request", refusal("conflicting Content-Length headers")},
        {"one Content-Length repeated", "POST /command HTTP/1.1\r\nContent-Length: 18\r\nContent-Length: 18\r\n\r\n"
         R"({"command":"echo"})", "HTTP/1.1 200 OK", R"({"data":{"args":null,"runs":1},"ok":true})"},
        {"HTTP/9.9", "GET /health HTTP/9.9\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported",
         refusal("HTTP version not supported: HTTP/9.9")},
        {"HTTP/2", "GET /health HTTP/2\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported",
         refusal("HTTP version not supported: HTTP/2")},
        {"version in lower case", "GET /health http/1.1\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported",
         refusal("HTTP version not supported: http/1.1")},
        {"no version", "GET /health\r\n\r\n", "HTTP/1.1 400 Bad Request", refusal("request line has no HTTP version")},
        {"HTTP/1.0", "GET /health HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", health},
    };
    for (const auto& c : cases) {
        const auto reply = round_trip(port_, c.request);
        EXPECT_EQ(reply.status_line, c.status_line) << c.name;
        EXPECT_EQ(reply.body, c.body) << c.name;
    }
    // Only the request with the repeated, equal Content-Length may have run a command.
    EXPECT_EQ(*runs_, 1);
}

// The read deadline outlasts the clients' own 5 s guard: a client made to wait behind another
// connection would come back with nothing. One worker: a connection that held it while
// reading would hold everyone.
class PatientServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeStore store;
        runs_ = store.runs;
        server::ServerConfig config;
        config.limits.read_timeout = std::chrono::milliseconds(60'000);
        config.workers = 1;
        auto started =
            server::spawn(std::move(store), 0, std::span<const server::CommandEntry<FakeStore>>(kTable), config);
        ASSERT_TRUE(started.has_value()) << started.error().message();
        server_.emplace(std::move(*started));
        port_ = server_->port();
    }

    // Returns the result instead of asserting, so that callers can repeat it, count it or make it
    // fatal. A client that gave up waiting has no matching status line and counts as unhealthy.
    bool healthy() {
        const auto reply = round_trip(port_, "GET /health HTTP/1.1\r\n\r\n");
        return reply.status_line == "HTTP/1.1 200 OK";
    }

    std::optional<server::RunningServer> server_;
    std::uint16_t port_ = 0;
    std::shared_ptr<int> runs_;
};

TEST_F(PatientServerTest, ConnectionsThatSendNothingOrHalfARequestDoNotHoldOthers) {
    // Holds 20 idle and 20 half-sent connections open at once against a single worker. The
    // half-sent ones promise 40 bytes and deliver one, so the server has begun a request that it
    // cannot finish.
    std::vector<std::unique_ptr<Client>> silent;
    std::vector<std::unique_ptr<Client>> half;
    for (int i = 0; i < 20; ++i) {
        silent.push_back(std::make_unique<Client>(port_));
        ASSERT_TRUE(silent.back()->connected());
        half.push_back(std::make_unique<Client>(port_));
        ASSERT_TRUE(half.back()->send("POST /command HTTP/1.1\r\nContent-Length: 40\r\n\r\n{"));
    }
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(healthy()) << i;
    // Ending the half-sent ones ends their reads, so the stop below does not wait for the
    // deadline; the silent ones are dropped by the stop itself.
    half.clear();
    // Stopped here, while the silent clients are still open. Left to the fixture, the stop would
    // come after these local clients had closed, and would not cover them.
    server_.reset();
}

TEST_F(PatientServerTest, ARequestTrickledByteByByteIsReadWholeWhileOthersAreServed) {
    const std::string body = R"({"command":"echo","args":[1]})";
    // The request is 92 bytes long, so at 5 ms after each byte the sending lasts at least 460 ms,
    // which leaves time for other requests in between.
    const std::string request = "POST /command HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    Client trickle(port_);
    ASSERT_TRUE(trickle.connected());
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        for (const char byte : request) {
            // A failed send leaves the loop but still reaches the line that sets sent. Otherwise
            // the main thread would wait forever.
            if (!trickle.send(std::string_view(&byte, 1))) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        sent = true;
    });
    int answered_meanwhile = 0;
    while (!sent) {
        const bool ok = healthy();
        EXPECT_TRUE(ok);
        // The flag is read again after the answer, so only answers that arrived before the last
        // byte was reported sent are counted.
        if (ok && !sent) ++answered_meanwhile;
    }
    // Joined before the reply is read, so the trickling client is not used by two threads at once,
    // and a failed check below cannot leave the thread running.
    sender.join();
    EXPECT_GT(answered_meanwhile, 0);
    const auto reply = loopback_test::parse_reply(trickle.read_all());
    EXPECT_EQ(reply.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(reply.body, R"({"data":{"args":[1],"runs":1},"ok":true})");
}

TEST_F(PatientServerTest, StopWaitsForTheConnectionBeingServed) {
    Client half(port_);
    // A request line without the blank line that ends the head, so the server cannot answer yet.
    ASSERT_TRUE(half.send("GET /health HTTP/1.1\r\n"));
    // This later connection queues behind the first. Once it is answered, the half-sent one has
    // been accepted and counts as being served when the stop begins.
    ASSERT_TRUE(healthy());
    // The missing blank line has to come from another thread, because stop() blocks this one. The
    // pause makes it likely that the stop is already waiting by then.
    std::thread finisher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        half.send("\r\n");
    });
    server_->stop();  // returns only once the half-sent request has been answered
    finisher.join();
    const auto reply = loopback_test::parse_reply(half.read_all());
    EXPECT_EQ(reply.status_line, "HTTP/1.1 200 OK");
    Client late(port_);
    EXPECT_FALSE(late.connected());
}

TEST_F(ServerTest, ReportsItsPortAndThreadName) {
    EXPECT_NE(port_, 0);
    EXPECT_EQ(server_->thread_name(), "plovendale-server-" + std::to_string(port_));
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // Linux keeps at most 15 characters of a thread name, so the kernel shows
        // "plovendale-serv" and the port is cut off. The full name can be checked only through the
        // handle, as above.
        found = found || name == server_->thread_name().substr(0, 15);
    }
    EXPECT_TRUE(found);

    // The first server still holds the port, so starting another there must return the system's
    // error as a value, not throw or pick a different port.
    auto second = server::spawn(
        server::CommandDispatch([](std::string_view, const base::Json&) { return server::DispatchResult(nullptr); }),
        port_);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), std::errc::address_in_use);
}

TEST_F(ServerTest, DroppingTheHandleStopsTheThreadAndReleasesTheStore) {
    expect_healthy();
    // Makes sure that the moves on the way into the server did not set the flag, which would leave
    // the check after the reset without meaning.
    EXPECT_FALSE(released_->load());
    server_.reset();
    // Read straight after the reset with no waiting, so dropping the handle has to return only
    // once the store has been destroyed.
    EXPECT_TRUE(released_->load());
    Client late(port_);
    EXPECT_FALSE(late.connected());
    EXPECT_EQ(late.connect_errno(), ECONNREFUSED);
}

// Unlike the other argument readers, this one takes the ids from the top level of args and ignores
// an input member. Anything unusable counts as no selection, not as an error, and each id is
// judged separately: in the second case the project 3 is kept while the string "7" is dropped.
TEST(ServerDispatchTest, ReadsTheSnapshotSelectionFromArgsItself) {
    struct Case {
        const char* args;
        std::optional<std::int64_t> project;
        std::optional<std::int64_t> todo;
    };
    // Only JSON integers that fit a signed 64-bit value count. 9223372036854775807 is the largest
    // and is kept; one more gives no selection. 3.0 is dropped too, although its value is whole,
    // and negative numbers pass unchanged.
    const Case cases[] = {
        {"null", {}, {}},
        {R"({"projectId":3,"todoId":"7"})", 3, {}},
        {R"({"input":{"projectId":3}})", {}, {}},
        {R"({"projectId":-4,"todoId":9223372036854775807})", -4, 9223372036854775807},
        {R"({"projectId":9223372036854775808,"todoId":2.5})", {}, {}},
        {R"({"projectId":3.0,"todoId":true})", {}, {}},
        {R"([3,7])", {}, {}},
    };
    for (const auto& c : cases) {
        const auto selection = server::snapshot_selection(base::Json::parse(c.args));
        EXPECT_EQ(selection.project_id, c.project) << c.args;
        EXPECT_EQ(selection.todo_id, c.todo) << c.args;
    }
}

TEST(ServerDispatchTest, InputValueIsArgsInputOrNull) {
    // A missing input, an explicit null and args that are not an object all give null, so callers
    // cannot tell these apart.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"input":{"todoId":5}})", R"({"todoId":5})"},
        {R"({"todoId":5})", "null"},
        {R"({"input":null})", "null"},
        {R"([{"input":1}])", "null"},
        {"null", "null"},
    };
    for (const auto& [args, want] : cases) {
        EXPECT_EQ(server::input_value(base::Json::parse(args)), base::Json::parse(want)) << args;
    }
}

TEST(ServerDispatchTest, ReadsArgumentRecordsFromArgsInputOnly) {
    // The two ids differ to show which one is read: 5 from inside input, not 6 beside it. The
    // unknown member "other" is ignored.
    auto read = server::read_input<commands::models::StartTimerCommand>(
        "start_timer", base::Json::parse(R"({"input":{"todoId":5,"other":1},"todoId":6})"));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->todo_id, 5);

    for (const char* args : {R"({"todoId":5})", "null", R"({"input":null})", R"({"input":{"todoId":"x"}})"}) {
        const auto refused =
            server::read_input<commands::models::StartTimerCommand>("start_timer", base::Json::parse(args));
        ASSERT_FALSE(refused.has_value()) << args;
        EXPECT_TRUE(refused.error().starts_with("invalid args for start_timer: ")) << refused.error();
        // A text longer than the prefix means that a reason follows the command name, without
        // tying the test to the wording of that reason.
        EXPECT_GT(refused.error().size(), std::string_view("invalid args for start_timer: ").size()) << args;
    }
}

TEST(ServerDispatchTest, ServedTableHoldsEachRemoteCommandOnce) {
    std::set<std::string_view> names;
    for (const auto& entry : server::served_commands()) {
        // insert() reports false for a name already present, so a duplicate is named here, where
        // the set's size alone would hide it.
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    }
    // Adding or removing a served command means changing this number as well as the case list in
    // remote_commands_test.cpp, which must hold the same names.
    EXPECT_EQ(names.size(), 45u);
    for (const char* served : {"app_snapshot", "app_settings", "create_todo", "stop_timer", "update_todos_state"}) {
        EXPECT_TRUE(names.contains(served)) << served;
    }
    // These must stay out of the remote table. "Start_Timer" differs from a served name only in
    // letter case, so it also shows that the table holds no such variant.
    for (const char* local_only : {"delete_todo", "delete_todos", "link_todo", "generate_todo_title", "pty_write",
                                   "remote_invoke", "Start_Timer"}) {
        EXPECT_FALSE(names.contains(local_only)) << local_only;
    }
}

}  // namespace
