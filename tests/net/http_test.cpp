/*
 * Checks the request parser, the refusals made after parsing, the exact bytes of responses, and
 * the loopback socket helpers. Most parser cases run through parse(), which feeds the bytes,
 * optionally ends the stream, and then takes either the finished request or the error.
 * for_both_cuts repeats that with the bytes whole and one at a time, expecting the same outcome.
 * Version and JSON depth are judged by separate functions outside the parser, so a request can
 * parse completely and still be refused. The socket tests use real listeners on ports chosen by
 * the system.
 */
#include "net/http.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "net/http_response.h"
#include "net/http_socket.h"
#include "server/loopback_client.h"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using State = net::RequestParser::State;

// The same bytes in one piece, and one byte at a time: a request must not read differently for
// where the network happened to cut it. `close_after` ends the stream after the bytes.
struct Parsed {
    // Decides which of the other two fields means something: request is filled in when Complete,
    // error when Failed, and neither while more bytes are awaited.
    State state = State::NeedMore;
    net::HttpRequest request;
    std::optional<base::AppError> error;
};

// Order matters: all bytes go in first, then the end of the stream, and the state is read after
// both. take() is called once the parser is Complete, and error() once it has Failed.
Parsed parse(const std::string& bytes, bool close_after, bool bytewise, const net::HttpLimits& limits) {
    net::RequestParser parser(limits);
    if (bytewise) {
        // Stops as soon as the parser is done, so later bytes are not offered. With Content-Length
        // 2 and "abcdef" this path ends after "ab", while the one-piece path hands over all six
        // bytes and the parser itself must leave four out of the body.
        for (std::size_t i = 0; i < bytes.size() && parser.state() == State::NeedMore; ++i) {
            // Past the head the body is filled in place, as the connection loop fills it.
            if (parser.in_body()) {
                // Writing into the space does not move the parser on; body_received has to follow
                // with the number of bytes written. While a body is incomplete at least one byte
                // is still due, so the first element exists.
                auto space = parser.body_space();
                space[0] = bytes[i];
                parser.body_received(1);
            } else {
                parser.feed(std::string_view(bytes).substr(i, 1));
            }
        }
    } else {
        parser.feed(bytes);
    }
    // Ending the stream settles a request that is still waiting. "GET /h HTTP/1.1" without a line
    // end becomes Complete, while a body declared as 10 bytes with 3 received becomes Failed.
    if (close_after) parser.end_of_stream();
    Parsed out;
    out.state = parser.state();
    if (out.state == State::Failed) out.error = parser.error();
    if (out.state == State::Complete) {
        out.request = parser.take();
        // Bodies are compared after this step, in which invalid UTF-8 has been replaced: the
        // single byte FF becomes the three bytes of U+FFFD.
        net::decode_body(out.request);
    }
    return out;
}

// An ASSERT inside the check returns from that lambda alone, so a failure in one piece does not
// keep the byte by byte run or the following cases from being tried. The cut is passed along to
// tell the two apart in messages.
void for_both_cuts(const std::string& bytes, bool close_after,
                   const std::function<void(const Parsed&, const char*)>& check, const net::HttpLimits& limits = {}) {
    check(parse(bytes, close_after, false, limits), "in one piece");
    check(parse(bytes, close_after, true, limits), "byte by byte");
}

// The table fixes the lenient side of parsing: odd but harmless input is read instead of refused.
// A length counts if it is a number with an optional plus sign, so "+5" reads five bytes. A
// negative, empty or junk length reads no body, and so does 18446744073709551616, which is one
// more than 64 bits can hold. The header keeps its text as sent in each case.
TEST(RequestParserTest, ParsesRequestsAsSent) {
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
        {"a body longer than a short string holds",
         "POST / HTTP/1.1\r\nContent-Length: 20\r\n\r\n0123456789abcdefghij",
         "POST",
         "/",
         {{"content-length", "20"}},
         "0123456789abcdefghij"},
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
        {"request line ended by the client closing", "GET /h HTTP/1.1", "GET", "/h", {}, ""},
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
        // The stream is ended for each case because some, such as a header block without its blank
        // line, are finished by the client closing.
        for_both_cuts(c.bytes, true, [&](const Parsed& got, const char* cut) {
            // Must come before the field checks, since a request that did not complete leaves them
            // empty; the message then carries the parser's own error.
            ASSERT_EQ(got.state, State::Complete)
                << c.name << ", " << cut << ": " << (got.error ? got.error->message() : "");
            EXPECT_EQ(got.request.method, c.method) << c.name << ", " << cut;
            EXPECT_EQ(got.request.path, c.path) << c.name << ", " << cut;
            // Compares order and repeats as well as content, so merging two equal headers into one
            // would fail.
            EXPECT_EQ(got.request.headers, c.headers) << c.name << ", " << cut;
            EXPECT_EQ(got.request.body, c.body) << c.name << ", " << cut;
        });
    }
}

