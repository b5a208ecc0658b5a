/*
 * Plain value types that carry arguments from JSON to the code that runs the commands. Each type's
 * reader() gives the table that fills it. Members that may be none are std::optional and the
 * required ones are plain, so the type shows where a command must test for a value. Initial zeros,
 * false flags and empty texts only give a fresh record defined contents; they are not defaults for
 * missing keys. A new member also needs a row in its table, or reading leaves it at its initial
 * value.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/models/record_binding.h"

// Argument records of the task, time, message, agent-session and terminal commands.
namespace commands::models {

// Task creation, order, links and deletion.

struct CreateTodoCommand {
    std::int64_t project_id = 0;
    std::string title{};
    // With nullopt no description was given, which differs from a given but empty one.
    std::optional<std::string> description_markdown{};
    std::optional<std::int64_t> parent_id{};
    std::optional<std::int64_t> position{};

    static const RecordReader<CreateTodoCommand>& reader();
    // Compares member by member, and a new member joins in without an edit here. An absent
    // position and position 0 are unequal.
    bool operator==(const CreateTodoCommand&) const = default;
};

struct CreateSubtaskCommand {
    std::int64_t parent_todo_id = 0;
    std::string title{};

    static const RecordReader<CreateSubtaskCommand>& reader();
    bool operator==(const CreateSubtaskCommand&) const = default;
};

struct ReorderTodoCommand {
    std::int64_t todo_id = 0;
    std::optional<std::int64_t> new_project_id{};
    std::optional<std::int64_t> new_parent_id{};
    // The type is signed, so -1 fits; converted straight to an unsigned 64-bit index it would
    // become 18446744073709551615.
    std::int64_t new_index = 0;

    static const RecordReader<ReorderTodoCommand>& reader();
    bool operator==(const ReorderTodoCommand&) const = default;
};

struct LinkTodoCommand {
    std::int64_t source_todo_id = 0;
    std::int64_t target_parent_todo_id = 0;
    std::optional<std::int64_t> position{};

    static const RecordReader<LinkTodoCommand>& reader();
    bool operator==(const LinkTodoCommand&) const = default;
};

struct DeleteTodoCommand {
    std::int64_t todo_id = 0;

    static const RecordReader<DeleteTodoCommand>& reader();
    bool operator==(const DeleteTodoCommand&) const = default;
};

struct DeleteTodosCommand {
    // The vector keeps order and repeats, so {4, 9} and {9, 4} are different records under ==.
    std::vector<std::int64_t> todo_ids{};

    static const RecordReader<DeleteTodosCommand>& reader();
    bool operator==(const DeleteTodosCommand&) const = default;
};

// Task fields and state.

struct UpdateTodoStateCommand {
    std::int64_t todo_id = 0;
    core::TodoState state = core::TodoState::ToDo;
    std::optional<std::string> message{};
    std::optional<std::string> actor_name{};
    std::optional<std::string> conversation_id{};
    std::optional<std::string> link{};

    static const RecordReader<UpdateTodoStateCommand>& reader();
    bool operator==(const UpdateTodoStateCommand&) const = default;
};

struct UpdateTodosStateCommand {
    std::vector<std::int64_t> todo_ids{};
    core::TodoState state = core::TodoState::ToDo;
    // One text for the whole list of ids, not one for each id.
    std::optional<std::string> message{};
    std::optional<std::string> actor_name{};
    std::optional<std::string> conversation_id{};
    std::optional<std::string> link{};

    static const RecordReader<UpdateTodosStateCommand>& reader();
    bool operator==(const UpdateTodosStateCommand&) const = default;
};

struct UpdateTodoTitleCommand {
    std::int64_t todo_id = 0;
    std::string title{};
    std::optional<std::string> actor_name{};

    static const RecordReader<UpdateTodoTitleCommand>& reader();
    bool operator==(const UpdateTodoTitleCommand&) const = default;
};

struct UpdateTodoDescriptionCommand {
    std::int64_t todo_id = 0;
    std::string description_markdown{};
    std::optional<std::string> actor_name{};

    static const RecordReader<UpdateTodoDescriptionCommand>& reader();
    bool operator==(const UpdateTodoDescriptionCommand&) const = default;
};

struct UpdateTodoJournalCommand {
    std::int64_t todo_id = 0;
    std::string journal_markdown{};
    std::optional<std::string> actor_name{};

    static const RecordReader<UpdateTodoJournalCommand>& reader();
    bool operator==(const UpdateTodoJournalCommand&) const = default;
};

struct UpdateTodoArtifactCommand {
    std::int64_t todo_id = 0;
    std::string artifact_markdown{};
    std::optional<std::string> actor_name{};

    static const RecordReader<UpdateTodoArtifactCommand>& reader();
    bool operator==(const UpdateTodoArtifactCommand&) const = default;
};

struct UpdateTodoPriorityCommand {
    std::int64_t todo_id = 0;
    std::string priority{};
    std::optional<std::string> actor_name{};

    static const RecordReader<UpdateTodoPriorityCommand>& reader();
    bool operator==(const UpdateTodoPriorityCommand&) const = default;
};

// None clears the deadline.
struct UpdateTodoDeadlineCommand {
    std::int64_t todo_id = 0;
    // Held as text, so == compares the spelling of two deadlines and not the moments they stand
    // for.
    std::optional<std::string> deadline{};
    std::optional<std::string> actor_name{};

    static const RecordReader<UpdateTodoDeadlineCommand>& reader();
    bool operator==(const UpdateTodoDeadlineCommand&) const = default;
};

// None clears the context project.
struct UpdateTodoContextProjectCommand {
    std::int64_t todo_id = 0;
    // Test this for presence, not for zero: an optional that holds the id 0 still converts to
    // true.
    std::optional<std::int64_t> context_project_id{};
    std::optional<std::string> actor_name{};

    static const RecordReader<UpdateTodoContextProjectCommand>& reader();
    bool operator==(const UpdateTodoContextProjectCommand&) const = default;
};

struct SetTodoStarredCommand {
    std::int64_t todo_id = 0;
    // Holds the wanted state, so a repeated command carries the same request again and doesn't
    // flip it back.
    bool starred = false;
    std::optional<std::string> actor_name{};

    static const RecordReader<SetTodoStarredCommand>& reader();
    bool operator==(const SetTodoStarredCommand&) const = default;
};

struct SetTodoTagsCommand {
    std::int64_t todo_id = 0;
    // Tags compare in order, so the same tags listed differently make unequal records.
    std::vector<std::string> tags{};
    std::optional<std::string> actor_name{};

    static const RecordReader<SetTodoTagsCommand>& reader();
    bool operator==(const SetTodoTagsCommand&) const = default;
};

struct AddTodoDependencyCommand {
    std::int64_t todo_id = 0;
    std::int64_t depends_on_todo_id = 0;

    static const RecordReader<AddTodoDependencyCommand>& reader();
    bool operator==(const AddTodoDependencyCommand&) const = default;
};

struct RemoveTodoDependencyCommand {
    std::int64_t todo_id = 0;
    std::int64_t depends_on_todo_id = 0;

    static const RecordReader<RemoveTodoDependencyCommand>& reader();
    bool operator==(const RemoveTodoDependencyCommand&) const = default;
};

struct RecordPromptCopiedCommand {
    std::int64_t todo_id = 0;
    std::optional<std::string> actor_name{};

    static const RecordReader<RecordPromptCopiedCommand>& reader();
    bool operator==(const RecordPromptCopiedCommand&) const = default;
};

struct SetTodoPanelVisibilityCommand {
    std::int64_t todo_id = 0;
    // The flags say hidden, so false means shown, and a fresh record describes both panels as
    // visible.
    bool description_panel_hidden = false;
    bool execution_panel_hidden = false;

    static const RecordReader<SetTodoPanelVisibilityCommand>& reader();
    bool operator==(const SetTodoPanelVisibilityCommand&) const = default;
};

struct SetTodoTocVisibilityCommand {
    std::int64_t todo_id = 0;
    bool description_toc_hidden = false;
    bool artifact_toc_hidden = false;

    static const RecordReader<SetTodoTocVisibilityCommand>& reader();
    bool operator==(const SetTodoTocVisibilityCommand&) const = default;
};

struct OpenTodoArtifactCommand {
    std::int64_t todo_id = 0;

    static const RecordReader<OpenTodoArtifactCommand>& reader();
    bool operator==(const OpenTodoArtifactCommand&) const = default;
};

struct GenerateTodoTitleCommand {
    std::int64_t todo_id = 0;

    static const RecordReader<GenerateTodoTitleCommand>& reader();
    bool operator==(const GenerateTodoTitleCommand&) const = default;
};

// Time.

struct StartTimerCommand {
    std::int64_t todo_id = 0;

    static const RecordReader<StartTimerCommand>& reader();
    bool operator==(const StartTimerCommand&) const = default;
};

struct AddManualTimeLogCommand {
    std::int64_t todo_id = 0;
    // Whole seconds: a minute and a half is 90, and a fraction of a second can't be held.
    std::int64_t duration_seconds = 0;

    static const RecordReader<AddManualTimeLogCommand>& reader();
    bool operator==(const AddManualTimeLogCommand&) const = default;
};

struct UpdateTimeLogDurationCommand {
    // The record doesn't carry the task, so code that needs it has to find it through the time
    // log.
    std::int64_t time_log_id = 0;
    std::int64_t duration_seconds = 0;

    static const RecordReader<UpdateTimeLogDurationCommand>& reader();
    bool operator==(const UpdateTimeLogDurationCommand&) const = default;
};

struct DeleteTimeLogCommand {
    std::int64_t time_log_id = 0;

    static const RecordReader<DeleteTimeLogCommand>& reader();
    bool operator==(const DeleteTimeLogCommand&) const = default;
};

// Messages.

struct MessageTodoCommand {
    std::int64_t todo_id = 0;
    // A plain string, unlike the optional message of the state commands, so no test for presence
    // is needed before use.
    std::string message{};
    std::optional<std::string> actor_name{};
    std::optional<std::string> conversation_id{};
    std::optional<std::string> link{};

    static const RecordReader<MessageTodoCommand>& reader();
    bool operator==(const MessageTodoCommand&) const = default;
};

struct MarkTodoMessagesReadCommand {
    std::int64_t todo_id = 0;

    static const RecordReader<MarkTodoMessagesReadCommand>& reader();
    bool operator==(const MarkTodoMessagesReadCommand&) const = default;
};

struct ClearTodoMessagesCommand {
    std::int64_t todo_id = 0;

    static const RecordReader<ClearTodoMessagesCommand>& reader();
    bool operator==(const ClearTodoMessagesCommand&) const = default;
};

// The message's row id as text; the command turns it into a number.
struct DeleteMessageCommand {
    // Because it is text, "15" and "015" are unequal under == although both spell the same number.
    std::string message_id{};

    static const RecordReader<DeleteMessageCommand>& reader();
    bool operator==(const DeleteMessageCommand&) const = default;
};

// Agent sessions and execution terminals.

struct StartAgentSessionCommand {
    std::int64_t todo_id = 0;
    std::string provider{};
    std::string prompt{};

    static const RecordReader<StartAgentSessionCommand>& reader();
    bool operator==(const StartAgentSessionCommand&) const = default;
};

struct StopAgentSessionCommand {
    // Sessions go by a text id while terminals go by the integer pty_id, so the two can't be mixed
    // up without a type error.
    std::string session_id{};

    static const RecordReader<StopAgentSessionCommand>& reader();
    bool operator==(const StopAgentSessionCommand&) const = default;
};

struct StartExecutionTerminalCommand {
    std::int64_t todo_id = 0;
    std::string kind{};
    // The type lets a prompt and a session to resume be set together, so a command has to handle
    // that pair as well as each alone.
    std::optional<std::string> prompt{};
    std::optional<std::string> resume_session_id{};

    static const RecordReader<StartExecutionTerminalCommand>& reader();
    bool operator==(const StartExecutionTerminalCommand&) const = default;
};

struct CloseExecutionTerminalCommand {
    std::int64_t pty_id = 0;

    static const RecordReader<CloseExecutionTerminalCommand>& reader();
    bool operator==(const CloseExecutionTerminalCommand&) const = default;
};

struct RenameExecutionTerminalCommand {
    std::int64_t pty_id = 0;
    std::string label{};

    static const RecordReader<RenameExecutionTerminalCommand>& reader();
    bool operator==(const RenameExecutionTerminalCommand&) const = default;
};

struct OpenExternalTerminalCommand {
    std::int64_t pty_id = 0;

    static const RecordReader<OpenExternalTerminalCommand>& reader();
    bool operator==(const OpenExternalTerminalCommand&) const = default;
};
}  // namespace commands::models
