#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pty {

// The PATH children get: the given entries (blank ones dropped), then the usual system and
// per-user tool folders that are missing, so CLIs installed there are found even when the
// desktop session started us with a bare PATH.
std::string usable_cli_path(std::optional<std::string_view> path);

}  // namespace pty
