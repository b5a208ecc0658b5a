#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/models/record_binding.h"

// Argument records of the project settings commands.
namespace commands::models {

// The store takes this record as read.
struct UpdateProjectSettingsCommand {
    std::int64_t project_id = 0;
    std::string name{};
    std::string client{};
    std::string working_directory{};
    std::string display_id_prefix{};
    std::string actions_directory{};
    std::string project_folder_open_app{};
    std::string main_branch{};
    bool terminal_wsl_enabled = false;
    bool ai_default_include_project_notes = false;
    std::optional<std::string> ai_default_provider{};
    bool inherit_parent = false;

    static const RecordReader<UpdateProjectSettingsCommand>& reader();
    bool operator==(const UpdateProjectSettingsCommand&) const = default;
};

// The store takes this record as read.
struct UpdateProjectPromptSettingsCommand {
    std::int64_t project_id = 0;
    std::string ai_task_description_mode{};
    bool ai_default_include_project_notes = false;

    static const RecordReader<UpdateProjectPromptSettingsCommand>& reader();
    bool operator==(const UpdateProjectPromptSettingsCommand&) const = default;
};
}  // namespace commands::models
