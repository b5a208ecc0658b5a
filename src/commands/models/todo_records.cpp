/*
 * Maps the JSON arguments of the task, time, message, agent-session and terminal commands onto
 * their C++ records. A reader() pairs members with camelCase keys in a constant array, builds one
 * table from it on the first call and returns the same reference afterwards. Row order is part of
 * the interface, because an array argument is matched by position and an object by key. The tables
 * state shape and presence only; ranges of ids, indexes and durations, and the words allowed in
 * text fields, are not expressed in them.
 */
#include "commands/models/todo_records.h"

namespace commands::models {

// Task creation, order, links and deletion.

const RecordReader<CreateTodoCommand>& CreateTodoCommand::reader() {
    using R = CreateTodoCommand;
    // {"projectId": 3, "title": "Plan"} is enough and leaves the other three members as nullopt.
    // In array form parentId is the fourth element and position the fifth, so a row added in the
    // middle would shift both.
    static constexpr Field<R> kFields[] = {
        field<&R::project_id>("projectId", kRequired),
        field<&R::title>("title", kRequired),
        field<&R::description_markdown>("descriptionMarkdown", kOptional),
        field<&R::parent_id>("parentId", kOptional),
        field<&R::position>("position", kOptional),
    };
    // A record descriptor views its fields through a span and doesn't own them, which is why the
    // rows have static storage: they must outlive this call. C++ runs the initialization of a
    // local static once, even when several threads make the first call together.
    static const RecordReader<R> table("CreateTodoCommand", kFields);
    return table;
}

const RecordReader<CreateSubtaskCommand>& CreateSubtaskCommand::reader() {
    using R = CreateSubtaskCommand;
    // The key is parentTodoId here but parentId in CreateTodoCommand. Keys match byte for byte, so
    // one can't replace the other, and null is refused because this parent is required.
    static constexpr Field<R> kFields[] = {
        field<&R::parent_todo_id>("parentTodoId", kRequired),
        field<&R::title>("title", kRequired),
    };
    static const RecordReader<R> table("CreateSubtaskCommand", kFields);
    return table;
}

const RecordReader<ReorderTodoCommand>& ReorderTodoCommand::reader() {
    using R = ReorderTodoCommand;
    // A default of none accepts null just as an optional row does, so both newProjectId and
    // newParentId can be null. [12, null, 4, 0] reads as task 12, no project, parent 4, index 0.
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::new_project_id>("newProjectId", defaulted(DefaultValue::none())),
        field<&R::new_parent_id>("newParentId", kOptional),
        field<&R::new_index>("newIndex", kRequired),
    };
    static const RecordReader<R> table("ReorderTodoCommand", kFields);
    return table;
}

const RecordReader<LinkTodoCommand>& LinkTodoCommand::reader() {
    using R = LinkTodoCommand;
    // In [7, 2, 0] the source is 7, the target parent 2 and the position 0. The first two rows are
    // both integers, so exchanging them would reverse the link without a refusal.
    static constexpr Field<R> kFields[] = {
        field<&R::source_todo_id>("sourceTodoId", kRequired),
        field<&R::target_parent_todo_id>("targetParentTodoId", kRequired),
        field<&R::position>("position", kOptional),
    };
    static const RecordReader<R> table("LinkTodoCommand", kFields);
    return table;
}

const RecordReader<DeleteTodoCommand>& DeleteTodoCommand::reader() {
    using R = DeleteTodoCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
    };
    static const RecordReader<R> table("DeleteTodoCommand", kFields);
    return table;
}

const RecordReader<DeleteTodosCommand>& DeleteTodosCommand::reader() {
    using R = DeleteTodosCommand;
    // The list is a single field, so the array form nests it: [[4, 9]] names two tasks, while [4,
    // 9] puts an integer where a list is expected. The row sets no minimum length and no rule
    // against repeated ids.
    static constexpr Field<R> kFields[] = {
        field<&R::todo_ids>("todoIds", kRequired),
    };
    static const RecordReader<R> table("DeleteTodosCommand", kFields);
    return table;
}

// Task fields and state.

const RecordReader<UpdateTodoStateCommand>& UpdateTodoStateCommand::reader() {
    using R = UpdateTodoStateCommand;
    // The state arrives as a string label that is read leniently, so the accepted spellings are
    // not listed in this row. For the optional texts, none and "" stay apart: a missing message is
    // nullopt, an empty one is a text of length zero.
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::state>("state", kRequired),
        field<&R::message>("message", kOptional),
        field<&R::actor_name>("actorName", kOptional),
        field<&R::conversation_id>("conversationId", kOptional),
        field<&R::link>("link", kOptional),
    };
    static const RecordReader<R> table("UpdateTodoStateCommand", kFields);
    return table;
}

