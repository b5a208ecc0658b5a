/*
 * Binds the project, link and action commands to the JSON keys their callers send. Each reader()
 * pairs a constexpr table of key, struct member and presence rule with a function-local static
 * RecordReader built from it. read_record() gets here through R::reader(), has read_fields() check
 * the JSON, and then moves each value into its member. Table order is part of the contract: an
 * object is matched by key, but a JSON array is matched to the entries by position.
 */
#include "commands/models/project_records.h"

namespace commands::models {

// Projects and project links.

const RecordReader<CreateProjectCommand>& CreateProjectCommand::reader() {
    using R = CreateProjectCommand;
    // The defaulted entries come last, so the array ["Shop", "/srv/shop", "SH"] is enough:
    // parent_project_id becomes nullopt and inherit_parent false. Two elements stop at the third
    // entry with "invalid length 2, expected struct CreateProjectCommand with 5 elements".
    // field<>() is consteval, so a rule that disagrees with the member's type breaks the build.
    static constexpr Field<R> kFields[] = {
        field<&R::name>("name", kRequired),
        field<&R::working_directory>("workingDirectory", kRequired),
        field<&R::display_id_prefix>("displayIdPrefix", kRequired),
        field<&R::parent_project_id>("parentProjectId", defaulted(DefaultValue::none())),
        field<&R::inherit_parent>("inheritParent", defaulted(DefaultValue::boolean_false())),
    };
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The reader keeps the name as a string_view, so it has to be a literal or something
    // that lives as long; the name also shows up in refusal messages.
    static const RecordReader<R> table("CreateProjectCommand", kFields);
    return table;
}

const RecordReader<LinkProjectCommand>& LinkProjectCommand::reader() {
    using R = LinkProjectCommand;
    // Both members are std::int64_t, so swapping the entries would still compile but would turn
    // the array [4, 9] from parent 4, child 9 into the reverse.
    static constexpr Field<R> kFields[] = {
        field<&R::parent_project_id>("parentProjectId", kRequired),
        field<&R::child_project_id>("childProjectId", kRequired),
    };
    static const RecordReader<R> table("LinkProjectCommand", kFields);
    return table;
}

const RecordReader<UnlinkProjectCommand>& UnlinkProjectCommand::reader() {
    using R = UnlinkProjectCommand;
    // Keeps the parent-then-child order of LinkProjectCommand, so [4, 9] names the same pair in
    // both.
    static constexpr Field<R> kFields[] = {
        field<&R::parent_project_id>("parentProjectId", kRequired),
        field<&R::child_project_id>("childProjectId", kRequired),
    };
    static const RecordReader<R> table("UnlinkProjectCommand", kFields);
    return table;
}

const RecordReader<ReorderProjectLinkCommand>& ReorderProjectLinkCommand::reader() {
    using R = ReorderProjectLinkCommand;
    // Any value that fits std::int64_t passes for newIndex, negative ones included; its range is
    // not checked while reading.
    static constexpr Field<R> kFields[] = {
        field<&R::parent_project_id>("parentProjectId", kRequired),
        field<&R::child_project_id>("childProjectId", kRequired),
        field<&R::new_index>("newIndex", kRequired),
    };
    static const RecordReader<R> table("ReorderProjectLinkCommand", kFields);
    return table;
}

const RecordReader<RecordProjectUseCommand>& RecordProjectUseCommand::reader() {
    using R = RecordProjectUseCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::project_id>("projectId", kRequired),
    };
    static const RecordReader<R> table("RecordProjectUseCommand", kFields);
    return table;
}

const RecordReader<UpdateProjectNotesCommand>& UpdateProjectNotesCommand::reader() {
    using R = UpdateProjectNotesCommand;
    // A missing notesMarkdown is refused rather than read as empty notes; an empty string is
    // accepted.
    static constexpr Field<R> kFields[] = {
        field<&R::project_id>("projectId", kRequired),
        field<&R::notes_markdown>("notesMarkdown", kRequired),
    };
    static const RecordReader<R> table("UpdateProjectNotesCommand", kFields);
    return table;
}

const RecordReader<UpdateProjectStatusCommand>& UpdateProjectStatusCommand::reader() {
    using R = UpdateProjectStatusCommand;
    // status is read as plain text, so an unknown status is not refused at this stage.
    static constexpr Field<R> kFields[] = {
        field<&R::project_id>("projectId", kRequired),
        field<&R::status>("status", kRequired),
    };
    static const RecordReader<R> table("UpdateProjectStatusCommand", kFields);
    return table;
}

const RecordReader<ProjectBackgroundImageCommand>& ProjectBackgroundImageCommand::reader() {
    using R = ProjectBackgroundImageCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::project_id>("projectId", kRequired),
    };
    static const RecordReader<R> table("ProjectBackgroundImageCommand", kFields);
    return table;
}

// Project actions and the actions folder.

const RecordReader<ListProjectActionsCommand>& ListProjectActionsCommand::reader() {
    using R = ListProjectActionsCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::project_id>("projectId", kRequired),
    };
    static const RecordReader<R> table("ListProjectActionsCommand", kFields);
    return table;
}

const RecordReader<CreateProjectActionCommand>& CreateProjectActionCommand::reader() {
    using R = CreateProjectActionCommand;
    // Entries sit two to a line; array positions run left to right, then down: projectId,
    // fileName, runtime, title, description.
    static constexpr Field<R> kFields[] = {
        field<&R::project_id>("projectId", kRequired),    field<&R::file_name>("fileName", kRequired),
        field<&R::runtime>("runtime", kRequired),         field<&R::title>("title", kRequired),
        field<&R::description>("description", kRequired),
    };
    static const RecordReader<R> table("CreateProjectActionCommand", kFields);
    return table;
}

const RecordReader<ProjectActionFileCommand>& ProjectActionFileCommand::reader() {
    using R = ProjectActionFileCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::project_id>("projectId", kRequired),
        field<&R::file_name>("fileName", kRequired),
    };
    static const RecordReader<R> table("ProjectActionFileCommand", kFields);
    return table;
}

const RecordReader<RunProjectActionCommand>& RunProjectActionCommand::reader() {
    using R = RunProjectActionCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::project_id>("projectId", kRequired),
        field<&R::todo_id>("todoId", kOptional),
        field<&R::file_name>("fileName", kRequired),
        field<&R::arguments>("arguments", kOptional),
    };
    static const RecordReader<R> table("RunProjectActionCommand", kFields);
    return table;
}

const RecordReader<ProjectActionsDirectoryCommand>& ProjectActionsDirectoryCommand::reader() {
    using R = ProjectActionsDirectoryCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::project_id>("projectId", kRequired),
        field<&R::remote_host>("remoteHost", kOptional),
        field<&R::remote_path>("remotePath", kOptional),
    };
    static const RecordReader<R> table("ProjectActionsDirectoryCommand", kFields);
    return table;
}
}  // namespace commands::models
