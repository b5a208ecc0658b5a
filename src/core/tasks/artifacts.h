#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/store/base_types.h"
#include "base/error.h"

namespace core::actions {

// <data_dir>/artifacts/project-<id>/<display id>.md. Pure path arithmetic; refuses a display
// id that holds a path separator or "..", so no stored value can reach outside that folder.
Result<std::filesystem::path> todo_artifact_path(const std::filesystem::path& data_dir, std::int64_t project_id,
                                                 std::string_view display_id);
// Its two parts: the project's folder, and the file's name in it (refused as above).
std::filesystem::path project_artifact_folder(const std::filesystem::path& data_dir, std::int64_t project_id);
Result<std::string> todo_artifact_file_name(std::string_view display_id);

// The whole file when it can be read and is UTF-8 text; nothing otherwise.
std::optional<std::string> read_artifact_text(const std::filesystem::path& path);

}  // namespace core::actions
