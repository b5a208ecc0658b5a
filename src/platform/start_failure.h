#pragma once

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace platform {

// The one wording of a program that could not be started, whichever way we start it (a piped
// child, a detached opener, a terminal): "cannot run `code`: not found on PATH". `chosen_by`
// tells the user how to pick another program ("set the folder app in Project Settings") and is
// added after "; "; empty when no setting chooses the program. An Io error.
base::AppError cannot_run(std::string_view program, int err, std::string_view chosen_by = {});

// The same for a working folder that is not there: "cannot run `git`: working folder /w does not
// exist" (or "is not a folder", or the system's text for `err`). Told apart from a missing program
// before or while starting, because the system reports both with the same error number. No
// setting is named: the program is not at fault.
base::AppError cannot_enter(std::string_view program, const std::filesystem::path& folder, int err = ENOENT);

// Whether `folder` can be a child's working folder (empty means ours, which always can).
bool usable_working_folder(const std::filesystem::path& folder);

}  // namespace platform
