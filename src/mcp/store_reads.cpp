#include "mcp/store_reads.h"

namespace mcp {

core::Result<core::AppSnapshot> read_snapshot(core::AppDb&, std::optional<std::int64_t>, std::optional<std::int64_t>) {
    return core::fail(core::AppError::database("task snapshots are not available in this build yet"));
}

core::Result<McpSettings> read_mcp_settings(core::AppDb&) {
    return core::fail(core::AppError::database("application settings are not available in this build yet"));
}

core::Result<McpSettings> store_mcp_port(core::AppDb&, std::int64_t) {
    return core::fail(core::AppError::database("application settings are not available in this build yet"));
}

}  // namespace mcp
