#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

// Where pasted images and other files of a project and its tasks live under the data folder:
// attachments/project-<id>/ holds "project-notes", "background", "artifacts/<display id>" and
// one folder per task named by its display id. Display ids are upper-case, so they never meet
// the lower-case folder names. These only compute paths.
namespace commands {

std::filesystem::path project_attachment_directory(const std::filesystem::path& data_dir, std::int64_t project_id);

// Images of a task's description and of its messages.
std::filesystem::path todo_attachment_directory(const std::filesystem::path& data_dir, std::int64_t project_id,
                                                std::string_view display_id);

// Images of a task's artifact document.
std::filesystem::path todo_artifact_attachment_directory(const std::filesystem::path& data_dir, std::int64_t project_id,
                                                         std::string_view display_id);

}  // namespace commands