// The stream stays open here. A client that keeps its side open while waiting for the answer must
// have its request recognised at the blank line or at the last body byte, or both ends would wait
// for each other.
TEST(RequestParserTest, ACompleteRequestNeedsNoEndOfStream) {
    for (const std::string bytes : {"GET / HTTP/1.1\r\n\r\n", "POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}"}) {
        for_both_cuts(bytes, false, [&](const Parsed& got, const char* cut) {
            EXPECT_EQ(got.state, State::Complete) << bytes << ", " << cut;
        });
    }
    // Without its blank line or all of its body a request is still arriving.
    for (const std::string bytes :
         {"GET / HTTP/1.1\r\nHost: x\r\n", "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\n{}"}) {
        // The second request declares 3 bytes and brings 2, so a single byte is outstanding; that
        // is neither complete nor an error as long as the stream is open.
        for_both_cuts(bytes, false, [&](const Parsed& got, const char* cut) {
            EXPECT_EQ(got.state, State::NeedMore) << bytes << ", " << cut;
        });
    }
}

// Limits are tested on both sides of the boundary. The stream is ended in each case, so a request
// that is merely short turns into an error instead of waiting.
TEST(RequestParserTest, RefusesMalformedAndOversizedRequests) {
    const std::string long_path(8200, 'a');
    // "GET /" is 5 bytes, so 8187 letters make a line of exactly 8192, with the line end not
    // counted. This line has no HTTP version, yet the parser accepts it, because a missing version
    // is refused in a later step.
    const std::string line_at_bound = "GET /" + std::string(8192 - 5, 'a');
    // One header line more than the 100 allowed. The blank line that ends the block does not
    // count, as the case with exactly 100 shows.
    std::string many_headers = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 101; ++i) many_headers += "X-" + std::to_string(i) + ": v\r\n";
    std::string hundred_headers = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 100; ++i) hundred_headers += "X-" + std::to_string(i) + ": v\r\n";
    struct Case {
        std::string name;
        std::string bytes;
        std::string error;  // empty: the request must be read
    };
    // The declared body bound is 64 MiB, 67108864 bytes. One byte more is refused from the header
    // alone, with no body sent. Repeated lengths are compared as text: 3 and +3 conflict although
    // they mean the same number, while two equal texts are accepted in the parsing test above.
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
        {"header lines at the bound", hundred_headers + "\r\n", ""},
        {"declared body over the bound", "POST / HTTP/1.1\r\nContent-Length: 67108865\r\n\r\n",
         "request body of 67108865 bytes is larger than 67108864 bytes"},
        {"Content-Length headers that differ",
         "POST / HTTP/1.1\r\nContent-Length: 3\r\ncontent-length: 7\r\n\r\n1234567",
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
        for_both_cuts(c.bytes, true, [&](const Parsed& got, const char* cut) {
            // An empty error marks the cases that sit exactly at a bound and must still be read.
            if (c.error.empty()) {
                EXPECT_EQ(got.state, State::Complete) << c.name << ", " << cut;
                return;
            }
            ASSERT_EQ(got.state, State::Failed) << c.name << ", " << cut;
            EXPECT_EQ(got.error->message(), c.error) << c.name << ", " << cut;
            // Servers linger only for a peer refused over a limit, which may still be sending.
            const bool over_limit =
                c.error.find(" than ") != std::string::npos || c.error.find("Content-Length") != std::string::npos;
            // The expected kind is derived from the message: limits, differing lengths and the
            // second Host header count as invalid input, while a body cut short and text that is
            // not UTF-8 do not. Rewording an error can therefore change what this line expects.
            EXPECT_EQ(got.error->is_invalid_input(), over_limit) << c.name << ", " << cut;
        });
    }
}

