/*
 * Turns the folder text typed in a form into a path, then checks it, creates it or offers it to a
 * folder picker. Text is trimmed and its home alias expanded before the filesystem is asked. The
 * status and create commands refuse blank text, while the picker just opens without a starting
 * folder. Both commands end by asking the disk afresh.
 */
#include "commands/working_directories.h"

#include <system_error>

#include "core/worktrees/home_paths.h"
#include "base/text.h"

namespace commands::working_directories {

namespace {

// The `error_code` overload keeps a failed lookup from throwing; an unreadable or missing path
// simply counts as no directory.
bool existing_directory(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

CommandResult<std::filesystem::path> required_folder(std::string_view text) {
    const auto trimmed = base::text::trim(text);
    if (trimmed.empty()) return std::unexpected(std::string("working directory is required"));
    return core::actions::expand_home_alias(trimmed);
}

WorkingDirectoryStatus status_of(const std::filesystem::path& folder) {
    return WorkingDirectoryStatus{folder.string(), existing_directory(folder)};
}

}  // namespace

base::OrderedJson WorkingDirectoryStatus::to_json() const {
    base::OrderedJson out = base::OrderedJson::object();
    out["path"] = path;
    out["exists"] = exists;
    return out;
}

// Only one level up is tried: for "/a/b/c" with "/a/b" missing the result is empty, even when "/a"
// exists.
std::optional<std::filesystem::path> dialog_starting_directory(std::string_view current_path) {
    const auto trimmed = base::text::trim(current_path);
    if (trimmed.empty()) return std::nullopt;
    const auto expanded = core::actions::expand_home_alias(trimmed);
    if (existing_directory(expanded)) return expanded;
    if (expanded.has_parent_path() && existing_directory(expanded.parent_path())) return expanded.parent_path();
    return std::nullopt;
}

CommandResult<std::optional<std::string>> choose_working_directory(AppHandle& app,
                                                                   const models::ChooseWorkingDirectoryCommand& input) {
    PickerRequest request;
    request.title = std::string(kChooseWorkingDirectoryTitle);
    request.starting_directory = dialog_starting_directory(input.current_path);
    const auto choice = app.pick_folder(request);
    // Cancelling is a success holding an empty optional, so callers can tell it from an unusable
    // choice, which is an error.
    if (!choice) return std::optional<std::string>();
    if (!choice->path) return std::unexpected("cannot use selected folder path: " + choice->unusable_reason);
    return std::optional<std::string>(choice->path->string());
}

CommandResult<WorkingDirectoryStatus> working_directory_status(const models::WorkingDirectoryCommand& input) {
    auto folder = TRY(required_folder(input.path));
    return status_of(folder);
}

CommandResult<WorkingDirectoryStatus> create_working_directory(const models::WorkingDirectoryCommand& input) {
    auto folder = TRY(required_folder(input.path));
    std::error_code ec;
    // Missing parents are created too, and a directory that already exists sets no error, so
    // repeating the command succeeds.
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected("cannot create working directory " + folder.string() + ": " + ec.message());
    return status_of(folder);
}

}  // namespace commands::working_directories
