/*
 * Ties the members of plain command records to the camelCase keys under which their values arrive.
 * Each `reader()` lays out one compile-time field table, hands it with the record's name to a
 * function-local static `RecordReader`, and returns a reference to that one object. The functions
 * share no state and can be called in any order. A member added to a struct in the header also
 * needs a row here, since the compiler does not report a member that no row mentions.
 */
#include "commands/models/workspace_records.h"

namespace commands::models {

// Working folders, files and editor images.

const RecordReader<ChooseWorkingDirectoryCommand>& ChooseWorkingDirectoryCommand::reader() {
    using R = ChooseWorkingDirectoryCommand;
    // The member pointer is a template argument, so renaming or removing a member breaks the build
    // here. The key is only text: a changed spelling still compiles and shows up when a record is
    // read.
    static constexpr Field<R> kFields[] = {
        field<&R::current_path>("currentPath", kRequired),
    };
    // Built on the first call, once even when several threads arrive together, and then kept, so
    // callers may hold on to the returned reference. The name is typed by hand and has to follow a
    // rename of the struct.
    static const RecordReader<R> table("ChooseWorkingDirectoryCommand", kFields);
    return table;
}

const RecordReader<WorkingDirectoryCommand>& WorkingDirectoryCommand::reader() {
    using R = WorkingDirectoryCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::path>("path", kRequired),
    };
    static const RecordReader<R> table("WorkingDirectoryCommand", kFields);
    return table;
}

const RecordReader<OpenFilePathCommand>& OpenFilePathCommand::reader() {
    using R = OpenFilePathCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::path>("path", kRequired),
    };
    static const RecordReader<R> table("OpenFilePathCommand", kFields);
    return table;
}

const RecordReader<SaveEditorImageCommand>& SaveEditorImageCommand::reader() {
    using R = SaveEditorImageCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::project_id>("projectId", kRequired), field<&R::todo_id>("todoId", kOptional),
        field<&R::scope>("scope", kRequired),          field<&R::file_name>("fileName", kRequired),
        field<&R::mime_type>("mimeType", kRequired),   field<&R::base64_data>("base64Data", kRequired),
    };
    static const RecordReader<R> table("SaveEditorImageCommand", kFields);
    return table;
}

// Task worktrees and the project's git repository.

const RecordReader<EnableTodoWorktreeCommand>& EnableTodoWorktreeCommand::reader() {
    using R = EnableTodoWorktreeCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::worktree_name>("worktreeName", kRequired),
    };
    static const RecordReader<R> table("EnableTodoWorktreeCommand", kFields);
    return table;
}

const RecordReader<TodoWorktreeCommand>& TodoWorktreeCommand::reader() {
    using R = TodoWorktreeCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
    };
    static const RecordReader<R> table("TodoWorktreeCommand", kFields);
    return table;
}

const RecordReader<DeleteTodoWorktreeCommand>& DeleteTodoWorktreeCommand::reader() {
    using R = DeleteTodoWorktreeCommand;
    // A missing `force` reads as false, so discarding work has to be asked for explicitly.
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::force>("force", defaulted(DefaultValue::boolean_false())),
    };
    static const RecordReader<R> table("DeleteTodoWorktreeCommand", kFields);
    return table;
}

const RecordReader<SuggestTodoWorktreeNameCommand>& SuggestTodoWorktreeNameCommand::reader() {
    using R = SuggestTodoWorktreeNameCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
    };
    static const RecordReader<R> table("SuggestTodoWorktreeNameCommand", kFields);
    return table;
}

const RecordReader<ProjectGitRepositoryCommand>& ProjectGitRepositoryCommand::reader() {
    using R = ProjectGitRepositoryCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::project_id>("projectId", kRequired),
    };
    static const RecordReader<R> table("ProjectGitRepositoryCommand", kFields);
    return table;
}

const RecordReader<ConnectProjectGitHubRepositoryCommand>& ConnectProjectGitHubRepositoryCommand::reader() {
    using R = ConnectProjectGitHubRepositoryCommand;
    // `visibility` is bound like the other texts; this table does not list which words are
    // accepted.
    static constexpr Field<R> kFields[] = {
        field<&R::project_id>("projectId", kRequired),
        field<&R::owner>("owner", kRequired),
        field<&R::repo_name>("repoName", kRequired),
        field<&R::visibility>("visibility", kRequired),
    };
    static const RecordReader<R> table("ConnectProjectGitHubRepositoryCommand", kFields);
    return table;
}

// Slowdown profile.

const RecordReader<AppendSlowdownProfileRecordsCommand>& AppendSlowdownProfileRecordsCommand::reader() {
    using R = AppendSlowdownProfileRecordsCommand;
    // One key carries the whole batch. The table says nothing about the shape of the single
    // entries.
    static constexpr Field<R> kFields[] = {
        field<&R::records>("records", kRequired),
    };
    static const RecordReader<R> table("AppendSlowdownProfileRecordsCommand", kFields);
    return table;
}
}  // namespace commands::models
