/*
 * Lets a test run the MCP server inside its own process and talk to it over a loopback socket. A
 * Host opens a store in a temporary folder and wraps it in a fake shell handle; start stores a
 * port, reads the settings back and applies them to the server. Requests are written as raw HTTP
 * text with the stored token, and the answer is split into status, head and body. The server
 * thread shares the shell handle, so the handle's use count tells when the thread has ended.
 */
#pragma once

// The real MCP server on a store in a temporary folder, with the recording shell fake, and a
// raw client that sends exactly what a peer would.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/app_handle_fake.h"
#include "core/db.h"
#include "base/json.h"
#include "net/http_socket.h"
#include "mcp/server.h"
#include "server/loopback_client.h"
#include "support/temp_dir.h"

namespace mcp_test {

// The status stays 0 when the answer is cut short or isn't HTTP, so comparing it with a real code
// fails clearly.
struct Response {
    int status = 0;
    std::string head;
    std::string body;

    base::Json json() const {
        auto value = base::parse_json(body);
        EXPECT_TRUE(value.has_value()) << body;
        return value.value_or(base::Json());
    }
};

inline Response parse_response(const std::string& raw) {
    Response response;
    // The first blank line ends the head. Without one the answer is incomplete, and an empty
    // Response is returned.
    const std::size_t blank = raw.find("\r\n\r\n");
    if (blank == std::string::npos) return response;
    response.head = raw.substr(0, blank);
    response.body = raw.substr(blank + 4);
    // "HTTP/1.1 200 OK"
    if (response.head.size() > 12) response.status = std::stoi(response.head.substr(9, 3));
    return response;
}

// A port nobody listens on right now.
inline std::uint16_t free_port() {
    // Port 0 lets the system choose, and the number it chose is read back from the socket.
    auto listener = net::bind_loopback_listener(0);
    EXPECT_TRUE(listener.has_value());
    return net::local_port(listener->get()).value_or(0);
}

// Sends raw bytes to 127.0.0.1:port and reads the answer to its end.
inline Response round_trip(std::uint16_t port, const std::string& bytes) {
    loopback_test::Client client(port);
    EXPECT_TRUE(client.connected()) << "port " << port;
    EXPECT_TRUE(client.send(bytes));
    return parse_response(client.read_all());
}

// Header lines are given without line endings, which are added here. Content-Length counts the
// bytes of the body, not its characters.
inline std::string http_request(std::string_view method, std::string_view path,
                                const std::vector<std::string>& header_lines, std::string_view body) {
    std::string out = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& line : header_lines) out += line + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out += body;
    return out;
}

class Host {
public:
    Host() {
        // If the store can't be opened, the failure is recorded and both store_ and app_ stay
        // empty, so store() and app() must not be used after that.
        auto db = core::AppDb::open_path(dir_ / "kestrovan.sqlite3");
        if (!db) {
            ADD_FAILURE() << db.error().message();
            return;
        }
        store_.emplace(std::move(*db));
        app_ = std::make_shared<commands::FakeAppHandle>(dir_.path(), &*store_);
    }

    // The order matters: the thread gives up its share of the handle only once the server has been
    // told to stop.
    ~Host() {
        state_.stop();
        wait_until_thread_ends();
    }

    // The shell handle keeps a pointer to the store inside this object, so a copy would share a
    // handle tied to the original.
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Enables MCP on a free port and starts the server from the stored settings.
    void start() {
        // The port has to be stored first, because apply takes the settings from the store. A
        // failed assertion leaves only this function, and the calling test goes on.
        ASSERT_TRUE(store().set_mcp_port(free_port()).has_value());
        auto applied = apply();
        ASSERT_TRUE(applied.has_value()) << applied.error();
        ASSERT_TRUE(state_.running_port().has_value());
    }

    std::expected<core::AppSettingsSummary, std::string> apply() {
        auto settings = store().app_settings();
        if (!settings) return std::unexpected(settings.error().message());
        return state_.apply_settings(app_, *settings);
    }

    // The thread holds its own share of the shell handle until it ends.
    void wait_until_thread_ends() {
        // A count of 1 is the Host's own share. Anything a test started that holds the handle must
        // also be gone within these three seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (app_ && app_.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (app_) {
            EXPECT_EQ(app_.use_count(), 1) << "the server thread did not end";
        }
    }

    std::uint16_t port() const { return state_.running_port().value_or(0); }
    std::string token() { return store().app_settings().value().mcp_token; }

    // The token is read from the store for each request and its header is added after the caller's
    // own.
    Response post(std::string_view body, std::vector<std::string> headers = {}) {
        headers.push_back("Authorization: Bearer " + token());
        return round_trip(port(), http_request("POST", "/mcp", headers, body));
    }

    // One JSON-RPC call; the whole response object.
    base::Json rpc(const base::Json& request) {
        // A tool or method that fails also answers with status 200; the failure is in the error
        // member of the returned object.
        const Response response = post(base::dump_compact(request));
        EXPECT_EQ(response.status, 200) << response.body;
        return response.json();
    }

    core::AppDb& store() { return *store_; }
    commands::FakeAppHandle& app() { return *app_; }
    const std::shared_ptr<commands::FakeAppHandle>& app_ptr() const { return app_; }
    mcp::McpServerState& state() { return state_; }
    const std::filesystem::path& dir() const { return dir_.path(); }

    // A project and a task in it, through the store's own operations.
    std::int64_t add_project(const std::string& name, const std::string& prefix) {
        // The project lives in the temporary folder itself, so its scripts belong in the actions
        // folder right below it.
        auto project = store().create_project(core::NewProject{
            .name = name,
            .working_directory = dir_.path().string(),
            .display_id_prefix = prefix,
            .actions_directory = "actions",
            .parent_project_id = std::nullopt,
            .inherit_parent = false,
        });
        // The message after << is evaluated only when the check fails, so error() isn't touched on
        // success.
        EXPECT_TRUE(project.has_value()) << project.error().message();
        return project ? project->id : 0;
    }
    core::Todo add_todo(std::int64_t project_id, const std::string& title) {
        auto todo = store().create_todo_with_position(project_id, title, "", std::nullopt, std::nullopt);
        EXPECT_TRUE(todo.has_value()) << todo.error().message();
        return todo.value_or(core::Todo{});
    }

private:
    // Members are destroyed from last to first: the server goes before the handle, the handle
    // before the store it points to, and the folder with the database file last.
    test_support::TempDir dir_;
    std::optional<core::AppDb> store_;
    std::shared_ptr<commands::FakeAppHandle> app_;
    mcp::McpServerState state_;
};

}  // namespace mcp_test