const RecordReader<UpdateTodosStateCommand>& UpdateTodosStateCommand::reader() {
    using R = UpdateTodosStateCommand;
    // These rows match UpdateTodoStateCommand except for the first, which takes a list. A single
    // state, message and link serve the whole list. The two tables are separate, so a field added
    // to one has to be added to the other by hand.
    static constexpr Field<R> kFields[] = {
        field<&R::todo_ids>("todoIds", kRequired),
        field<&R::state>("state", kRequired),
        field<&R::message>("message", kOptional),
        field<&R::actor_name>("actorName", kOptional),
        field<&R::conversation_id>("conversationId", kOptional),
        field<&R::link>("link", kOptional),
    };
    static const RecordReader<R> table("UpdateTodosStateCommand", kFields);
    return table;
}

const RecordReader<UpdateTodoTitleCommand>& UpdateTodoTitleCommand::reader() {
    using R = UpdateTodoTitleCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::title>("title", kRequired),
        field<&R::actor_name>("actorName", kOptional),
    };
    static const RecordReader<R> table("UpdateTodoTitleCommand", kFields);
    return table;
}

const RecordReader<UpdateTodoDescriptionCommand>& UpdateTodoDescriptionCommand::reader() {
    using R = UpdateTodoDescriptionCommand;
    // CreateTodoCommand has this text as optional, but here it is required: null or a missing key
    // is refused, and an empty description has to be sent as "".
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::description_markdown>("descriptionMarkdown", kRequired),
        field<&R::actor_name>("actorName", kOptional),
    };
    static const RecordReader<R> table("UpdateTodoDescriptionCommand", kFields);
    return table;
}

const RecordReader<UpdateTodoJournalCommand>& UpdateTodoJournalCommand::reader() {
    using R = UpdateTodoJournalCommand;
    // The description, journal and artifact tables differ only in one key. In array form the keys
    // vanish, so [8, "text", null] fits all three and only the chosen command tells them apart.
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::journal_markdown>("journalMarkdown", kRequired),
        field<&R::actor_name>("actorName", kOptional),
    };
    static const RecordReader<R> table("UpdateTodoJournalCommand", kFields);
    return table;
}

const RecordReader<UpdateTodoArtifactCommand>& UpdateTodoArtifactCommand::reader() {
    using R = UpdateTodoArtifactCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::artifact_markdown>("artifactMarkdown", kRequired),
        field<&R::actor_name>("actorName", kOptional),
    };
    static const RecordReader<R> table("UpdateTodoArtifactCommand", kFields);
    return table;
}

const RecordReader<UpdateTodoPriorityCommand>& UpdateTodoPriorityCommand::reader() {
    using R = UpdateTodoPriorityCommand;
    // The priority is plain text and not a kind of its own as the state is, so an unknown word
    // passes this table and reaches the command.
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::priority>("priority", kRequired),
        field<&R::actor_name>("actorName", kOptional),
    };
    static const RecordReader<R> table("UpdateTodoPriorityCommand", kFields);
    return table;
}

const RecordReader<UpdateTodoDeadlineCommand>& UpdateTodoDeadlineCommand::reader() {
    using R = UpdateTodoDeadlineCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::deadline>("deadline", kOptional),
        field<&R::actor_name>("actorName", kOptional),
    };
    static const RecordReader<R> table("UpdateTodoDeadlineCommand", kFields);
    return table;
}

const RecordReader<UpdateTodoContextProjectCommand>& UpdateTodoContextProjectCommand::reader() {
    using R = UpdateTodoContextProjectCommand;
    // None clears the project, whether it comes from null or from a missing key. The number 0 is
    // not another way to say none; it is read as the id 0.
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::context_project_id>("contextProjectId", kOptional),
        field<&R::actor_name>("actorName", kOptional),
    };
    static const RecordReader<R> table("UpdateTodoContextProjectCommand", kFields);
    return table;
}

const RecordReader<SetTodoStarredCommand>& SetTodoStarredCommand::reader() {
    using R = SetTodoStarredCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::starred>("starred", kRequired),
        field<&R::actor_name>("actorName", kOptional),
    };
    static const RecordReader<R> table("SetTodoStarredCommand", kFields);
    return table;
}

