/*
 * Reads the application settings and narrows them to the enabled switch, port and token the MCP
 * server needs.
 */
#include "mcp/store_reads.h"

namespace mcp {
namespace {

McpSettings from_summary(const core::AppSettingsSummary& settings) {
    return McpSettings{settings.mcp_enabled, settings.mcp_port, settings.mcp_token};
}

}  // namespace

base::Result<McpSettings> read_mcp_settings(core::AppDb& store) {
    return from_summary(TRY(store.app_settings()));
}

}  // namespace mcp
