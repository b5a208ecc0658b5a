#include "net/connection_loop.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "net/http_client.h"
#include "net/http_response.h"
#include "net/http_socket.h"
#include "server/loopback_client.h"

namespace {

using loopback_test::Client;
using loopback_test::round_trip;

std::string echo(net::HttpRequest request) {
    return net::json_response(200, base::Json{{"body", request.body}, {"path", request.path}}, net::kMcpReasonPhrases);
}

// The loop on a thread of its own over a listener on a system-chosen port, with answers the test
// decides.
class LoopServer {
public:
    explicit LoopServer(net::ServeConfig config, std::function<net::HttpAnswer(net::HttpRequest)> answer = echo)
        : config_(std::move(config)) {
        handlers_.answer = std::move(answer);
        handlers_.refuse = [](std::uint16_t status, std::string_view text) {
            return net::json_response(status, base::Json{{"error", std::string(text)}}, net::kMcpReasonPhrases);
        };
        handlers_.warn = [](std::string_view) {};
        auto listener = net::bind_loopback_listener(0);
        EXPECT_TRUE(listener.has_value());
        port_ = net::local_port(listener->get()).value();
        EXPECT_FALSE(net::set_nonblocking(listener->get(), true));
        stop_ = net::StopSignal::create().value();
        thread_ = std::thread([this, socket = std::move(*listener)]() mutable {
            net::serve_connections(std::move(socket), *stop_, config_, handlers_);
        });
    }
    ~LoopServer() { stop(); }

