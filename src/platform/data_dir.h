#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

inline constexpr std::string_view kDesktopBundleId = "com.drelmonte.kestrovantasks";
inline constexpr std::string_view kServerBundleId = "com.drelmonte.kestrovantasks.dev";

// The per-user base folders of the XDG rules: $XDG_DATA_HOME (default ~/.local/share) and
// $XDG_CACHE_HOME (default ~/.cache). A relative value is ignored, as the rules say.
std::filesystem::path user_data_home();
std::filesystem::path user_cache_home();

// The per-user application data folder: <user data home>/<bundle id>.
// Not created here; callers create it when they need it.
std::filesystem::path app_data_dir(std::string_view bundle_id);

// The per-user application cache folder: <user cache home>/<bundle id>. Not created here.
std::filesystem::path app_cache_dir(std::string_view bundle_id);

}  // namespace platform
