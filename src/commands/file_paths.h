#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/models/workspace_records.h"
#include "commands/process_command.h"

namespace commands {

// Means "no particular application": the system default opens the folder.
inline constexpr std::string_view kInAppBrowserApp = "inAppBrowser";

// A folder handed to the system opener, with the application to use when one is named.
struct OpenerFolderCommand {
    std::string folder;
    std::optional<std::string> app;

    bool operator==(const OpenerFolderCommand&) const = default;
};

using FolderOpenCommand = std::variant<OpenerFolderCommand, ProcessCommandSpec>;

// Without a remote host the opener form; with one (even blank) the editor started directly
// with its remote-over-SSH arguments.
CommandResult<FolderOpenCommand> build_folder_open_command(std::string_view app_name, std::string_view folder,
                                                           std::optional<std::string_view> remote_host,
                                                           std::optional<std::string_view> remote_path);

CommandResult<ProcessCommandSpec> build_folder_open_process_command(std::string_view app_name, std::string_view folder,
                                                                    std::optional<std::string_view> remote_host,
                                                                    std::optional<std::string_view> remote_path);

// Opens the folder with the named application, locally through the opener or, for a remote
// host, by starting the editor without waiting for it.
CommandResult<void> open_folder_with_app(AppHandle& app, std::string_view app_name, const std::filesystem::path& folder,
                                         std::optional<std::string_view> remote_host,
                                         std::optional<std::string_view> remote_path);

// The project's folder-open application trimmed; nothing when blank.
std::optional<std::string> configured_project_folder_open_app(std::string_view text);

}  // namespace commands

namespace commands::file_paths {

// An absolute or "~/" path, trimmed, free of control characters, "~/" expanded.
CommandResult<std::filesystem::path> resolve_openable_file_path(models::OpenFilePathCommand input);

// Opens an existing file or folder with the system's default application for it. Programs and
// launchers are refused: opening must never run code.
CommandResult<void> open_file_path(AppHandle& app, const models::OpenFilePathCommand& input);

}  // namespace commands::file_paths
