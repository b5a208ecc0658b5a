#include "net/http.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/http_socket.h"
#include "server/loopback_client.h"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using loopback_test::Client;

// A blocking listener on a system-chosen port; each test plays both peers.
class HttpReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto bound = net::bind_loopback_listener(0);
        ASSERT_TRUE(bound.has_value()) << bound.error().message();
        listener_ = std::move(*bound);
        port_ = net::local_port(listener_.get()).value();
    }

    base::UniqueFd accept_one() {
        auto outcome = net::accept_connection(listener_.get());
        EXPECT_EQ(outcome.kind, net::AcceptOutcome::Kind::Connection) << outcome.error.message();
        return std::move(outcome.connection);
    }

    // Sends `bytes`, ends the client's side when asked, and reads on the server side.
    base::Result<net::HttpRequest> read(const std::string& bytes, bool close_after = true,
                                        net::HttpLimits limits = {}) {
        Client client(port_);
        EXPECT_TRUE(client.connected());
        EXPECT_TRUE(client.send(bytes));
        if (close_after) client.shutdown_write();
        const auto connection = accept_one();
        return net::read_http_request(connection.get(), limits);
    }

    base::UniqueFd listener_;
    std::uint16_t port_ = 0;
};

TEST_F(HttpReaderTest, ParsesRequestsAsSent) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string method;
        std::string path;
        Headers headers;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"plain post",
         "POST /mcp HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}",
         "POST",
         "/mcp",
         {{"content-length", "2"}},
         "{}"},
        {"bare line feeds", "GET /x HTTP/1.1\nHost: a\n\n", "GET", "/x", {{"host", "a"}}, ""},
        {"names trimmed and lowered, first colon splits",
         "GET / HTTP/1.1\r\nX-Kestrovan-Token :  abc  \r\nHost: 127.0.0.1:8787\r\n\r\n",
         "GET",
         "/",
         {{"x-kestrovan-token", "abc"}, {"host", "127.0.0.1:8787"}},
         ""},
        {"capital name and plus sign",
         "POST / HTTP/1.1\r\nCONTENT-LENGTH: +5\r\n\r\nhello",
         "POST",
         "/",
         {{"content-length", "+5"}},
         "hello"},
        {"negative length reads no body",
         "POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\nhello",
         "POST",
         "/",
         {{"content-length", "-5"}},
         ""},
        {"trailing junk reads no body",
         "POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\nhello",
         "POST",
         "/",
         {{"content-length", "5x"}},
         ""},
        {"empty length reads no body",
         "POST / HTTP/1.1\r\nContent-Length:\r\n\r\nhello",
         "POST",
         "/",
         {{"content-length", ""}},
         ""},
        {"overflowing length reads no body",
         "POST / HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\nhi",
         "POST",
         "/",
         {{"content-length", "18446744073709551616"}},
         ""},
        {"a repeated length is one length",
         "POST / HTTP/1.1\r\nContent-Length: 7\r\ncontent-length: 7\r\n\r\n1234567",
         "POST",
         "/",
         {{"content-length", "7"}, {"content-length", "7"}},
         "1234567"},
        {"bytes past the length are not body",
         "POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\nabcdef",
         "POST",
         "/",
         {{"content-length", "2"}},
         "ab"},
        {"query string kept whole", "GET /mcp?x=1&y=%20 HTTP/1.1\r\n\r\n", "GET", "/mcp?x=1&y=%20", {}, ""},
        {"unicode white space splits the request line",
         "GET\xC2\xA0\t/p\xE2\x80\x83HTTP/1.1 extra\r\n\r\n",
         "GET",
         "/p",
         {},
         ""},
        {"line without colon and line of spaces skipped",
         "GET / HTTP/1.1\r\nno colon here\r\n   \r\nA: b\r\n\r\n",
         "GET",
         "/",
         {{"a", "b"}},
         ""},
        {"empty name kept", "GET / HTTP/1.1\r\n: v\r\n\r\n", "GET", "/", {{"", "v"}}, ""},
        {"header block ended by the client closing", "GET /h HTTP/1.1\r\nHost: x", "GET", "/h", {{"host", "x"}}, ""},
        {"missing path", "GET\r\n\r\n", "GET", "", {}, ""},
        {"nothing sent", "", "", "", {}, ""},
        {"invalid body bytes replaced",
         "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\na\xFF"
         "b",
         "POST",
         "/",
         {{"content-length", "3"}},
         "a\xEF\xBF\xBD"
         "b"},
    };
    for (const auto& c : cases) {
        auto request = read(c.bytes);
        ASSERT_TRUE(request.has_value()) << c.name << ": " << request.error().message();
        EXPECT_EQ(request->method, c.method) << c.name;
        EXPECT_EQ(request->path, c.path) << c.name;
        EXPECT_EQ(request->headers, c.headers) << c.name;
        EXPECT_EQ(request->body, c.body) << c.name;
    }
}

