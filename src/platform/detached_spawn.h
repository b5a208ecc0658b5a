#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace platform {

// Starts a program that outlives the call and is never waited for (an opener, an editor), in
// `working_dir` when one is given: argv[0] is looked up on PATH when it holds no "/". A program
// that cannot be started fails with `cannot_run`, naming `chosen_by` (the setting that chose it,
// if one did); a working folder that cannot be entered with `cannot_enter`. The child is
// re-parented away at once, so it leaves no zombie and needs no reaper.
base::Unit spawn_detached(const std::vector<std::string>& argv, std::string_view chosen_by = {},
                          const std::filesystem::path& working_dir = {});

}  // namespace platform
