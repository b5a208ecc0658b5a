#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/db.h"
#include "base/error.h"
#include "core/read/read_records.h"

// The store reads every MCP request and tool goes through.
namespace mcp {

// What the server reads of the settings row on every `POST /mcp`, and what starting it needs.
struct McpSettings {
    bool enabled = false;
    std::int64_t port = 8787;
    std::string token;

    bool operator==(const McpSettings&) const = default;
};

base::Result<McpSettings> read_mcp_settings(core::AppDb& store);

}  // namespace mcp