TEST_F(HttpReaderTest, RefusesMalformedAndOversizedRequests) {
    const std::string long_path(8200, 'a');
    const std::string line_at_bound = "GET /" + std::string(8192 - 5, 'a');
    std::string many_headers = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 101; ++i) many_headers += "X-" + std::to_string(i) + ": v\r\n";
    struct Case {
        std::string name;
        std::string bytes;
        std::string error;  // empty: the request must be read
    };
    const std::vector<Case> cases = {
        {"body cut short", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", "failed to fill whole buffer"},
        {"request line not UTF-8", "GET /\xFF HTTP/1.1\r\n\r\n", "stream did not contain valid UTF-8"},
        {"header line not UTF-8", "GET / HTTP/1.1\r\nA: \xC3\r\n\r\n", "stream did not contain valid UTF-8"},
        {"request line over the bound", "GET /" + long_path + " HTTP/1.1\r\n\r\n",
         "request line is longer than 8192 bytes"},
        {"request line over the bound without a line end", "GET /" + long_path,
         "request line is longer than 8192 bytes"},
        {"request line at the bound", line_at_bound + "\r\n\r\n", ""},
        {"request line one past the bound", line_at_bound + "a\r\n\r\n", "request line is longer than 8192 bytes"},
        {"header line over the bound", "GET / HTTP/1.1\r\nA: " + long_path + "\r\n\r\n",
         "header line is longer than 8192 bytes"},
        {"too many header lines", many_headers + "\r\n", "more than 100 header lines"},
        {"declared body over the bound", "POST / HTTP/1.1\r\nContent-Length: 67108865\r\n\r\n",
         "request body of 67108865 bytes is larger than 67108864 bytes"},
        {"Content-Length headers that differ", "POST / HTTP/1.1\r\nContent-Length: 3\r\ncontent-length: 7\r\n\r\n1234567",
         "conflicting Content-Length headers"},
        {"Content-Length spelled two ways", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: +3\r\n\r\n123",
         "conflicting Content-Length headers"},
        {"second Host header", "GET / HTTP/1.1\r\nHost: localhost\r\nHOST: evil.example\r\n\r\n",
         "more than one Host header"},
        // At the bound the body is accepted and then found missing.
        {"declared body at the bound", "POST / HTTP/1.1\r\nContent-Length: 67108864\r\n\r\n",
         "failed to fill whole buffer"},
    };
    for (const auto& c : cases) {
        auto request = read(c.bytes);
        if (c.error.empty()) {
            EXPECT_TRUE(request.has_value()) << c.name << ": " << request.error().message();
        } else {
            ASSERT_FALSE(request.has_value()) << c.name;
            EXPECT_EQ(request.error().message(), c.error) << c.name;
            // Servers linger only for a peer refused over a limit, which may still be sending.
            const bool over_limit = c.error.find(" than ") != std::string::npos ||
                                    c.error.find("Content-Length") != std::string::npos;
            EXPECT_EQ(request.error().is_invalid_input(), over_limit) << c.name;
        }
    }

    std::string hundred_headers = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 100; ++i) hundred_headers += "X-" + std::to_string(i) + ": v\r\n";
    auto at_bound = read(hundred_headers + "\r\n");
    ASSERT_TRUE(at_bound.has_value()) << at_bound.error().message();
    EXPECT_EQ(at_bound->headers.size(), 100u);
}

TEST_F(HttpReaderTest, OnlyHttp10And11AreServed) {
    struct Case {
        std::string bytes;
        std::optional<std::uint16_t> status;  // nothing: served
        std::string text;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", std::nullopt, ""},
        {"GET / HTTP/1.0\r\n\r\n", std::nullopt, ""},
        {"", std::nullopt, ""},
        {"GET / HTTP/9.9\r\n\r\n", 505, "HTTP version not supported: HTTP/9.9"},
        {"GET / HTTP/1.1x\r\n\r\n", 505, "HTTP version not supported: HTTP/1.1x"},
        {"GET / HTTP/1.1 extra\r\n\r\n", std::nullopt, ""},
        {"GET /\r\n\r\n", 400, "request line has no HTTP version"},
    };
    for (const auto& c : cases) {
        auto request = read(c.bytes);
        ASSERT_TRUE(request.has_value()) << c.bytes << ": " << request.error().message();
        const auto refusal = net::version_refusal(*request);
        ASSERT_EQ(refusal.has_value(), c.status.has_value()) << c.bytes;
        if (!refusal) continue;
        EXPECT_EQ(refusal->status, *c.status) << c.bytes;
        EXPECT_EQ(refusal->text, c.text) << c.bytes;
    }
}

