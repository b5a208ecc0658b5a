/*
 * Checks the client that sends a command to a server on the local machine and turns the HTTP
 * answer into data or an error text. The first tests cover the parts alone: reading the port from
 * the base URL and composing the request. The others call invoke_remote_command against a small
 * server with a prepared answer, so the whole path from URL to result runs over a real connection.
 * Errors are compared by their text, which makes the wording part of what is tested.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "base/json.h"
#include "remote/command_client.h"
#include "remote/remote_support.h"

namespace {

using base::Json;
using remote_test::CannedServer;

TEST(RemoteBaseUrl, AcceptsTheTunnelsLoopbackUrlsOnly) {
    struct Case {
        std::string url;
        std::optional<std::uint16_t> port;  // nullopt: refused with `error`
        std::string error;
    };
    // Outer blanks and trailing slashes are dropped, the host is compared in any case, but the
    // scheme must be lower case. The port may have one plus sign and must fit 16 bits, so 65535
    // passes and 99999 does not. A path such as /command stays in the port text and makes it
    // invalid.
    const Case cases[] = {
        {"http://127.0.0.1:8790", 8790, ""},
        {"http://127.0.0.1:8790///", 8790, ""},
        {"  http://LOCALHOST:8790/ ", 8790, ""},
        {"http://localhost:+80", 80, ""},
        {"http://127.0.0.1:0", 0, ""},
        {"http://127.0.0.1:65535", 65535, ""},
        {"https://127.0.0.1:8790", std::nullopt, "remote base URL must start with http://"},
        {"HTTP://127.0.0.1:8790", std::nullopt, "remote base URL must start with http://"},
        {"127.0.0.1:8790", std::nullopt, "remote base URL must start with http://"},
        {"http://127.0.0.1", std::nullopt, "remote base URL must include a port"},
        {"http://10.0.0.2:8790", std::nullopt, "remote base URL must be loopback"},
        {"http://127.0.0.2:8790", std::nullopt, "remote base URL must be loopback"},
        {"http://example.com:8790", std::nullopt, "remote base URL must be loopback"},
        {"http://user@127.0.0.1:8790", std::nullopt, "remote base URL must be loopback"},
        {"http://[::1]:8790", std::nullopt, "remote base URL must be loopback"},
        {"http://127.0.0.1:8790/command", std::nullopt, "remote base URL port is invalid"},
        {"http://127.0.0.1:99999", std::nullopt, "remote base URL port is invalid"},
        {"http://127.0.0.1:", std::nullopt, "remote base URL port is invalid"},
        {"http://127.0.0.1:++1", std::nullopt, "remote base URL port is invalid"},
        {"http://127.0.0.1:-1", std::nullopt, "remote base URL port is invalid"},
    };
    for (const auto& c : cases) {
        const auto port = remote::base_url_port(c.url);
        if (c.port) {
            // This must be a fatal check, because the next line reads the port from the result.
            ASSERT_TRUE(port.has_value()) << c.url << ": " << port.error();
            EXPECT_EQ(*port, *c.port) << c.url;
        } else {
            ASSERT_FALSE(port.has_value()) << c.url;
            EXPECT_EQ(port.error(), c.error) << c.url;
        }
    }
}

TEST(RemoteRequest, BodyAndRequestText) {
    EXPECT_EQ(remote::command_request_body("stop_timer", std::nullopt), R"({"command":"stop_timer"})");
    // A JSON null counts as no arguments, so both calls give a body without an args member.
    EXPECT_EQ(remote::command_request_body("stop_timer", Json(nullptr)), R"({"command":"stop_timer"})");
    EXPECT_EQ(remote::command_request_body("app_snapshot", Json{{"todoId", 3}, {"projectId", 1}}),
              R"({"args":{"projectId":1,"todoId":3},"command":"app_snapshot"})");
    EXPECT_EQ(remote::command_request_text(8790, "{}"),
              "POST /command HTTP/1.1\r\nHost: 127.0.0.1:8790\r\nContent-Type: application/json\r\n"
              "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
}

TEST(RemoteInvoke, SendsOneRequestToTheLocalPortWhateverTheHostName) {
    // The 27 bytes are the 26 of the JSON text and its newline, so the client has to accept white
    // space after the value.
    CannedServer server("HTTP/1.1 200 OK\r\nContent-Length: 27\r\n\r\n{\"data\":{\"n\":1},\"ok\":true}\n");
    const auto url = "  http://LocalHost:" + std::to_string(server.port()) + "// ";
    const auto data = remote::invoke_remote_command(url, "app_settings", std::nullopt);
    ASSERT_TRUE(data.has_value()) << data.error();
    EXPECT_EQ(*data, (Json{{"n", 1}}));
    const auto body = std::string(R"({"command":"app_settings"})");
    EXPECT_EQ(server.last_request(), remote::command_request_text(server.port(), body));
}

// A fake server per answer: what the client makes of it.
TEST(RemoteInvoke, AnswerRules) {
    struct Case {
        std::string name;
        std::string answer;
        std::optional<Json> data;  // nullopt: fails with `error`
        std::string error;
    };
    // Takes the length from the body so the two agree. Cases about a wrong, repeated or absent
    // length write out their whole answer instead.
    auto with_length = [](std::string head, const std::string& body) {
        return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // A status of 500 or more fails even when the envelope says ok, with the error text if there
    // is one. Below that only ok decides, so the status 0 of a malformed line does no harm. The
    // last Content-Length counts: "+23" covers {"data":true,"ok":true} exactly and leaves
    // "trailing" out, while "many" cancels the 5 before it and the body is read to the end. A
    // declared length beyond the bound is refused by its number, since only two bytes follow.
    const Case cases[] = {
        {"ok with data", with_length("HTTP/1.1 200 OK\r\n", R"({"data":[1,2],"ok":true})"), Json{1, 2}, ""},
        {"ok without data is null", with_length("HTTP/1.1 200 OK\r\n", R"({"ok":true})"), Json(nullptr), ""},
        {"members beside the envelope are ignored",
         with_length("HTTP/1.1 200 OK\r\n", R"({"data":"x","extra":1,"ok":true})"), Json("x"), ""},
        {"refused with the server's error",
         with_length("HTTP/1.1 404 Not Found\r\n", R"({"error":"not found","ok":false})"), std::nullopt, "not found"},
        {"refused without an error", with_length("HTTP/1.1 200 OK\r\n", R"({"ok":false})"), std::nullopt,
         "remote command failed"},
        {"an empty error stays empty", with_length("HTTP/1.1 400 Bad Request\r\n", R"({"error":"","ok":false})"),
         std::nullopt, ""},
        {"server error with an error text", with_length("HTTP/1.1 500 Oops\r\n", R"({"error":"disk full","ok":true})"),
         std::nullopt, "disk full"},
        {"server error without one", with_length("HTTP/1.1 503 Busy\r\n", R"({"ok":true})"), std::nullopt,
         "remote server returned HTTP 503"},
        {"server error that is no envelope", with_length("HTTP/1.1 502 Bad Gateway\r\n", "<html>bad gateway</html>"),
         std::nullopt, "invalid remote response: "},
        {"envelope without ok", with_length("HTTP/1.1 200 OK\r\n", R"({"data":1})"), std::nullopt,
         "invalid remote response: missing field `ok`"},
        {"no Content-Length reads to the end", "HTTP/1.1 200 OK\r\n\r\n{\"data\":7,\"ok\":true}", Json(7), ""},
        {"header names in any case, the last length decides",
         "HTTP/1.1 200 OK\r\nCONTENT-LENGTH: 2\r\ncontent-length:  +23 \r\n\r\n{\"data\":true,\"ok\":true}trailing",
         Json(true), ""},
        {"a length that does not read means none",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: many\r\n\r\n{\"ok\":true}", Json(nullptr), ""},
        {"a bare line feed does not end the head", "HTTP/1.1 200 OK\r\n\nContent-Length: 11\r\n\r\n{\"ok\":true}",
         Json(nullptr), ""},
        {"a malformed status reads as 0", with_length("HTTP/1.1 abc\r\n", R"({"data":1,"ok":true})"), Json(1), ""},
        {"no status at all", with_length("\r\n", R"({"data":2,"ok":true})"), Json(2), ""},
        {"body shorter than declared", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"ok\":true}", std::nullopt,
         "failed to fill whole buffer"},
        {"body that is not UTF-8", with_length("HTTP/1.1 200 OK\r\n", "{\"data\":\"\xff\",\"ok\":true}"), std::nullopt,
         "stream did not contain valid UTF-8"},
        {"declared body beyond the bound", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n{}", std::nullopt,
         "remote response is too large"},
    };
    for (const auto& c : cases) {
        // A new server for each case gives each answer its own port and connection.
        CannedServer server(c.answer);
        const auto data = remote::invoke_remote_command("http://127.0.0.1:" + std::to_string(server.port()),
                                                        "app_settings", std::nullopt);
        if (c.data) {
            ASSERT_TRUE(data.has_value()) << c.name << ": " << data.error();
            EXPECT_EQ(*data, *c.data) << c.name;
        } else {
            ASSERT_FALSE(data.has_value()) << c.name;
            // Only the start is compared, because the text after "invalid remote response: " is
            // the detail of the parse error.
            EXPECT_TRUE(data.error().starts_with(c.error)) << c.name << ": " << data.error();
            // Each text starts with an empty string, so the case that expects an empty error needs
            // this exact comparison.
            if (c.error.empty()) {
                EXPECT_EQ(data.error(), "") << c.name;
            }
        }
    }
}

TEST(RemoteInvoke, NothingListeningIsTheConnectionText) {
    std::uint16_t port = 0;
    {
        // The block destroys the server after its port is noted, which leaves a valid port number
        // with nobody listening on it.
        CannedServer gone("");
        port = gone.port();
    }
    const auto data =
        remote::invoke_remote_command("http://127.0.0.1:" + std::to_string(port), "app_snapshot", std::nullopt);
    ASSERT_FALSE(data.has_value());
    EXPECT_EQ(data.error(), "cannot connect to remote Plovendale server: Connection refused");
}

TEST(RemoteInvoke, ASilentServerEndsInTheReadTimeout) {
    CannedServer silent("", false);
    // A steady clock is used because it does not jump when the system time is set. The later check
    // shows that the client waited the full 300 ms and did not fail early for another reason.
    const auto started = std::chrono::steady_clock::now();
    const auto data = remote::invoke_remote_command("http://127.0.0.1:" + std::to_string(silent.port()), "app_snapshot",
                                                    std::nullopt, std::chrono::milliseconds(300));
    ASSERT_FALSE(data.has_value());
    EXPECT_EQ(data.error(), "Connection timed out");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    // The request was sent whole before the wait.
    for (int i = 0; i < 1000 && silent.last_request().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The server notes the request in its own time, so the loop above allows it up to 1000 times
    // 10 ms before this comparison.
    EXPECT_EQ(silent.last_request(), remote::command_request_text(silent.port(), R"({"command":"app_snapshot"})"));
}

}  // namespace
