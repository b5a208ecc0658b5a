/*
 * Opens folders and files for the user in two separate ways. A folder becomes either a request to
 * the system opener or, when a remote host is given, an editor command line that is started
 * detached. A file path is checked as text, then on disk, and only then handed to the opener, so
 * the checks must stay ahead of the open call. Both ways trim their input and expand the home
 * alias for local paths.
 */
#include "commands/file_paths.h"

#include <sys/stat.h>

#include <vector>

#include "base/text.h"
#include "core/worktrees/home_paths.h"
#include "platform/detached_spawn.h"

namespace commands {

namespace {

// Starts the program with our environment and leaves it running.
CommandResult<void> start_detached(const ProcessCommandSpec& launch) {
    // The program goes first in the word list, followed by its arguments. The joined text in
    // launch.command plays no part in starting it.
    std::vector<std::string> words;
    words.push_back(launch.program);
    words.insert(words.end(), launch.args.begin(), launch.args.end());
    auto started = platform::spawn_detached(words, kFolderAppSetting, launch.cwd);
    if (!started) return std::unexpected(started.error().message());
    return {};
}

// A path that starts with "-" would reach the editor as an option.
std::string as_path_argument(std::string path) {
    // For example "-notes" becomes "./-notes", which names the same entry but no longer begins
    // with a dash. Other paths pass through unchanged.
    if (path.starts_with("-")) return "./" + path;
    return path;
}

}  // namespace

CommandResult<FolderOpenCommand> build_folder_open_command(std::string_view app_name, std::string_view folder,
                                                           std::optional<std::string_view> remote_host,
                                                           std::optional<std::string_view> remote_path) {
    const auto trimmed_folder = base::text::trim(folder);
    if (trimmed_folder.empty()) return std::unexpected(std::string("folder path is required"));
    // The presence of a host decides, not its content: a blank host still takes this branch and is
    // judged by the process builder, instead of quietly opening a local folder.
    if (remote_host) {
        auto launch = TRY(build_folder_open_process_command(app_name, trimmed_folder, remote_host, remote_path));
        return FolderOpenCommand(std::move(launch));
    }
    const auto trimmed_app = base::text::trim(app_name);
    return FolderOpenCommand(OpenerFolderCommand{
        std::string(trimmed_folder), trimmed_app.empty() ? std::nullopt : std::optional<std::string>(trimmed_app)});
}

CommandResult<ProcessCommandSpec> build_folder_open_process_command(std::string_view app_name, std::string_view folder,
                                                                    std::optional<std::string_view> remote_host,
                                                                    std::optional<std::string_view> remote_path) {
    auto program = TRY(required_command_text("folder open app", app_name));
    auto trimmed_folder = TRY(required_command_text("folder path", folder));
    ProcessCommandSpec launch;
    launch.program = program;
    if (remote_host) {
        auto host = TRY(required_command_text("remote host", *remote_host));
        // Without a remote path the local folder text is used on the host too. Host "box" and
        // folder "/srv/app" give the arguments "--remote", "ssh-remote+box", "/srv/app".
        auto path =
            required_command_text("remote path", remote_path ? *remote_path : std::string_view(trimmed_folder));
        if (!path) return std::unexpected(path.error());
        launch.args = {"--remote", "ssh-remote+" + host, as_path_argument(*path)};
    } else {
        launch.args = {as_path_argument(trimmed_folder)};
    }
    launch.cwd = trimmed_folder;
    launch.command = shell_join(launch.program, launch.args);
    return launch;
}

CommandResult<void> open_folder_with_app(AppHandle& app, std::string_view app_name, const std::filesystem::path& folder,
                                         std::optional<std::string_view> remote_host,
                                         std::optional<std::string_view> remote_path) {
    // A named application receives the folder as an argument; an absolute path can never be
    // taken for one of its options.
    std::filesystem::path local = folder;
    // A remote request keeps the folder as given. A blank folder is also left alone, because
    // making it absolute could turn it into a real directory and hide the "folder path is
    // required" error.
    if (!remote_host && !base::text::trim(folder.string()).empty()) {
        std::error_code ec;
        auto absolute =
            std::filesystem::absolute(core::actions::expand_home_alias(base::text::trim(folder.string())), ec);
        // If no absolute path can be formed, the text as given is used.
        if (!ec) local = absolute;
    }
    auto built = TRY(build_folder_open_command(app_name, local.string(), remote_host, remote_path));
    if (auto* opener = std::get_if<OpenerFolderCommand>(&built)) {
        std::optional<std::string_view> with_app;
        // The in-app browser value is a marker and not a program, so it is dropped here and the
        // system default opens the folder.
        if (opener->app && *opener->app != kInAppBrowserApp) with_app = *opener->app;
        TRY(app.open_path(opener->folder, with_app));
        return {};
    }
    return start_detached(std::get<ProcessCommandSpec>(built));
}

std::optional<std::string> configured_project_folder_open_app(std::string_view text) {
    const auto trimmed = base::text::trim(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace commands

namespace commands::file_paths {

namespace {

bool has_control_character(std::string_view text) {
    // Invalid bytes are replaced first, so the loop below decodes well-formed text and moves on by
    // whole code points.
    const std::string valid = base::text::lossy_utf8(text);
    std::size_t pos = 0;
    while (pos < valid.size()) {
        const char32_t c = base::text::next_code_point(valid, pos);
        // Covers 0 to 31 and 127 to 159. A newline (10) is refused, while a space (32) and a
        // no-break space (160) are allowed.
        if (c < 32 || (c >= 127 && c <= 159)) return true;
    }
    return false;
}

bool is_desktop_launcher(const std::filesystem::path& path) {
    return base::text::ascii_lower(path.extension().string()) == ".desktop";
}

// Only things the system opener shows rather than runs may reach it.
CommandResult<void> check_openable(const std::filesystem::path& path) {
    struct stat info {};
    // stat follows symbolic links, so the type and mode tested below are those of the target. A
    // dangling link is reported as not existing.
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(std::string("File path does not exist."));
    // Folders must return before the permission test, since their execute bits normally mean that
    // they may be entered.
    if (S_ISDIR(info.st_mode)) return {};
    if (!S_ISREG(info.st_mode)) return std::unexpected(std::string("Only files and folders can be opened."));
    std::error_code ec;
    // Both names are tested because either can reveal a launcher: a link "notes.txt" may lead to
    // "run.desktop". If the target cannot be resolved, the given name alone decides.
    const auto target = std::filesystem::canonical(path, ec);
    if (is_desktop_launcher(path) || (!ec && is_desktop_launcher(target))) {
        return std::unexpected(std::string("Launcher files cannot be opened."));
    }
    // One execute bit of the three is enough to refuse: mode 0644 passes, 0755 and 0610 do not.
    if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
        return std::unexpected(std::string("Executable files cannot be opened."));
    }
    return {};
}

}  // namespace

CommandResult<std::filesystem::path> resolve_openable_file_path(models::OpenFilePathCommand input) {
    const auto trimmed = base::text::trim(input.path);
    if (trimmed.empty()) return std::unexpected(std::string("File path is required."));
    if (has_control_character(trimmed)) {
        return std::unexpected(std::string("File path contains unsupported control characters."));
    }
    auto expanded = core::actions::expand_home_alias(trimmed);
    // A "~/" path is accepted in its expanded form without the absolute-path test. Other relative
    // input, such as "docs/a.txt", is refused below.
    if (trimmed.starts_with("~/")) return expanded;
    if (!expanded.is_absolute()) return std::unexpected(std::string("Only absolute paths and ~/ paths can be opened."));
    return expanded;
}

CommandResult<void> open_file_path(AppHandle& app, const models::OpenFilePathCommand& input) {
    auto path = TRY(resolve_openable_file_path(input));
    if (auto openable = check_openable(path); !openable) return openable;
    TRY(app.open_path(path.string(), std::nullopt));
    return {};
}

}  // namespace commands::file_paths
