#include "mcp/store_reads.h"

namespace mcp {
namespace {

McpSettings from_summary(const core::AppSettingsSummary& settings) {
    return McpSettings{settings.mcp_enabled, settings.mcp_port, settings.mcp_token};
}

}  // namespace

base::Result<core::AppSnapshot> read_snapshot(core::AppDb& store, std::optional<std::int64_t> project_id,
                                              std::optional<std::int64_t> todo_id) {
    return store.app_snapshot(project_id, todo_id);
}

base::Result<McpSettings> read_mcp_settings(core::AppDb& store) {
    return from_summary(TRY(store.app_settings()));
}

}  // namespace mcp
