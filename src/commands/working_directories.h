#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/models/workspace_records.h"
#include "base/json.h"

// The project form's working folder: picking it, telling whether it exists, creating it.
// Nothing here touches the store; the folder is saved with the project.
namespace commands::working_directories {

inline constexpr std::string_view kChooseWorkingDirectoryTitle = "Choose Project Working Directory";

// {path, exists} for a folder, `path` after "~/" expansion and nothing else.
struct WorkingDirectoryStatus {
    std::string path;
    bool exists = false;

    base::OrderedJson to_json() const;
    bool operator==(const WorkingDirectoryStatus&) const = default;
};

// Where the picker opens for the typed text: the folder itself, else its existing parent.
std::optional<std::filesystem::path> dialog_starting_directory(std::string_view current_path);

// Blocks the calling worker until the user picks a folder (its path) or cancels (nothing).
CommandResult<std::optional<std::string>> choose_working_directory(AppHandle& app,
                                                                   const models::ChooseWorkingDirectoryCommand& input);

CommandResult<WorkingDirectoryStatus> working_directory_status(const models::WorkingDirectoryCommand& input);
CommandResult<WorkingDirectoryStatus> create_working_directory(const models::WorkingDirectoryCommand& input);

}  // namespace commands::working_directories
