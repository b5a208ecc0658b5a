#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace platform {

// Starts a program that outlives the call and is never waited for (an opener, an editor), in
// `working_dir` when one is given: argv[0] is looked up on PATH when it holds no "/". Fails with
// the system's text when the program cannot be started (or the folder entered). The child is
// re-parented away at once, so it leaves no zombie and needs no reaper.
base::Unit spawn_detached(const std::vector<std::string>& argv, const std::filesystem::path& working_dir = {});

}  // namespace platform