// Follows a large body through the in-place path: the bytes that came with the head are already in
// it, and the rest is written straight into the parser's space in pieces of up to 1 MiB.
TEST(RequestParserTest, ABodyIsReceivedInPlaceAfterWhatCameWithTheHead) {
    const net::HttpLimits limits;
    net::RequestParser parser(limits);
    ASSERT_EQ(parser.feed("POST / HTTP/1.1\r\nContent-Length: 30000000\r\n\r\nabc"), State::NeedMore);
    ASSERT_TRUE(parser.in_body());
    EXPECT_EQ(parser.declared_body_bytes(), 30'000'000u);

    // Starts at 3 for the "abc" fed together with the head, so the first space offered must be
    // 29,999,997 bytes.
    std::size_t filled = 3;
    char last = 0;
    // The parser's state ends the loop. Should body_received fail to count a piece, the size check
    // at the next turn stops the test instead of letting it run forever.
    for (int piece = 0; parser.state() == State::NeedMore; ++piece) {
        auto space = parser.body_space();
        // Whatever has not arrived yet, in one piece.
        ASSERT_EQ(space.size(), 30'000'000u - filled);
        const std::size_t n = std::min<std::size_t>(space.size(), 1 << 20);
        // Each piece gets the next letter, so a piece written to the wrong place shows in the
        // checks below.
        last = static_cast<char>('a' + piece % 26);
        std::fill_n(space.data(), n, last);
        filled += n;
        parser.body_received(n);
    }
    ASSERT_EQ(parser.state(), State::Complete);
    const auto request = parser.take();
    ASSERT_EQ(request.body.size(), 30'000'000u);
    EXPECT_EQ(request.body.substr(0, 4), "abca");
    // The first piece fills offsets 3 to 1048578, after "abc". Offset 1048581 therefore lies in
    // the second piece, which is made of the letter b.
    EXPECT_EQ(request.body[(1 << 20) + 5], 'b');
    EXPECT_EQ(request.body.back(), last);
}

// The parser completes all of these requests; the version is judged afterwards from the finished
// request. An unknown version gives 505 and a missing one 400, but a connection on which nothing
// was sent is not refused. The version must match as a whole word, so "HTTP/1.1x" fails while a
// separate extra word does no harm.
TEST(RequestParserTest, OnlyHttp10And11AreServed) {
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
        const auto got = parse(c.bytes, true, false, {});
        ASSERT_EQ(got.state, State::Complete) << c.bytes;
        const auto refusal = net::version_refusal(got.request);
        ASSERT_EQ(refusal.has_value(), c.status.has_value()) << c.bytes;
        // Presence has been compared just above, so from here on both the refusal and the expected
        // status exist.
        if (!refusal) continue;
        EXPECT_EQ(refusal->status, *c.status) << c.bytes;
        EXPECT_EQ(refusal->text, c.text) << c.bytes;
    }
}

// Counts how deep the brackets are at any moment, not how many there are in total. 200 arrays and
// 57 objects make 257 levels and are refused, while 200 levels opened, closed and opened again
// peak at 200 and pass. Closers without an opener must not push the count below zero: otherwise
// 100 of them would make 257 openers look like 157.
TEST(JsonDepthTest, RefusesBodiesNestedPastTheLimitBeforeParsing) {
    // With closed false the text is not valid JSON. It is refused all the same once the limit is
    // passed, since the check does not depend on the closing brackets.
    const auto nested = [](std::size_t levels, bool closed) {
        std::string text(levels, '[');
        if (closed) text += std::string(levels, ']');
        return text;
    };
    struct Case {
        std::string name;
        std::string body;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"flat object", R"({"command":"app_settings","args":null})", false},
        {"256 levels", nested(256, true), false},
        {"257 levels", nested(257, true), true},
        {"257 levels, never closed", nested(257, false), true},
        {"a million levels", nested(1'000'000, false), true},
        {"objects count as arrays do", std::string(200, '[') + std::string(57, '{'), true},
        {"brackets in a string are text", "[\"" + nested(1000, false) + "\"]", false},
        {"an escaped quote does not end the string", R"(["\"[[[[[[[[[[[)" + nested(300, false) + "\"]", false},
        {"levels closed again are given back", nested(200, true) + nested(200, true), false},
        {"stray closers do not lend depth", std::string(100, ']') + nested(257, false), true},
    };
    for (const auto& c : cases) {
        const auto refusal = net::json_depth_refusal(c.body);
        EXPECT_EQ(refusal.has_value(), c.refused) << c.name;
        if (refusal) {
            EXPECT_EQ(refusal->status, 400) << c.name;
            EXPECT_EQ(refusal->text, "JSON body nests deeper than 256 levels") << c.name;
        }
    }
}

