#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Where the web view keeps its own data: the pages' local storage (new-task drafts, recent
// servers and the like) and its caches. They live in the app's data and cache folders, so that
// everything the app keeps is found, backed up and removed in one place.
namespace shell {

struct WebDataFolders {
    std::filesystem::path data;
    std::filesystem::path cache;
};

// <app data folder>/webkit and the app's cache folder.
WebDataFolders web_data_folders();

// Moves `from` to `to` when `from` is a folder and nothing is at `to` yet (the parent of `to` is
// created). Answers the failure's text; a failed move leaves `from` as it was.
std::optional<std::string> move_folder_if_absent(const std::filesystem::path& from, const std::filesystem::path& to);

// Earlier builds let the web view keep its data under the program's name in the user's base
// folders. Moved over once, before the web view first opens them; answers the failures' texts.
std::vector<std::string> adopt_earlier_web_data(const WebDataFolders& folders);

}  // namespace shell
