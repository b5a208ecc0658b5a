#include "commands/models/workspace_records.h"

namespace commands::models {

// Working folders, files and editor images.

const RecordReader<ChooseWorkingDirectoryCommand>& ChooseWorkingDirectoryCommand::reader() {
    using R = ChooseWorkingDirectoryCommand;
    static const RecordReader<R> table("ChooseWorkingDirectoryCommand", {
        field<&R::current_path>("currentPath", kRequired),
    });
    return table;
}

const RecordReader<WorkingDirectoryCommand>& WorkingDirectoryCommand::reader() {
    using R = WorkingDirectoryCommand;
    static const RecordReader<R> table("WorkingDirectoryCommand", {
        field<&R::path>("path", kRequired),
    });
    return table;
}

const RecordReader<OpenFilePathCommand>& OpenFilePathCommand::reader() {
    using R = OpenFilePathCommand;
    static const RecordReader<R> table("OpenFilePathCommand", {
        field<&R::path>("path", kRequired),
    });
    return table;
}

const RecordReader<SaveEditorImageCommand>& SaveEditorImageCommand::reader() {
    using R = SaveEditorImageCommand;
    static const RecordReader<R> table("SaveEditorImageCommand", {
        field<&R::project_id>("projectId", kRequired),
        field<&R::todo_id>("todoId", kOptional),
        field<&R::scope>("scope", kRequired),
        field<&R::file_name>("fileName", kRequired),
        field<&R::mime_type>("mimeType", kRequired),
        field<&R::base64_data>("base64Data", kRequired),
    });
    return table;
}

// Task worktrees and the project's git repository.

const RecordReader<EnableTodoWorktreeCommand>& EnableTodoWorktreeCommand::reader() {
    using R = EnableTodoWorktreeCommand;
    static const RecordReader<R> table("EnableTodoWorktreeCommand", {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::worktree_name>("worktreeName", kRequired),
    });
    return table;
}

const RecordReader<TodoWorktreeCommand>& TodoWorktreeCommand::reader() {
    using R = TodoWorktreeCommand;
    static const RecordReader<R> table("TodoWorktreeCommand", {
        field<&R::todo_id>("todoId", kRequired),
    });
    return table;
}

const RecordReader<SuggestTodoWorktreeNameCommand>& SuggestTodoWorktreeNameCommand::reader() {
    using R = SuggestTodoWorktreeNameCommand;
    static const RecordReader<R> table("SuggestTodoWorktreeNameCommand", {
        field<&R::todo_id>("todoId", kRequired),
    });
    return table;
}

const RecordReader<ProjectGitRepositoryCommand>& ProjectGitRepositoryCommand::reader() {
    using R = ProjectGitRepositoryCommand;
    static const RecordReader<R> table("ProjectGitRepositoryCommand", {
        field<&R::project_id>("projectId", kRequired),
    });
    return table;
}

const RecordReader<ConnectProjectGitHubRepositoryCommand>& ConnectProjectGitHubRepositoryCommand::reader() {
    using R = ConnectProjectGitHubRepositoryCommand;
    static const RecordReader<R> table("ConnectProjectGitHubRepositoryCommand", {
        field<&R::project_id>("projectId", kRequired),
        field<&R::owner>("owner", kRequired),
        field<&R::repo_name>("repoName", kRequired),
        field<&R::visibility>("visibility", kRequired),
    });
    return table;
}

// Slowdown profile.

const RecordReader<AppendSlowdownProfileRecordsCommand>& AppendSlowdownProfileRecordsCommand::reader() {
    using R = AppendSlowdownProfileRecordsCommand;
    static const RecordReader<R> table("AppendSlowdownProfileRecordsCommand", {
        field<&R::records>("records", kRequired),
    });
    return table;
}
}  // namespace commands::models
