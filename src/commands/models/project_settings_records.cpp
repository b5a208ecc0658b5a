/*
 * Binds the two project settings commands to their JSON keys, with the same table and static
 * reader pattern as the other records. Several settings may be missing from an object and then
 * take a default, while the prompt settings record requires all of its fields.
 */
#include "commands/models/project_settings_records.h"

#include "commands/models/defaults.h"

namespace commands::models {

const RecordReader<UpdateProjectSettingsCommand>& UpdateProjectSettingsCommand::reader() {
    using R = UpdateProjectSettingsCommand;
    // aiDefaultProvider is Optional, not Defaulted, so it sets the shortest array that passes:
    // eleven elements work and leave inherit_parent false, while ten are refused with "invalid
    // length 10, expected struct UpdateProjectSettingsCommand with 12 elements". The mainBranch
    // default is a function, called for each read that lacks the key.
    static constexpr Field<R> kFields[] = {
        field<&R::project_id>("projectId", kRequired),
        field<&R::name>("name", kRequired),
        field<&R::client>("client", defaulted(DefaultValue::empty_text())),
        field<&R::working_directory>("workingDirectory", kRequired),
        field<&R::display_id_prefix>("displayIdPrefix", kRequired),
        field<&R::actions_directory>("actionsDirectory", kRequired),
        field<&R::project_folder_open_app>("projectFolderOpenApp", kRequired),
        field<&R::main_branch>("mainBranch", defaulted(DefaultValue::text_from(&default_main_branch))),
        field<&R::terminal_wsl_enabled>("terminalWslEnabled", defaulted(DefaultValue::boolean_false())),
        field<&R::ai_default_include_project_notes>("aiDefaultIncludeProjectNotes",
                                                    defaulted(DefaultValue::boolean_false())),
        field<&R::ai_default_provider>("aiDefaultProvider", kOptional),
        field<&R::inherit_parent>("inheritParent", defaulted(DefaultValue::boolean_false())),
    };
    static const RecordReader<R> table("UpdateProjectSettingsCommand", kFields);
    return table;
}

const RecordReader<UpdateProjectPromptSettingsCommand>& UpdateProjectPromptSettingsCommand::reader() {
    using R = UpdateProjectPromptSettingsCommand;
    // aiDefaultIncludeProjectNotes is required here, whereas UpdateProjectSettingsCommand reads a
    // missing one as false.
    static constexpr Field<R> kFields[] = {
        field<&R::project_id>("projectId", kRequired),
        field<&R::ai_task_description_mode>("aiTaskDescriptionMode", kRequired),
        field<&R::ai_default_include_project_notes>("aiDefaultIncludeProjectNotes", kRequired),
    };
    static const RecordReader<R> table("UpdateProjectPromptSettingsCommand", kFields);
    return table;
}
}  // namespace commands::models
