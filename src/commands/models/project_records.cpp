#include "commands/models/project_records.h"

namespace commands::models {

// Projects and project links.

const RecordReader<CreateProjectCommand>& CreateProjectCommand::reader() {
    using R = CreateProjectCommand;
    static const RecordReader<R> table("CreateProjectCommand", {
        field<&R::name>("name", kRequired),
        field<&R::working_directory>("workingDirectory", kRequired),
        field<&R::display_id_prefix>("displayIdPrefix", kRequired),
        field<&R::parent_project_id>("parentProjectId", defaulted(DefaultValue::none())),
        field<&R::inherit_parent>("inheritParent", defaulted(DefaultValue::boolean_false())),
    });
    return table;
}

const RecordReader<LinkProjectCommand>& LinkProjectCommand::reader() {
    using R = LinkProjectCommand;
    static const RecordReader<R> table("LinkProjectCommand", {
        field<&R::parent_project_id>("parentProjectId", kRequired),
        field<&R::child_project_id>("childProjectId", kRequired),
    });
    return table;
}

const RecordReader<UnlinkProjectCommand>& UnlinkProjectCommand::reader() {
    using R = UnlinkProjectCommand;
    static const RecordReader<R> table("UnlinkProjectCommand", {
        field<&R::parent_project_id>("parentProjectId", kRequired),
        field<&R::child_project_id>("childProjectId", kRequired),
    });
    return table;
}

const RecordReader<ReorderProjectLinkCommand>& ReorderProjectLinkCommand::reader() {
    using R = ReorderProjectLinkCommand;
    static const RecordReader<R> table("ReorderProjectLinkCommand", {
        field<&R::parent_project_id>("parentProjectId", kRequired),
        field<&R::child_project_id>("childProjectId", kRequired),
        field<&R::new_index>("newIndex", kRequired),
    });
    return table;
}

const RecordReader<RecordProjectUseCommand>& RecordProjectUseCommand::reader() {
    using R = RecordProjectUseCommand;
    static const RecordReader<R> table("RecordProjectUseCommand", {
        field<&R::project_id>("projectId", kRequired),
    });
    return table;
}

const RecordReader<UpdateProjectNotesCommand>& UpdateProjectNotesCommand::reader() {
    using R = UpdateProjectNotesCommand;
    static const RecordReader<R> table("UpdateProjectNotesCommand", {
        field<&R::project_id>("projectId", kRequired),
        field<&R::notes_markdown>("notesMarkdown", kRequired),
    });
    return table;
}

const RecordReader<UpdateProjectStatusCommand>& UpdateProjectStatusCommand::reader() {
    using R = UpdateProjectStatusCommand;
    static const RecordReader<R> table("UpdateProjectStatusCommand", {
        field<&R::project_id>("projectId", kRequired),
        field<&R::status>("status", kRequired),
    });
    return table;
}

const RecordReader<ProjectBackgroundImageCommand>& ProjectBackgroundImageCommand::reader() {
    using R = ProjectBackgroundImageCommand;
    static const RecordReader<R> table("ProjectBackgroundImageCommand", {
        field<&R::project_id>("projectId", kRequired),
    });
    return table;
}

// Project actions and the actions folder.

const RecordReader<ListProjectActionsCommand>& ListProjectActionsCommand::reader() {
    using R = ListProjectActionsCommand;
    static const RecordReader<R> table("ListProjectActionsCommand", {
        field<&R::project_id>("projectId", kRequired),
    });
    return table;
}

const RecordReader<CreateProjectActionCommand>& CreateProjectActionCommand::reader() {
    using R = CreateProjectActionCommand;
    static const RecordReader<R> table("CreateProjectActionCommand", {
        field<&R::project_id>("projectId", kRequired),
        field<&R::file_name>("fileName", kRequired),
        field<&R::runtime>("runtime", kRequired),
        field<&R::title>("title", kRequired),
        field<&R::description>("description", kRequired),
    });
    return table;
}

const RecordReader<ProjectActionFileCommand>& ProjectActionFileCommand::reader() {
    using R = ProjectActionFileCommand;
    static const RecordReader<R> table("ProjectActionFileCommand", {
        field<&R::project_id>("projectId", kRequired),
        field<&R::file_name>("fileName", kRequired),
    });
    return table;
}

const RecordReader<RunProjectActionCommand>& RunProjectActionCommand::reader() {
    using R = RunProjectActionCommand;
    static const RecordReader<R> table("RunProjectActionCommand", {
        field<&R::project_id>("projectId", kRequired),
        field<&R::todo_id>("todoId", kOptional),
        field<&R::file_name>("fileName", kRequired),
        field<&R::arguments>("arguments", kOptional),
    });
    return table;
}

const RecordReader<ProjectActionsDirectoryCommand>& ProjectActionsDirectoryCommand::reader() {
    using R = ProjectActionsDirectoryCommand;
    static const RecordReader<R> table("ProjectActionsDirectoryCommand", {
        field<&R::project_id>("projectId", kRequired),
        field<&R::remote_host>("remoteHost", kOptional),
        field<&R::remote_path>("remotePath", kOptional),
    });
    return table;
}
}  // namespace commands::models