const RecordReader<SetTodoTagsCommand>& SetTodoTagsCommand::reader() {
    using R = SetTodoTagsCommand;
    // The tags are nested in array form: [8, ["ui", "bug"], null] gives two tags and no actor. As
    // the list is required, having no tags is written as [] and not as null.
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::tags>("tags", kRequired),
        field<&R::actor_name>("actorName", kOptional),
    };
    static const RecordReader<R> table("SetTodoTagsCommand", kFields);
    return table;
}

const RecordReader<AddTodoDependencyCommand>& AddTodoDependencyCommand::reader() {
    using R = AddTodoDependencyCommand;
    // Row order carries the direction: [5, 3] says that 5 depends on 3. Both are integers, so a
    // swap would turn the dependency round without a refusal.
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::depends_on_todo_id>("dependsOnTodoId", kRequired),
    };
    static const RecordReader<R> table("AddTodoDependencyCommand", kFields);
    return table;
}

const RecordReader<RemoveTodoDependencyCommand>& RemoveTodoDependencyCommand::reader() {
    using R = RemoveTodoDependencyCommand;
    // Keep this order equal to that of AddTodoDependencyCommand, so that [5, 3] names the same
    // pair when it is removed as when it was added.
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::depends_on_todo_id>("dependsOnTodoId", kRequired),
    };
    static const RecordReader<R> table("RemoveTodoDependencyCommand", kFields);
    return table;
}

const RecordReader<RecordPromptCopiedCommand>& RecordPromptCopiedCommand::reader() {
    using R = RecordPromptCopiedCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::actor_name>("actorName", kOptional),
    };
    static const RecordReader<R> table("RecordPromptCopiedCommand", kFields);
    return table;
}

const RecordReader<SetTodoPanelVisibilityCommand>& SetTodoPanelVisibilityCommand::reader() {
    using R = SetTodoPanelVisibilityCommand;
    // Both flags are required, so a caller that changes one panel has to send the other's value
    // too. [4, true, false] asks for a hidden description panel and a visible execution panel.
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::description_panel_hidden>("descriptionPanelHidden", kRequired),
        field<&R::execution_panel_hidden>("executionPanelHidden", kRequired),
    };
    static const RecordReader<R> table("SetTodoPanelVisibilityCommand", kFields);
    return table;
}

const RecordReader<SetTodoTocVisibilityCommand>& SetTodoTocVisibilityCommand::reader() {
    using R = SetTodoTocVisibilityCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::description_toc_hidden>("descriptionTocHidden", kRequired),
        field<&R::artifact_toc_hidden>("artifactTocHidden", kRequired),
    };
    static const RecordReader<R> table("SetTodoTocVisibilityCommand", kFields);
    return table;
}

const RecordReader<OpenTodoArtifactCommand>& OpenTodoArtifactCommand::reader() {
    using R = OpenTodoArtifactCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
    };
    static const RecordReader<R> table("OpenTodoArtifactCommand", kFields);
    return table;
}

const RecordReader<GenerateTodoTitleCommand>& GenerateTodoTitleCommand::reader() {
    using R = GenerateTodoTitleCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
    };
    static const RecordReader<R> table("GenerateTodoTitleCommand", kFields);
    return table;
}

// Time.

const RecordReader<StartTimerCommand>& StartTimerCommand::reader() {
    using R = StartTimerCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
    };
    static const RecordReader<R> table("StartTimerCommand", kFields);
    return table;
}

const RecordReader<AddManualTimeLogCommand>& AddManualTimeLogCommand::reader() {
    using R = AddManualTimeLogCommand;
    // Durations are whole seconds, so ninety minutes on task 8 is [8, 5400]. The row states no
    // lower limit; 0 and negative numbers are integers to it as well.
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::duration_seconds>("durationSeconds", kRequired),
    };
    static const RecordReader<R> table("AddManualTimeLogCommand", kFields);
    return table;
}

const RecordReader<UpdateTimeLogDurationCommand>& UpdateTimeLogDurationCommand::reader() {
    using R = UpdateTimeLogDurationCommand;
    // The first element is a time log's id and not a task's. An array meant for
    // AddManualTimeLogCommand has the same shape and would be read here with its task id taken as
    // a log id.
    static constexpr Field<R> kFields[] = {
        field<&R::time_log_id>("timeLogId", kRequired),
        field<&R::duration_seconds>("durationSeconds", kRequired),
    };
    static const RecordReader<R> table("UpdateTimeLogDurationCommand", kFields);
    return table;
}