// The two servers share the response form but not the phrases: the task server's table gives "OK"
// for 401 or 500, where the other gives the usual phrase. A status in neither table, such as 418,
// gets "OK" from both.
TEST(HttpResponseTest, WritesTheExactResponseFormWithEachServersPhrases) {
    struct Case {
        std::uint16_t status;
        std::string mcp;
        std::string task_server;
    };
    const Case cases[] = {
        {200, "OK", "OK"},
        {202, "Accepted", "OK"},
        {400, "Bad Request", "Bad Request"},
        {401, "Unauthorized", "OK"},
        {403, "Forbidden", "Forbidden"},
        {404, "Not Found", "Not Found"},
        {405, "Method Not Allowed", "OK"},
        {500, "Internal Server Error", "OK"},
        {503, "Service Unavailable", "OK"},
        {505, "HTTP Version Not Supported", "HTTP Version Not Supported"},
        {418, "OK", "OK"},
    };
    // The values are passed with "ok" first but expected with "error" first, so the keys are
    // written in sorted order. The text is 28 bytes long, which is the Content-Length each
    // response must carry.
    const std::string body = R"({"error":"not found","ok":1})";
    for (const auto& c : cases) {
        EXPECT_EQ(net::reason_phrase(net::kTaskServerReasonPhrases, c.status), c.task_server) << c.status;
        // Compares the full text, so header order, line ends and the closing "Connection: close"
        // are all fixed; adding a header to the response form means changing this expectation.
        EXPECT_EQ(net::json_response(c.status, base::Json{{"ok", 1}, {"error", "not found"}}, net::kMcpReasonPhrases),
                  "HTTP/1.1 " + std::to_string(c.status) + " " + c.mcp +
                      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body)
            << c.status;
    }
    // An empty body still has its length stated as 0, so the reader need not wait for the
    // connection to end to know there is none.
    EXPECT_EQ(
        net::http_response(202, "Accepted", ""),
        "HTTP/1.1 202 Accepted\r\nContent-Type: application/json\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // The answer kept as head and body is the same bytes, the body untouched.
    for (const std::string& answer_body : {std::string(), body, std::string(100'000, 'y')}) {
        const auto split = net::http_answer(404, "Not Found", answer_body);
        EXPECT_EQ(split.body, answer_body);
        // The size covers head and body together, not the body alone.
        EXPECT_EQ(split.size(), split.head.size() + answer_body.size());
        // Uses EXPECT_TRUE on the comparison so that a mismatch reports the body's length instead
        // of printing 100,000 bytes.
        EXPECT_TRUE(split.head + split.body == net::http_response(404, "Not Found", answer_body)) << answer_body.size();
    }
}

// Walks through the three outcomes of an accept in turn: nobody waiting, a connection taken, and a
// descriptor that cannot be listened on.
TEST(HttpSocketTest, AcceptReportsIdleConnectionAndBrokenListener) {
    auto listener = net::bind_loopback_listener(0);
    ASSERT_TRUE(listener.has_value());
    // Without this the accept below would block, as no client has connected yet.
    ASSERT_FALSE(net::set_nonblocking(listener->get(), true));
    EXPECT_EQ(net::accept_connection(listener->get()).kind, net::AcceptOutcome::Kind::Idle);

    loopback_test::Client client(net::local_port(listener->get()).value());
    pollfd p{listener->get(), POLLIN, 0};
    // Waits up to five seconds for the connection to reach the listener's queue; accepting earlier
    // could report Idle once more.
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    auto accepted = net::accept_connection(listener->get());
    ASSERT_EQ(accepted.kind, net::AcceptOutcome::Kind::Connection);
    // The loop must never wait on one connection's read.
    char byte = 0;
    // The client has sent nothing, so a blocking socket would hang here. An immediate -1 shows
    // that the accepted connection does not wait, although the read itself passes no such flag.
    EXPECT_EQ(::recv(accepted.connection.get(), &byte, 1, 0), -1);
    // Tells "no data yet" apart from a real failure. errno belongs to the recv above, so no other
    // system call should be put between them.
    EXPECT_EQ(errno, EAGAIN);

    // A descriptor that is not a socket cannot recover; the loop must end rather than spin.
    base::UniqueFd not_socket(::dup(STDERR_FILENO));
    // The duplicate gives UniqueFd a descriptor of its own to close, so the process keeps its
    // stderr.
    EXPECT_EQ(net::accept_connection(not_socket.get()).kind, net::AcceptOutcome::Kind::Failed);
}

// The first listener has to stay in scope, since it is what keeps the port taken while the second
// tries to bind it.
TEST(HttpSocketTest, BindingATakenPortReportsAddressInUse) {
    auto first = net::bind_loopback_listener(0);
    ASSERT_TRUE(first.has_value());
    auto second = net::bind_loopback_listener(net::local_port(first->get()).value());
    ASSERT_FALSE(second.has_value());
    // The caller gets the specific reason, not just a failure, and can tell a taken port from
    // other bind errors.
    EXPECT_EQ(second.error(), std::errc::address_in_use);
}

}  // namespace
