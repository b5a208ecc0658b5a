#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "commands/command_error.h"
#include "commands/models/remote_records.h"

// The remote command client: one command per connection, sent as `POST /command` to the local
// end of the SSH tunnel, answered by the task server's envelope. It keeps no state.
namespace remote {

// Each read and each write of a remote command waits at most this long.
inline constexpr std::chrono::milliseconds kRemoteIoTimeout{30'000};

// What the server answered; other members of its body are ignored.
struct RemoteCommandResponse {
    bool ok = false;
    std::optional<base::Json> data;
    std::optional<std::string> error;
};

// The port of a tunnel's base URL: "http://" (exactly), the host 127.0.0.1 or localhost (any
// case), ":" and a port, with surrounding white space and trailing slashes ignored.
commands::CommandResult<std::uint16_t> base_url_port(std::string_view base_url);

// {"args": ..., "command": ...} as compact JSON, "args" only when present (null is absent).
std::string command_request_body(std::string_view command, const std::optional<base::Json>& args);

// The whole request: POST /command, Host 127.0.0.1:{port}, JSON content, "Connection: close".
std::string command_request_text(std::uint16_t port, std::string_view body);

// Reads the status line, the headers and the body (Content-Length bytes, else to the end of
// the stream) from a connected socket and parses the envelope. A status of 500 or more fails
// with the envelope's error, else with "remote server returned HTTP {status}".
commands::CommandResult<RemoteCommandResponse> read_http_response(int connection);

// Runs the command on the server behind the tunnel: its data (null when it sent none), or the
// failure text.
commands::CommandResult<base::Json> invoke_remote_command(std::string_view base_url, std::string_view command,
                                                          const std::optional<base::Json>& args,
                                                          std::chrono::milliseconds io_timeout = kRemoteIoTimeout);

commands::CommandResult<base::Json> remote_invoke(const commands::models::RemoteInvokeCommand& input);

}  // namespace remote
