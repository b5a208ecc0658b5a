#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

inline constexpr std::string_view kDesktopBundleId = "com.drelmonte.kestrovantasks";
inline constexpr std::string_view kServerBundleId = "com.drelmonte.kestrovantasks.dev";

// The per-user application data folder: $XDG_DATA_HOME/<bundle id>, where XDG_DATA_HOME
// defaults to ~/.local/share (a relative XDG_DATA_HOME is ignored, as the XDG rules say).
// Not created here; callers create it when they need it.
std::filesystem::path app_data_dir(std::string_view bundle_id);

}  // namespace platform