const RecordReader<DeleteTimeLogCommand>& DeleteTimeLogCommand::reader() {
    using R = DeleteTimeLogCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::time_log_id>("timeLogId", kRequired),
    };
    static const RecordReader<R> table("DeleteTimeLogCommand", kFields);
    return table;
}

// Messages.

const RecordReader<MessageTodoCommand>& MessageTodoCommand::reader() {
    using R = MessageTodoCommand;
    // The message is required here but optional in the state commands. With no state in front of
    // it, it is the second element of the array form and not the third.
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::message>("message", kRequired),
        field<&R::actor_name>("actorName", kOptional),
        field<&R::conversation_id>("conversationId", kOptional),
        field<&R::link>("link", kOptional),
    };
    static const RecordReader<R> table("MessageTodoCommand", kFields);
    return table;
}

const RecordReader<MarkTodoMessagesReadCommand>& MarkTodoMessagesReadCommand::reader() {
    using R = MarkTodoMessagesReadCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
    };
    static const RecordReader<R> table("MarkTodoMessagesReadCommand", kFields);
    return table;
}

const RecordReader<ClearTodoMessagesCommand>& ClearTodoMessagesCommand::reader() {
    using R = ClearTodoMessagesCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
    };
    static const RecordReader<R> table("ClearTodoMessagesCommand", kFields);
    return table;
}

const RecordReader<DeleteMessageCommand>& DeleteMessageCommand::reader() {
    using R = DeleteMessageCommand;
    // The id is text, unlike those of tasks and time logs: "15" is accepted and the integer 15 is
    // refused. Since the conversion happens in the command, a text such as "abc" gets through this
    // table.
    static constexpr Field<R> kFields[] = {
        field<&R::message_id>("messageId", kRequired),
    };
    static const RecordReader<R> table("DeleteMessageCommand", kFields);
    return table;
}

// Agent sessions and execution terminals.

const RecordReader<StartAgentSessionCommand>& StartAgentSessionCommand::reader() {
    using R = StartAgentSessionCommand;
    // The prompt is required, while StartExecutionTerminalCommand has the same key as optional, so
    // arguments that suit one command may be refused by the other.
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::provider>("provider", kRequired),
        field<&R::prompt>("prompt", kRequired),
    };
    static const RecordReader<R> table("StartAgentSessionCommand", kFields);
    return table;
}

const RecordReader<StopAgentSessionCommand>& StopAgentSessionCommand::reader() {
    using R = StopAgentSessionCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::session_id>("sessionId", kRequired),
    };
    static const RecordReader<R> table("StopAgentSessionCommand", kFields);
    return table;
}

const RecordReader<StartExecutionTerminalCommand>& StartExecutionTerminalCommand::reader() {
    using R = StartExecutionTerminalCommand;
    // The two optional rows are independent, so both, either or neither may be given. To resume
    // without a prompt in array form, null must hold the third place: [8, "x", null, "s1"].
    static constexpr Field<R> kFields[] = {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::kind>("kind", kRequired),
        field<&R::prompt>("prompt", kOptional),
        field<&R::resume_session_id>("resumeSessionId", kOptional),
    };
    static const RecordReader<R> table("StartExecutionTerminalCommand", kFields);
    return table;
}

const RecordReader<CloseExecutionTerminalCommand>& CloseExecutionTerminalCommand::reader() {
    using R = CloseExecutionTerminalCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::pty_id>("ptyId", kRequired),
    };
    static const RecordReader<R> table("CloseExecutionTerminalCommand", kFields);
    return table;
}

const RecordReader<RenameExecutionTerminalCommand>& RenameExecutionTerminalCommand::reader() {
    using R = RenameExecutionTerminalCommand;
    // [2, "build"] labels terminal 2. As the label is required, null can't be used to remove one.
    static constexpr Field<R> kFields[] = {
        field<&R::pty_id>("ptyId", kRequired),
        field<&R::label>("label", kRequired),
    };
    static const RecordReader<R> table("RenameExecutionTerminalCommand", kFields);
    return table;
}

const RecordReader<OpenExternalTerminalCommand>& OpenExternalTerminalCommand::reader() {
    using R = OpenExternalTerminalCommand;
    // The row equals that of CloseExecutionTerminalCommand, so [2] reads equally well for both and
    // a wrongly chosen command is not noticed while reading.
    static constexpr Field<R> kFields[] = {
        field<&R::pty_id>("ptyId", kRequired),
    };
    static const RecordReader<R> table("OpenExternalTerminalCommand", kFields);
    return table;
}
}  // namespace commands::models
