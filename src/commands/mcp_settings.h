#pragma once

#include <memory>

#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "core/projects/settings.h"

namespace commands {

// Brings the MCP server in line with saved settings: stops it, keeps it, or (re)starts it,
// possibly on another port that it then stores. Answers the settings in force. The MCP server
// state implements it over the store the handle holds; saving the settings form calls it after
// the save. The handle is shared because a started server thread keeps it.
class McpSettingsApplier {
public:
    virtual ~McpSettingsApplier() = default;
    virtual CommandResult<core::AppSettingsSummary> apply_settings(std::shared_ptr<AppHandle> app,
                                                                   const core::AppSettingsSummary& settings) = 0;
};

}  // namespace commands
