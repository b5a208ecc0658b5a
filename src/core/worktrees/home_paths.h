#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace core::actions {

// "~/rest" becomes $HOME/rest; everything else (including "~" alone and "~user") is unchanged.
std::filesystem::path expand_home_alias(std::string_view path_text);

// A path under $HOME shown as "~/rest" ("~/" for the home folder itself).
std::string home_aliased_path(const std::filesystem::path& path);
// $HOME as the two above read it: none when unset or not UTF-8.
std::optional<std::string> home_folder();

}  // namespace core::actions
