/*
 * Computes per-user data and cache paths: an absolute XDG variable wins, otherwise a default
 * folder under the home directory is used, and the bundle id is appended last. Nothing here checks
 * that a path exists.
 */
#include "platform/data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform {
namespace {

std::filesystem::path home_dir() {
    // An empty HOME counts as unset, so the password database is asked next.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return "/";
}

std::filesystem::path xdg_home(const char* variable, const std::filesystem::path& fallback) {
    const char* value = std::getenv(variable);
    // XDG_CACHE_HOME=cache fails this test and gives ~/.cache.
    if (value != nullptr && *value == '/') return value;
    return home_dir() / fallback;
}

}  // namespace

std::filesystem::path user_data_home() {
    return xdg_home("XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

std::filesystem::path user_cache_home() {
    return xdg_home("XDG_CACHE_HOME", ".cache");
}

std::filesystem::path app_data_dir(std::string_view bundle_id) {
    return user_data_home() / std::string(bundle_id);
}

std::filesystem::path app_cache_dir(std::string_view bundle_id) {
    return user_cache_home() / std::string(bundle_id);
}

}  // namespace platform
