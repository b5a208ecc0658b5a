/*
 * Pins what the control client puts on the wire and how it turns answers and broken connections
 * into a result or an error text. Each test makes real calls to a fake server on the loopback
 * address and compares the recorded request or the returned value. A call passes through token
 * check, connect, send, read and parse, and its error text names the stage that stopped it. The
 * wording is part of the contract, since other callers print it as it stands.
 */
#include "cli/control_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/fake_app_server.h"

namespace {

using cli_test::closed_port;
using cli_test::FakeAppServer;
using cli_test::ok_answer;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Matcher;
using testing::StartsWith;

// Compares the request byte for byte, header order included, so a change to any part of it shows
// up here.
TEST(ControlClient, SendsOneExactPostToTheLoopbackEndpoint) {
    FakeAppServer server(ok_answer(R"({"id":1,"jsonrpc":"2.0","result":{"ok":true}})"));
    // The keys are given out of order on purpose, so the sorted order in the expected body must
    // come from the client.
    base::Json params = {{"todoId", 12}, {"state", "Ready to Test"}, {"message", "prüfen"}, {"actorName", "Agent CLI"}};
    const auto result = cli::call_method(server.port(), "tok-123", "kestrovan/show_review_notification", params);
    ASSERT_TRUE(result.has_value()) << result.error();
    // The caller gets the result member alone, without the JSON-RPC envelope.
    EXPECT_EQ(*result, base::Json({{"ok", true}}));

    // Keys in byte order at every level, no white space, non-ASCII as UTF-8; the length in bytes.
    const std::string body = R"({"id":1,"jsonrpc":"2.0","method":"kestrovan/show_review_notification","params":)"
                             R"({"actorName":"Agent CLI","message":"prüfen","state":"Ready to Test","todoId":12}})";
    // The fake server's port differs between runs, and the Host header has to carry it. The
    // expected Content-Length is a byte count: "prüfen" has six letters but takes seven bytes in
    // UTF-8.
    const std::string port = std::to_string(server.port());
    const std::string want = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                             "\r\nAuthorization: Bearer tok-123\r\nContent-Type: application/json\r\n"
                             "Content-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    ASSERT_EQ(server.requests().size(), 1U);
    EXPECT_EQ(server.requests()[0], want);
}

// Runs one prepared answer per row through the same call. A row either sets a result or describes
// an error, and the loop checks the matching side.
TEST(ControlClient, AnswersBecomeResultsOrErrorTexts) {
    struct Case {
        std::string_view name;
        std::string response;
        // A JSON null in here is a successful call without a result, which is not the same as an
        // unset value, the mark of a failure.
        std::optional<base::Json> result;  // when the call succeeds
        // A matcher instead of a text, because the JSON parser's own wording in the middle of one
        // message is not fixed. Rows that succeed hold the wildcard, which is not looked at.
        Matcher<const std::string&> error;
    };
    // The status must be 200 as a whole word, so "2000" is refused although it begins the same
    // way. The quoted status line ends at the first line feed, even a bare one, and the quoted
    // body is trimmed. In the Content-Length row the header says 2 while the body has 12 bytes,
    // and 7 is still read. The mere presence of an error member means failure, even when it is
    // null or stands beside a result; without a text message it reads "unknown error".
    const Case kCases[] = {
        {"result", ok_answer(R"({"id":1,"jsonrpc":"2.0","result":{"terminal":{"label":"T"}}})"),
         base::Json{{"terminal", {{"label", "T"}}}}, testing::_},
        {"no result member", ok_answer(R"({"id":1,"jsonrpc":"2.0"})"), base::Json(nullptr), testing::_},
        {"not an object", ok_answer("[1,2]"), base::Json(nullptr), testing::_},
        // The body is everything after the blank line, whatever Content-Length says.
        {"content length ignored", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{\"result\":7}", base::Json(7),
         testing::_},
        {"no blank line", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", std::nullopt,
         Matcher<const std::string&>("malformed response from Kestrovan")},
        {"nothing at all", "", std::nullopt, Matcher<const std::string&>("malformed response from Kestrovan")},
        {"wrong token",
         "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\n\r\n  {\"error\":\"unauthorized\"}\n",
         std::nullopt,
         Matcher<const std::string&>(
             R"(Kestrovan refused the request (HTTP/1.1 401 Unauthorized): {"error":"unauthorized"})")},
        {"bare line feeds in the head", "HTTP/1.1 503 Service Unavailable\nX-A: b\r\n\r\n{\"error\":\"off\"}",
         std::nullopt,
         Matcher<const std::string&>(
             R"(Kestrovan refused the request (HTTP/1.1 503 Service Unavailable): {"error":"off"})")},
        {"empty head", "\r\n\r\n{}", std::nullopt, Matcher<const std::string&>("Kestrovan refused the request (): {}")},
        {"200 not as the status", "HTTP/1.1 2000 OK\r\n\r\n{}", std::nullopt,
         Matcher<const std::string&>("Kestrovan refused the request (HTTP/1.1 2000 OK): {}")},
        {"body not JSON", "HTTP/1.1 200 OK\r\n\r\nnot json", std::nullopt,
         testing::AllOf(StartsWith("could not parse Kestrovan response ("), HasSubstr("parse error"),
                        EndsWith("): not json"))},
        {"JSON-RPC failure",
         ok_answer(R"({"error":{"code":-32000,"message":"task K-9 not found"},"id":1,"jsonrpc":"2.0"})"), std::nullopt,
         Matcher<const std::string&>("task K-9 not found")},
        {"error without a text message", ok_answer(R"({"error":{"code":-32000,"message":5},"result":1})"), std::nullopt,
         Matcher<const std::string&>("unknown error")},
        {"error that is a text", ok_answer(R"({"error":"boom"})"), std::nullopt,
         Matcher<const std::string&>("unknown error")},
        {"error null", ok_answer(R"({"error":null,"result":1})"), std::nullopt,
         Matcher<const std::string&>("unknown error")},
        {"invalid UTF-8", "HTTP/1.1 200 OK\r\n\r\n{\"result\":\"\xff\"}", std::nullopt,
         Matcher<const std::string&>("cannot read response: stream did not contain valid UTF-8")},
    };
    for (const auto& c : kCases) {
        FakeAppServer server(c.response);
        const auto got = cli::call_method(server.port(), "tok", "kestrovan/x", base::Json::object());
        if (c.result) {
            ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
            EXPECT_EQ(*got, *c.result) << c.name;
        } else {
            ASSERT_FALSE(got.has_value()) << c.name;
            EXPECT_THAT(got.error(), c.error) << c.name;
        }
    }
}

// Breaks the connection at three stages, connect, read and send, and expects a different opening
// for each error.
TEST(ControlClient, TransportFailuresNameTheirCause) {
    const std::uint16_t port = closed_port();
    const auto refused = cli::call_method(port, "tok", "kestrovan/x", base::Json::object());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "cannot reach Plovendale on 127.0.0.1:" + std::to_string(port) +
                                   " (is the app running?): Connection refused");

    FakeAppServer silent("", FakeAppServer::Mode::Silent);
    const auto timed_out =
        cli::call_method(silent.port(), "tok", "kestrovan/x", base::Json::object(), std::chrono::milliseconds(200));
    ASSERT_FALSE(timed_out.has_value());
    EXPECT_EQ(timed_out.error(), "cannot read response: Connection timed out");

    // Writing to a peer that has gone must fail the call, not raise SIGPIPE and end the process.
    FakeAppServer gone("", FakeAppServer::Mode::HangUp);
    // The text of 8 << 20 bytes, 8 MiB, is meant to be more than the socket buffers take at once,
    // so that sending is still under way when the peer closes.
    const auto broken = cli::call_method(gone.port(), "tok", "kestrovan/x",
                                         base::Json{{"additionalPrompt", std::string(8 << 20, 'x')}});
    ASSERT_FALSE(broken.has_value());
    // Only the beginning is compared, because the system may report the loss as a broken pipe or
    // as a reset connection.
    EXPECT_THAT(broken.error(), StartsWith("cannot send request: "));
}

// A line break inside the token would end the Authorization header and let the rest pass as a
// header of its own. The check has to come before connecting, so the server must not see these
// calls.
TEST(ControlClient, RefusesATokenWithControlCharactersBeforeConnecting) {
    FakeAppServer server(ok_answer(R"({"result":{"ok":true}})"));
    // Covers line breaks, tab, NUL, escape and DEL (0x7f), at the start, in the middle and at the
    // end. The token with the NUL needs its length of 5 spelled out, because a plain literal would
    // stop after "tok".
    const std::string kTokens[] = {
        "tok\r\nX-Injected: 1", "tok\n", "\rtok", "t\tok", std::string("tok\0x", 5), "tok\x7f", "\x1b[0m",
    };
    for (const auto& token : kTokens) {
        const auto got = cli::call_method(server.port(), token, "kestrovan/x", base::Json::object());
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), "control token must not contain control characters");
    }
    // A clean token still goes through, and it is the only request the server ever saw.
    const auto clean = cli::call_method(server.port(), " tok with spaces ", "kestrovan/x", base::Json::object());
    ASSERT_TRUE(clean.has_value()) << clean.error();
    ASSERT_EQ(server.requests().size(), 1U);
    // Two blanks follow Bearer: one belongs to the header and one is the first character of the
    // token, which is not trimmed.
    EXPECT_THAT(server.requests()[0], HasSubstr("\r\nAuthorization: Bearer  tok with spaces \r\n"));
}

}  // namespace
