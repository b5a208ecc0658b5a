/*
 * Joins attachment paths from the data folder, with both task paths built on the project path so
 * that its naming is decided in one place.
 */
#include "commands/todo_attachments.h"

#include <string>

namespace commands {

std::filesystem::path project_attachment_directory(const std::filesystem::path& data_dir, std::int64_t project_id) {
    return data_dir / "attachments" / ("project-" + std::to_string(project_id));
}

std::filesystem::path todo_attachment_directory(const std::filesystem::path& data_dir, std::int64_t project_id,
                                                std::string_view display_id) {
    // The display id must be a relative name, because joining an absolute path would discard
    // everything to its left.
    return project_attachment_directory(data_dir, project_id) / display_id;
}

std::filesystem::path todo_artifact_attachment_directory(const std::filesystem::path& data_dir, std::int64_t project_id,
                                                         std::string_view display_id) {
    return project_attachment_directory(data_dir, project_id) / "artifacts" / display_id;
}

}  // namespace commands
