/*
 * Plain value types, each pairing default-initialised members with a static `reader()` and a
 * memberwise equality. The member defaults only give a freshly built record defined contents.
 * Whether a key must be present is decided by the tables in the matching source file, so a new
 * member has to be added in both places.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/models/record_binding.h"

// Argument records of the folder, file, editor-image, worktree, git and slowdown-profile commands.
namespace commands::models {

// Working folders, files and editor images.

struct ChooseWorkingDirectoryCommand {
    std::string current_path{};

    static const RecordReader<ChooseWorkingDirectoryCommand>& reader();
    // Defaulted, so a member added later takes part in the comparison without any edit here.
    bool operator==(const ChooseWorkingDirectoryCommand&) const = default;
};

// Creating and asking about a working folder.
struct WorkingDirectoryCommand {
    std::string path{};

    static const RecordReader<WorkingDirectoryCommand>& reader();
    bool operator==(const WorkingDirectoryCommand&) const = default;
};

struct OpenFilePathCommand {
    std::string path{};

    static const RecordReader<OpenFilePathCommand>& reader();
    bool operator==(const OpenFilePathCommand&) const = default;
};

struct SaveEditorImageCommand {
    std::int64_t project_id = 0;
    // An empty optional means that no task was named, which stays distinct from a task id of 0.
    std::optional<std::int64_t> todo_id{};
    std::string scope{};
    std::string file_name{};
    std::string mime_type{};
    // Kept as encoded text, so it is about a third longer than the image: every 3 bytes take 4
    // characters.
    std::string base64_data{};

    static const RecordReader<SaveEditorImageCommand>& reader();
    bool operator==(const SaveEditorImageCommand&) const = default;
};

// Task worktrees and the project's git repository.

struct EnableTodoWorktreeCommand {
    std::int64_t todo_id = 0;
    std::string worktree_name{};

    static const RecordReader<EnableTodoWorktreeCommand>& reader();
    bool operator==(const EnableTodoWorktreeCommand&) const = default;
};

// Every worktree command that names only the task.
struct TodoWorktreeCommand {
    std::int64_t todo_id = 0;

    static const RecordReader<TodoWorktreeCommand>& reader();
    bool operator==(const TodoWorktreeCommand&) const = default;
};

// Deleting refuses a worktree with uncommitted work unless `force` says to discard it.
struct DeleteTodoWorktreeCommand {
    std::int64_t todo_id = 0;
    // Same value as the default in the reader's table, so a record built in code and one read
    // without the key agree.
    bool force = false;

    static const RecordReader<DeleteTodoWorktreeCommand>& reader();
    bool operator==(const DeleteTodoWorktreeCommand&) const = default;
};

struct SuggestTodoWorktreeNameCommand {
    std::int64_t todo_id = 0;

    static const RecordReader<SuggestTodoWorktreeNameCommand>& reader();
    bool operator==(const SuggestTodoWorktreeNameCommand&) const = default;
};

struct ProjectGitRepositoryCommand {
    std::int64_t project_id = 0;

    static const RecordReader<ProjectGitRepositoryCommand>& reader();
    bool operator==(const ProjectGitRepositoryCommand&) const = default;
};

struct ConnectProjectGitHubRepositoryCommand {
    std::int64_t project_id = 0;
    std::string owner{};
    std::string repo_name{};
    // A plain string, so the type itself does not limit the values.
    std::string visibility{};

    static const RecordReader<ConnectProjectGitHubRepositoryCommand>& reader();
    bool operator==(const ConnectProjectGitHubRepositoryCommand&) const = default;
};

// Slowdown profile.

struct AppendSlowdownProfileRecordsCommand {
    // Raw JSON values, so entries may differ in shape from one another; equality compares their
    // contents in order.
    std::vector<base::Json> records{};

    static const RecordReader<AppendSlowdownProfileRecordsCommand>& reader();
    bool operator==(const AppendSlowdownProfileRecordsCommand&) const = default;
};
}  // namespace commands::models