TEST_F(HttpReaderTest, ReadsABodyThatArrivesAfterTheHeaders) {
    Client client(port_);
    ASSERT_TRUE(client.send("POST /mcp HTTP/1.1\r\nContent-Length: 11\r\n\r\n"));
    const auto connection = accept_one();
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        client.send("hello ");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        client.send("world");
    });
    auto request = net::read_http_request(connection.get());
    late.join();
    ASSERT_TRUE(request.has_value()) << request.error().message();
    EXPECT_EQ(request->body, "hello world");
}

TEST_F(HttpReaderTest, SilentClientTimesOut) {
    net::HttpLimits limits;
    limits.read_timeout = std::chrono::milliseconds(200);
    for (const std::string bytes : {"", "GET / HTTP/1.1\r\n", "POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc"}) {
        auto request = read(bytes, /*close_after=*/false, limits);
        ASSERT_FALSE(request.has_value()) << bytes;
        EXPECT_EQ(request.error().message(), "request not received within 200 ms") << bytes;
    }
}

TEST_F(HttpReaderTest, ResetByClientIsAnErrorAndWritingToItRaisesNoSignal) {
    Client client(port_);
    ASSERT_TRUE(client.send("GET / HTTP/1.1\r\n"));
    auto connection = accept_one();
    client.reset();
    auto request = net::read_http_request(connection.get());
    ASSERT_FALSE(request.has_value());
    EXPECT_EQ(request.error().message(), "Connection reset by peer");
    // A second write to the dead peer is where SIGPIPE would end the process.
    auto first = net::write_json(connection.get(), 400, base::Json{{"error", "x"}});
    auto second = net::write_json(connection.get(), 400, base::Json{{"error", "x"}});
    EXPECT_FALSE(first.has_value() && second.has_value());
}

TEST_F(HttpReaderTest, WritesTheExactResponseForm) {
    struct Case {
        std::uint16_t status;
        std::string reason;
    };
    const Case cases[] = {
        {200, "OK"},        {400, "Bad Request"},        {401, "Unauthorized"},          {403, "Forbidden"},
        {404, "Not Found"}, {405, "Method Not Allowed"}, {500, "Internal Server Error"}, {503, "Service Unavailable"},
        {505, "HTTP Version Not Supported"}, {418, "OK"}};
    for (const auto& c : cases) {
        Client client(port_);
        {
            auto connection = accept_one();
            ASSERT_TRUE(net::write_json(connection.get(), c.status, base::Json{{"ok", 1}, {"error", "not found"}}));
        }
        const std::string body = R"({"error":"not found","ok":1})";
        EXPECT_EQ(client.read_all(), "HTTP/1.1 " + std::to_string(c.status) + " " + c.reason +
                                         "\r\nContent-Type: application/json\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body)
            << c.status;
    }
}

TEST_F(HttpReaderTest, FinishingAConnectionWithUnreadInputStillDeliversTheAnswer) {
    Client client(port_);
    ASSERT_TRUE(client.send("GET /" + std::string(50'000, 'a') + " HTTP/1.1\r\n\r\n"));
    auto connection = accept_one();
    auto request = net::read_http_request(connection.get());
    ASSERT_FALSE(request.has_value());
    ASSERT_TRUE(net::write_json(connection.get(), 400, base::Json{{"error", request.error().message()}}));
    net::finish_connection(std::move(connection), std::chrono::milliseconds(500));
    EXPECT_NE(client.read_all().find("request line is longer than 8192 bytes"), std::string::npos);
    EXPECT_FALSE(client.reset_by_peer());
}

TEST(HttpSocketTest, AcceptReportsIdleConnectionAndBrokenListener) {
    auto listener = net::bind_loopback_listener(0);
    ASSERT_TRUE(listener.has_value());
    ASSERT_FALSE(net::set_nonblocking(listener->get(), true));
    EXPECT_EQ(net::accept_connection(listener->get()).kind, net::AcceptOutcome::Kind::Idle);

    Client client(net::local_port(listener->get()).value());
    pollfd p{listener->get(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    auto accepted = net::accept_connection(listener->get());
    EXPECT_EQ(accepted.kind, net::AcceptOutcome::Kind::Connection);
    EXPECT_TRUE(accepted.connection);

    // A descriptor that is not a socket cannot recover; the loop must end rather than spin.
    base::UniqueFd not_socket(::dup(STDERR_FILENO));
    EXPECT_EQ(net::accept_connection(not_socket.get()).kind, net::AcceptOutcome::Kind::Failed);
}

TEST(HttpSocketTest, BindingATakenPortReportsAddressInUse) {
    auto first = net::bind_loopback_listener(0);
    ASSERT_TRUE(first.has_value());
    auto second = net::bind_loopback_listener(net::local_port(first->get()).value());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), std::errc::address_in_use);
}

}  // namespace
