#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/read/snapshot_answer.h"
#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/models/project_records.h"
#include "core/read/read_records.h"

namespace core {
class AppDb;
}

// A picture behind a project's task headers. The chosen file is copied into the data folder, so
// later changes to it do not matter; earlier copies are never deleted.
namespace commands::project_backgrounds {

inline constexpr std::string_view kChooseBackgroundTitle = "Choose Task Header Background";

// Blocks the calling worker while the picker is open. Cancelling changes nothing.
CommandResult<core::SnapshotAnswer> choose_project_background_image(AppHandle& app, core::AppDb& db,
                                                                 const models::ProjectBackgroundImageCommand& input);

CommandResult<core::SnapshotAnswer> clear_project_background_image(AppHandle& app, core::AppDb& db,
                                                                const models::ProjectBackgroundImageCommand& input);

// Checks the file (an image of 1 byte to 20 MiB), copies it under a fresh name and stores the
// copy's path on the project.
CommandResult<core::SnapshotAnswer> set_project_background_image_from_path_in_db(core::AppDb& db,
                                                                              const std::filesystem::path& data_dir,
                                                                              std::int64_t project_id,
                                                                              const std::filesystem::path& path);

}  // namespace commands::project_backgrounds
