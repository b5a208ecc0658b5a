#include "commands/bulk_todos.h"

#include <sys/stat.h>

#include <string>
#include <system_error>

#include "commands/todo_attachments.h"
#include "core/artifacts.h"
#include "core/db.h"

namespace commands {

namespace {

// A path whose metadata cannot be read counts as absent.
bool present(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

CommandResult<void> remove_present(const std::filesystem::path& path, std::string_view what) {
    if (!present(path)) return {};
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) return std::unexpected("cannot remove " + std::string(what) + " " + path.string() + ": " + ec.message());
    return {};
}

}  // namespace

CommandResult<void> remove_todo_files(const std::filesystem::path& data_dir, const core::Todo& todo) {
    if (auto done = remove_present(todo_attachment_directory(data_dir, todo.project_id, todo.display_id),
                                   "attachment directory");
        !done) {
        return done;
    }
    if (auto done = remove_present(todo_artifact_attachment_directory(data_dir, todo.project_id, todo.display_id),
                                   "artifact attachment directory");
        !done) {
        return done;
    }
    auto artifact = core::actions::todo_artifact_path(data_dir, todo.project_id, todo.display_id);
    if (!artifact) return std::unexpected(command_error(artifact.error()));
    return remove_present(*artifact, "artifact");
}

}  // namespace commands

namespace commands::bulk_todos {

CommandResult<std::vector<core::Todo>> delete_todos_then_files(core::AppDb& db, std::span<const std::int64_t> todo_ids,
                                                               const std::filesystem::path& data_dir) {
    auto todos = db.get_todos(todo_ids);
    if (!todos) return std::unexpected(command_error(todos.error()));
    if (auto deleted = db.delete_todos(todo_ids); !deleted) return std::unexpected(command_error(deleted.error()));
    std::optional<std::string> first_failure;
    for (const auto& todo : *todos) {
        auto removed = remove_todo_files(data_dir, todo);
        if (!removed && !first_failure) first_failure = removed.error();
    }
    if (first_failure) return std::unexpected(*first_failure);
    return std::move(*todos);
}

}  // namespace commands::bulk_todos
