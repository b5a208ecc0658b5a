/*
 * Copies a chosen picture into the data folder and stores the copy's path on the project, or
 * clears that path. Choosing runs from the picker through the file checks and the copy to the
 * store, and ends with a fresh snapshot. The change event goes out last, once the store write and
 * the snapshot have both succeeded, so listeners that re-read on it find the new path.
 */
#include "commands/project_backgrounds.h"

#include <system_error>

#include "commands/editor_images.h"
#include "commands/events.h"
#include "commands/todo_attachments.h"
#include "core/db.h"
#include "core/worktrees/home_paths.h"
#include "base/text.h"
#include "base/uuid.h"

namespace commands::project_backgrounds {

namespace {

// Read after each write, so the answer shows the stored state; the store's error is turned into a
// command error here.
CommandResult<core::SnapshotAnswer> project_snapshot(core::AppDb& db, std::int64_t project_id) {
    return as_command_result(db.snapshot_answer(project_id, std::nullopt));
}

}  // namespace

CommandResult<core::SnapshotAnswer> set_project_background_image_from_path_in_db(core::AppDb& db,
                                                                              const std::filesystem::path& data_dir,
                                                                              std::int64_t project_id,
                                                                              const std::filesystem::path& path) {
    // Only the check matters, the project itself is not used: an unknown id ends the call before a
    // file or folder is touched.
    TRY(db.get_project(project_id));

    std::error_code ec;
    // Resolves symbolic links and fails when the path does not exist. Name and extension below are
    // therefore those of the real file: a link "bg.png" to "photo.jpg" is judged as "photo.jpg".
    const auto source = std::filesystem::canonical(path, ec);
    if (ec) return std::unexpected("cannot read selected image " + path.string() + ": " + ec.message());
    if (!std::filesystem::is_regular_file(source, ec)) {
        return std::unexpected("selected background image is not a file: " + source.string());
    }
    const std::string name = source.filename().string();
    // A file name that is not valid UTF-8 is replaced by a plain word before the extension is
    // looked up.
    auto extension = TRY(image_extension("", base::text::is_valid_utf8(name) ? name : std::string("background")));

    const auto size = std::filesystem::file_size(source, ec);
    if (ec) return std::unexpected("cannot inspect selected image " + source.string() + ": " + ec.message());
    // Both bounds are checked before the copy, so a refused file leaves nothing in the data
    // folder. A file of exactly kMaxImageBytes still passes.
    if (size == 0) return std::unexpected(std::string("selected background image is empty"));
    if (size > kMaxImageBytes) return std::unexpected(std::string("selected background image is larger than 20 MB"));

    const auto folder = project_attachment_directory(data_dir, project_id) / "background";
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected("cannot create background image directory " + folder.string() + ": " + ec.message());
    const auto destination = folder / (base::new_uuid_v4() + "." + extension);
    // Without an overwrite option the copy fails if the destination exists, so an earlier
    // background is not replaced in place.
    std::filesystem::copy_file(source, destination, ec);
    if (ec) {
        return std::unexpected("cannot copy background image " + source.string() + " to " + destination.string() +
                               ": " + ec.message());
    }

    // Stored only after the copy is complete, so the project does not point at a half-written
    // file.
    TRY(db.update_project_background_image(project_id, destination.string()));
    return project_snapshot(db, project_id);
}

CommandResult<core::SnapshotAnswer> choose_project_background_image(AppHandle& app, core::AppDb& db,
                                                                 const models::ProjectBackgroundImageCommand& input) {
    auto project = TRY(db.get_project(input.project_id));

    PickerRequest request;
    request.title = std::string(kChooseBackgroundTitle);
    request.filters = {FileFilter{"Images", {"png", "jpg", "jpeg", "gif", "webp"}}};
    const auto folder = core::actions::expand_home_alias(project.working_directory);
    std::error_code ec;
    // The picker gets a starting folder only if the project's folder exists now.
    if (!folder.empty() && std::filesystem::is_directory(folder, ec)) request.starting_directory = folder;

    const auto choice = app.pick_file(request);
    // A cancelled picker answers the current snapshot and sends no event, as nothing was stored.
    if (!choice) return project_snapshot(db, input.project_id);
    if (!choice->path) return std::unexpected("cannot use selected image path: " + choice->unusable_reason);

    auto data_dir = TRY(app.app_data_dir());
    auto snapshot = set_project_background_image_from_path_in_db(db, data_dir, input.project_id, *choice->path);
    if (!snapshot) return snapshot;
    TRY(emit_project_changed(app, input.project_id, project_changes::kBackgroundImageChanged));
    return snapshot;
}

CommandResult<core::SnapshotAnswer> clear_project_background_image(AppHandle& app, core::AppDb& db,
                                                                const models::ProjectBackgroundImageCommand& input) {
    // An empty path is how "no background" is stored.
    TRY(db.update_project_background_image(input.project_id, ""));
    auto snapshot = project_snapshot(db, input.project_id);
    if (!snapshot) return snapshot;
    TRY(emit_project_changed(app, input.project_id, project_changes::kBackgroundImageChanged));
    return snapshot;
}

}  // namespace commands::project_backgrounds
