/*
 * Plain value structs that hold the arguments of a command once its JSON has been read. A member's
 * C++ type decides which JSON is accepted, and std::optional marks a value that may be none; the
 * table behind reader() supplies the key and the presence rule. RecordReader::read() starts from a
 * value-initialized struct and then sets the bound members, so the initializers here are not the
 * defaults for missing keys.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/models/record_binding.h"

// Argument records of the project, project-link and project-action commands.
namespace commands::models {

// Projects and project links.

struct CreateProjectCommand {
    std::string name{};
    std::string working_directory{};
    std::string display_id_prefix{};
    // Stays nullopt when the key is missing, which keeps "no parent" apart from any real id, 0
    // included.
    std::optional<std::int64_t> parent_project_id{};
    bool inherit_parent = false;

    // read_record() and record_descriptor() call this by name, so each record type needs it with
    // this exact signature. A new member also needs an entry in its table, or reading leaves it at
    // its initializer.
    static const RecordReader<CreateProjectCommand>& reader();
    bool operator==(const CreateProjectCommand&) const = default;
};

struct LinkProjectCommand {
    std::int64_t parent_project_id = 0;
    std::int64_t child_project_id = 0;

    static const RecordReader<LinkProjectCommand>& reader();
    bool operator==(const LinkProjectCommand&) const = default;
};

struct UnlinkProjectCommand {
    std::int64_t parent_project_id = 0;
    std::int64_t child_project_id = 0;

    static const RecordReader<UnlinkProjectCommand>& reader();
    bool operator==(const UnlinkProjectCommand&) const = default;
};

struct ReorderProjectLinkCommand {
    std::int64_t parent_project_id = 0;
    std::int64_t child_project_id = 0;
    // Signed and unchecked by the reader: -1 arrives here as -1, so the code that uses it has to
    // handle the range.
    std::int64_t new_index = 0;

    static const RecordReader<ReorderProjectLinkCommand>& reader();
    bool operator==(const ReorderProjectLinkCommand&) const = default;
};

struct RecordProjectUseCommand {
    std::int64_t project_id = 0;

    static const RecordReader<RecordProjectUseCommand>& reader();
    bool operator==(const RecordProjectUseCommand&) const = default;
};

struct UpdateProjectNotesCommand {
    std::int64_t project_id = 0;
    std::string notes_markdown{};

    static const RecordReader<UpdateProjectNotesCommand>& reader();
    bool operator==(const UpdateProjectNotesCommand&) const = default;
};

struct UpdateProjectStatusCommand {
    std::int64_t project_id = 0;
    // Free text as far as reading goes; a std::string member maps to FieldKind::Text, which checks
    // the JSON type and not the content.
    std::string status{};

    static const RecordReader<UpdateProjectStatusCommand>& reader();
    bool operator==(const UpdateProjectStatusCommand&) const = default;
};

// Choosing and clearing a project's background image.
struct ProjectBackgroundImageCommand {
    std::int64_t project_id = 0;

    static const RecordReader<ProjectBackgroundImageCommand>& reader();
    bool operator==(const ProjectBackgroundImageCommand&) const = default;
};

// Project actions and the actions folder.

struct ListProjectActionsCommand {
    std::int64_t project_id = 0;

    static const RecordReader<ListProjectActionsCommand>& reader();
    bool operator==(const ListProjectActionsCommand&) const = default;
};

struct CreateProjectActionCommand {
    std::int64_t project_id = 0;
    std::string file_name{};
    std::string runtime{};
    std::string title{};
    std::string description{};

    static const RecordReader<CreateProjectActionCommand>& reader();
    bool operator==(const CreateProjectActionCommand&) const = default;
};

// Deleting and opening one action script.
struct ProjectActionFileCommand {
    std::int64_t project_id = 0;
    std::string file_name{};

    static const RecordReader<ProjectActionFileCommand>& reader();
    bool operator==(const ProjectActionFileCommand&) const = default;
};

struct RunProjectActionCommand {
    std::int64_t project_id = 0;
    // Optional, yet placed before the required file_name in the table, so an array has to hold an
    // element for it.
    std::optional<std::int64_t> todo_id{};
    std::string file_name{};
    // Kept as raw JSON of whatever shape the caller sent; nullopt means the key was left out.
    std::optional<base::Json> arguments{};

    static const RecordReader<RunProjectActionCommand>& reader();
    bool operator==(const RunProjectActionCommand&) const = default;
};

// The remote fields matter only when opening the project folder.
struct ProjectActionsDirectoryCommand {
    std::int64_t project_id = 0;
    // Independent of remote_path: reading does not require the two to be given together.
    std::optional<std::string> remote_host{};
    std::optional<std::string> remote_path{};

    static const RecordReader<ProjectActionsDirectoryCommand>& reader();
    bool operator==(const ProjectActionsDirectoryCommand&) const = default;
};
}  // namespace commands::models