    std::uint16_t port() const { return port_; }
    void stop() {
        stop_->request();
        if (thread_.joinable()) thread_.join();
    }
    void request_stop() { stop_->request(); }

private:
    net::ServeConfig config_;
    net::ServeHandlers handlers_;
    std::shared_ptr<net::StopSignal> stop_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

std::string get(std::string_view path) { return "GET " + std::string(path) + " HTTP/1.1\r\n\r\n"; }

// Whether the server has closed its side of `client` (or reset it): nothing is waited for.
bool closed_by_server(const Client& client, int wait_ms = 0) {
    pollfd p{client.fd(), POLLIN, 0};
    if (::poll(&p, 1, wait_ms) != 1) return false;
    char byte = 0;
    return ::recv(client.fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

net::ServeConfig patient(std::size_t workers) {
    net::ServeConfig config;
    config.workers = workers;
    // Longer than the clients' own 5 s guard: a request made to wait behind another connection
    // would come back with nothing.
    config.limits.read_timeout = std::chrono::milliseconds(60'000);
    return config;
}

TEST(ConnectionLoopTest, SilentHalfSentAndTricklingConnectionsHoldNoWorker) {
    LoopServer server(patient(1));
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 40; ++i) {
        held.push_back(std::make_unique<Client>(server.port()));
        ASSERT_TRUE(held.back()->connected());
        if (i % 2 == 1) {
            ASSERT_TRUE(held.back()->send("POST /half HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"));
        }
    }
    Client trickle(server.port());
    const std::string trickled = "POST /trickled HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello";
    std::size_t sent = 0;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(trickle.send(trickled.substr(sent++, 1)));
        const auto reply = round_trip(server.port(), get("/other"));
        EXPECT_EQ(reply.status_line, "HTTP/1.1 200 OK") << i;
        EXPECT_EQ(reply.body, R"({"body":"","path":"/other"})") << i;
    }
    ASSERT_TRUE(trickle.send(trickled.substr(sent)));
    EXPECT_EQ(loopback_test::parse_reply(trickle.read_all()).body, R"({"body":"hello","path":"/trickled"})");
    // The rest of a half-sent body still gets its own answer.
    ASSERT_TRUE(held[1]->send("defghij"));
    EXPECT_EQ(loopback_test::parse_reply(held[1]->read_all()).body, R"({"body":"abcdefghij","path":"/half"})");
}

TEST(ConnectionLoopTest, WhenFullTheConnectionQuietLongestIsClosed) {
    net::ServeConfig config = patient(2);
    config.max_connections = 4;
    LoopServer server(config);
    const auto probe = [&] { return round_trip(server.port(), get("/probe")).status_line; };

    Client a(server.port());
    Client b(server.port());
    Client c(server.port());
    // An answered probe means the three ahead of it in the listen queue have been taken.
    ASSERT_EQ(probe(), "HTTP/1.1 200 OK");
    ASSERT_TRUE(a.send("GET /a"));
    // Read by the time this probe is answered: `a` is now the one heard from last.
    ASSERT_EQ(probe(), "HTTP/1.1 200 OK");
    Client d(server.port());
    // Four are open: room for this probe is made by closing `b`, the quietest.
    ASSERT_EQ(probe(), "HTTP/1.1 200 OK");
    EXPECT_TRUE(closed_by_server(b, 5000));
    EXPECT_FALSE(closed_by_server(a));
    EXPECT_FALSE(closed_by_server(c));
    EXPECT_FALSE(closed_by_server(d));

    // The one that spoke is still served in full.
    ASSERT_TRUE(a.send(" HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(loopback_test::parse_reply(a.read_all()).body, R"({"body":"","path":"/a"})");
}

// With room for one body in flight, a second waits unread, holding no worker, until the first
// is answered; requests without a body pass it meanwhile.
TEST(ConnectionLoopTest, ABodyThatDoesNotFitWaitsForTheOneInFlight) {
    net::ServeConfig config = patient(2);
    config.max_body_bytes_in_flight = 1 << 20;
    std::atomic<int> entered{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    LoopServer server(config, [&](net::HttpRequest request) {
        if (request.path == "/big") {
            ++entered;
            released.wait();
            return net::json_response(200, base::Json{{"bytes", request.body.size()}}, net::kMcpReasonPhrases);
        }
        return echo(std::move(request));
    });
    const std::string big = "POST /big HTTP/1.1\r\nContent-Length: 800000\r\n\r\n" + std::string(800'000, 'b');
    Client first(server.port());
    ASSERT_TRUE(first.send(big));
    for (int i = 0; i < 500 && entered == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(entered, 1);

    Client second(server.port());
    std::thread sender([&] { second.send(big); });
    // Read at once, the second body would reach the free worker well within this.
    for (int i = 0; i < 100 && entered < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(entered, 1);
    // Answered by the second worker, which the waiting body does not hold.
    EXPECT_EQ(round_trip(server.port(), get("/small")).status_line, "HTTP/1.1 200 OK");

    release.set_value();
    EXPECT_EQ(loopback_test::parse_reply(first.read_all()).body, R"({"bytes":800000})");
    sender.join();
    EXPECT_EQ(loopback_test::parse_reply(second.read_all()).body, R"({"bytes":800000})");
    EXPECT_EQ(entered, 2);
}

// A body made in parts of `part` bytes from `text`; `short_by` bytes fewer than it tells.
class PartsOf final : public net::BodySource {
public:
    PartsOf(const std::string& text, std::size_t part, std::size_t short_by = 0)
        : text_(text), part_(part), short_by_(short_by) {}
    std::size_t size() const override { return text_.size(); }
    bool next(std::string& out) override {
        const std::size_t end = text_.size() - short_by_;
        if (at_ >= end) return false;
        const std::size_t n = std::min(part_, end - at_);
        out.append(text_, at_, n);
        at_ += n;
        return true;
    }

private:
    const std::string& text_;
    std::size_t part_;
    std::size_t short_by_;
    std::size_t at_ = 0;
};

TEST(ConnectionLoopTest, ALargeAnswerIsWrittenAsThePeerTakesIt) {
    std::string big(24 << 20, 'x');
    for (std::size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>('a' + i % 26);
    const std::string whole = net::http_response(200, "OK", big);
    // The same bytes whether the answer comes whole, as its head beside the body, or as a body
    // made in parts while it is sent.
    LoopServer server(patient(1), [&](net::HttpRequest request) -> net::HttpAnswer {
        if (request.path == "/whole") return whole;
        if (request.path == "/split") return net::http_answer(200, "OK", big);
        if (request.path == "/parts") return net::http_answer(200, "OK", std::make_unique<PartsOf>(big, 1 << 20));
        if (request.path == "/odd-parts") return net::http_answer(200, "OK", std::make_unique<PartsOf>(big, 4093));
        return echo(std::move(request));
    });
    for (const char* path : {"/whole", "/split", "/parts", "/odd-parts"}) {
        Client slow(server.port());
        ASSERT_TRUE(slow.send(get(path)));
        // Neither the worker nor the loop waits for the slow reader.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(round_trip(server.port(), get("/small")).status_line, "HTTP/1.1 200 OK") << path;
        const std::string got = slow.read_all();
        EXPECT_EQ(got.size(), whole.size()) << path;
        EXPECT_TRUE(got == whole) << path;
    }
}

TEST(ConnectionLoopTest, AMadeBodyThatEndsShortOfItsLengthIsCut) {
    const std::string text(100'000, 'y');
    LoopServer server(patient(1), [&](net::HttpRequest request) -> net::HttpAnswer {
        if (request.path == "/short") return net::http_answer(200, "OK", std::make_unique<PartsOf>(text, 4096, 10));
        return echo(std::move(request));
    });
    Client client(server.port());
    ASSERT_TRUE(client.send(get("/short")));
    const std::string got = client.read_all();
    const std::string told = net::http_response(200, "OK", text);
    // The peer sees fewer bytes than the head told, never a whole-looking answer.
    EXPECT_LT(got.size(), told.size());
    EXPECT_EQ(got, told.substr(0, got.size()));
    EXPECT_EQ(round_trip(server.port(), get("/after")).status_line, "HTTP/1.1 200 OK");
}

// A peer that answers one connection with exactly `reply` and closes, whatever was asked.
class RawPeer {
public:
    explicit RawPeer(std::string reply) {
        auto listener = net::bind_loopback_listener(0);
        EXPECT_TRUE(listener.has_value());
        port_ = net::local_port(listener->get()).value();
        thread_ = std::thread([socket = std::move(*listener), reply = std::move(reply)] {
            const int fd = ::accept(socket.get(), nullptr, nullptr);
            if (fd < 0) return;
            char request[4096];
            (void)::recv(fd, request, sizeof request, 0);
            (void)net::send_all(fd, reply);
            ::close(fd);
        });
    }
    ~RawPeer() { thread_.join(); }
    std::uint16_t port() const { return port_; }

private:
    std::uint16_t port_ = 0;
    std::thread thread_;
};

TEST(HttpClientTest, ReadsEveryAnswerToItsEnd) {
    std::string body(3 << 20, 'z');
    for (std::size_t i = 0; i < body.size(); i += 1001) body[i] = static_cast<char>('0' + i % 10);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    struct Case {
        std::string name;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"told length", head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body},
        {"lower-case name", head + "content-length:" + std::to_string(body.size()) + "\r\n\r\n" + body},
        {"no length", head + "\r\n" + body},
        {"length beyond what comes", head + "Content-Length: " + std::to_string(body.size() * 2) + "\r\n\r\n" + body},
        {"length too large to keep", head + "Content-Length: 99999999999999\r\n\r\n" + body},
        {"length that is no number", head + "Content-Length: lots\r\n\r\n" + body},
        {"only a head", head + "Content-Length: 0\r\n\r\n"},
    };
    for (const auto& c : cases) {
        RawPeer peer(c.reply);
        const auto got = net::post_loopback(peer.port(), "/command", {}, "{}", std::chrono::seconds(5));
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(got->size(), c.reply.size()) << c.name;
        EXPECT_TRUE(*got == c.reply) << c.name;
    }
}

TEST(ConnectionLoopTest, ARequestNotCompleteByTheDeadlineIsAnswered400) {
    net::ServeConfig config;
    config.limits.read_timeout = std::chrono::milliseconds(200);
    LoopServer server(config);
    for (const std::string bytes : {"", "GET / HTTP/1.1\r\n", "POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc"}) {
        Client client(server.port());
        ASSERT_TRUE(client.send(bytes));
        const auto reply = loopback_test::parse_reply(client.read_all());
        EXPECT_EQ(reply.status_line, "HTTP/1.1 400 Bad Request") << bytes;
        EXPECT_EQ(reply.body, R"({"error":"request not received within 200 ms"})") << bytes;
    }
}

TEST(ConnectionLoopTest, ARefusalReachesAPeerThatIsStillSending) {
    LoopServer server(patient(1));
    Client client(server.port());
    ASSERT_TRUE(client.send("GET /" + std::string(50'000, 'a') + " HTTP/1.1\r\n\r\n"));
    const auto reply = loopback_test::parse_reply(client.read_all());
    EXPECT_EQ(reply.body, R"({"error":"request line is longer than 8192 bytes"})");
    EXPECT_FALSE(client.reset_by_peer());
}

TEST(ConnectionLoopTest, StopDropsSilentConnectionsAndAnswersStartedOnes) {
    LoopServer server(patient(2));
    Client silent(server.port());
    Client half(server.port());
    ASSERT_TRUE(half.send("GET /half HTTP/1.1\r\n"));
    // Both are taken, and the half request read, once a later one is answered.
    ASSERT_EQ(round_trip(server.port(), get("/probe")).status_line, "HTTP/1.1 200 OK");

    server.request_stop();
    EXPECT_TRUE(closed_by_server(silent, 5000));
    Client late(server.port());
    EXPECT_FALSE(late.connected());
    ASSERT_TRUE(half.send("\r\n"));
    EXPECT_EQ(loopback_test::parse_reply(half.read_all()).body, R"({"body":"","path":"/half"})");
    server.stop();
}

TEST(ConnectionLoopTest, AHandlerThatThrowsLosesOnlyItsConnection) {
    LoopServer server(patient(1), [](net::HttpRequest request) -> std::string {
        if (request.path == "/throw") throw std::runtime_error("boom");
        return echo(std::move(request));
    });
    Client thrown(server.port());
    ASSERT_TRUE(thrown.send(get("/throw")));
    EXPECT_EQ(thrown.read_all(), "");
    EXPECT_EQ(round_trip(server.port(), get("/after")).status_line, "HTTP/1.1 200 OK");
}

}  // namespace
