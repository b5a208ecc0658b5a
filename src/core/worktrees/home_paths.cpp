/*
 * Converts between the "~/" form of a path and the full path under $HOME. Neither direction
 * touches the disk: one joins text, the other compares whole components, so /home/dev2 is not
 * taken to lie under /home/dev. Both read $HOME again on each call and fall back to the path as
 * given when there is none.
 */
#include "core/worktrees/home_paths.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "core/store/base_types.h"
#include "base/text.h"

namespace core::actions {
namespace {

// Components as a path comparison sees them: repeated and trailing separators and inner "."
// elements carry no meaning.
std::vector<std::string> components(const std::filesystem::path& path) {
    std::vector<std::string> out;
    // An absolute path yields its root "/" as the first component, so a relative path cannot match
    // an absolute home.
    for (const auto& part : path) {
        const std::string text = part.string();
        if (text.empty() || (text == "." && !out.empty())) continue;
        out.push_back(text);
    }
    return out;
}

}  // namespace

std::optional<std::string> home_folder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || !text::is_valid_utf8(home)) return std::nullopt;
    return std::string(home);
}

std::filesystem::path expand_home_alias(std::string_view path_text) {
    if (path_text.empty()) return {};
    if (path_text.size() >= 2 && path_text.starts_with("~/")) {
        // Both characters of "~/" must go: with the slash kept, the right side would be absolute
        // and operator/ would discard the home folder.
        if (auto home = home_folder()) return std::filesystem::path(*home) / std::string(path_text.substr(2));
    }
    return std::filesystem::path(std::string(path_text));
}

std::string home_aliased_path(const std::filesystem::path& path) {
    const std::string display = text::lossy_utf8(path.string());
    const auto home = home_folder();
    if (!home) return display;
    const auto home_parts = components(*home);
    const auto path_parts = components(path);
    // Keeps the indexing below within path_parts.
    if (path_parts.size() < home_parts.size()) return display;
    for (size_t i = 0; i < home_parts.size(); ++i)
        if (home_parts[i] != path_parts[i]) return display;
    std::string rest;
    // With home /home/dev, the path /home/dev/src/app leaves "src" and "app", shown as
    // "~/src/app".
    for (size_t i = home_parts.size(); i < path_parts.size(); ++i) {
        if (!rest.empty()) rest += '/';
        rest += path_parts[i];
    }
    return text::lossy_utf8("~/" + rest);
}

}  // namespace core::actions
