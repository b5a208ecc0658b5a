#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "commands/app_handle.h"
#include "base/json.h"

namespace mcp {

inline constexpr std::string_view kServerName = "kestrovan";
inline constexpr std::string_view kServerVersion = "0.1.0";
// The newest protocol revision this server speaks; a client asking for one of the others
// it also speaks gets its own back.
inline constexpr std::string_view kProtocolVersion = "2025-06-18";

// A failed request: the text and the id it answers (null when none could be read).
struct RpcFailure {
    std::string message;
    base::Json id;
};

// The whole response object, or nothing for a notification (answered without a body).
using RpcOutcome = std::expected<std::optional<base::Json>, RpcFailure>;

// Parses one JSON-RPC request body and runs its method, tool or private method.
RpcOutcome handle_json_rpc(commands::AppHandle& app, std::string_view body);

// {"error": {"code": -32000, "message"}, "id", "jsonrpc": "2.0"}.
base::Json failure_envelope(RpcFailure failure);

}  // namespace mcp
