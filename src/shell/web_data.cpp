/*
 * Names the web view's two folders and moves data from the program-named folders into them,
 * collecting failures as texts so that one failed move does not prevent the other.
 */
#include "shell/web_data.h"

#include "platform/data_dir.h"
#include "shell/app_context.h"

namespace shell {

WebDataFolders web_data_folders() {
    return {platform::app_data_dir(kIdentifier) / "webkit", platform::app_cache_dir(kIdentifier)};
}

std::optional<std::string> move_folder_if_absent(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    // symlink_status does not follow links: a link to a folder is not moved, and even a dangling
    // link at `to` counts as something being there.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(from, ec))) return std::nullopt;
    if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) return std::nullopt;
    std::filesystem::create_directories(to.parent_path(), ec);
    // A rename cannot cross file systems; that case comes back as a failure text.
    if (!ec) std::filesystem::rename(from, to, ec);
    if (ec) return "cannot move " + from.string() + " to " + to.string() + ": " + ec.message();
    return std::nullopt;
}

std::vector<std::string> adopt_earlier_web_data(const WebDataFolders& folders) {
    std::vector<std::string> failures;
    const std::string program(kProgramName);
    for (const auto& [from, to] : {std::pair{platform::user_data_home() / program, folders.data},
                                   std::pair{platform::user_cache_home() / program, folders.cache}}) {
        if (auto failure = move_folder_if_absent(from, to)) failures.push_back(std::move(*failure));
    }
    return failures;
}

}  // namespace shell
