#include "commands/models/todo_records.h"

namespace commands::models {

// Task creation, order, links and deletion.

const RecordReader<CreateTodoCommand>& CreateTodoCommand::reader() {
    using R = CreateTodoCommand;
    static const RecordReader<R> table("CreateTodoCommand", {
        field<&R::project_id>("projectId", kRequired),
        field<&R::title>("title", kRequired),
        field<&R::description_markdown>("descriptionMarkdown", kOptional),
        field<&R::parent_id>("parentId", kOptional),
        field<&R::position>("position", kOptional),
    });
    return table;
}

const RecordReader<CreateSubtaskCommand>& CreateSubtaskCommand::reader() {
    using R = CreateSubtaskCommand;
    static const RecordReader<R> table("CreateSubtaskCommand", {
        field<&R::parent_todo_id>("parentTodoId", kRequired),
        field<&R::title>("title", kRequired),
    });
    return table;
}

const RecordReader<ReorderTodoCommand>& ReorderTodoCommand::reader() {
    using R = ReorderTodoCommand;
    static const RecordReader<R> table("ReorderTodoCommand", {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::new_project_id>("newProjectId", defaulted(DefaultValue::none())),
        field<&R::new_parent_id>("newParentId", kOptional),
        field<&R::new_index>("newIndex", kRequired),
    });
    return table;
}

const RecordReader<LinkTodoCommand>& LinkTodoCommand::reader() {
    using R = LinkTodoCommand;
    static const RecordReader<R> table("LinkTodoCommand", {
        field<&R::source_todo_id>("sourceTodoId", kRequired),
        field<&R::target_parent_todo_id>("targetParentTodoId", kRequired),
        field<&R::position>("position", kOptional),
    });
    return table;
}

const RecordReader<DeleteTodoCommand>& DeleteTodoCommand::reader() {
    using R = DeleteTodoCommand;
    static const RecordReader<R> table("DeleteTodoCommand", {
        field<&R::todo_id>("todoId", kRequired),
    });
    return table;
}

const RecordReader<DeleteTodosCommand>& DeleteTodosCommand::reader() {
    using R = DeleteTodosCommand;
    static const RecordReader<R> table("DeleteTodosCommand", {
        field<&R::todo_ids>("todoIds", kRequired),
    });
    return table;
}

// Task fields and state.

const RecordReader<UpdateTodoStateCommand>& UpdateTodoStateCommand::reader() {
    using R = UpdateTodoStateCommand;
    static const RecordReader<R> table("UpdateTodoStateCommand", {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::state>("state", kRequired),
        field<&R::message>("message", kOptional),
        field<&R::actor_name>("actorName", kOptional),
        field<&R::conversation_id>("conversationId", kOptional),
        field<&R::link>("link", kOptional),
    });
    return table;
}

const RecordReader<UpdateTodosStateCommand>& UpdateTodosStateCommand::reader() {
    using R = UpdateTodosStateCommand;
    static const RecordReader<R> table("UpdateTodosStateCommand", {
        field<&R::todo_ids>("todoIds", kRequired),
        field<&R::state>("state", kRequired),
        field<&R::message>("message", kOptional),
        field<&R::actor_name>("actorName", kOptional),
        field<&R::conversation_id>("conversationId", kOptional),
        field<&R::link>("link", kOptional),
    });
    return table;
}

const RecordReader<UpdateTodoTitleCommand>& UpdateTodoTitleCommand::reader() {
    using R = UpdateTodoTitleCommand;
    static const RecordReader<R> table("UpdateTodoTitleCommand", {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::title>("title", kRequired),
        field<&R::actor_name>("actorName", kOptional),
    });
    return table;
}

const RecordReader<UpdateTodoDescriptionCommand>& UpdateTodoDescriptionCommand::reader() {
    using R = UpdateTodoDescriptionCommand;
    static const RecordReader<R> table("UpdateTodoDescriptionCommand", {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::description_markdown>("descriptionMarkdown", kRequired),
        field<&R::actor_name>("actorName", kOptional),
    });
    return table;
}

const RecordReader<UpdateTodoJournalCommand>& UpdateTodoJournalCommand::reader() {
    using R = UpdateTodoJournalCommand;
    static const RecordReader<R> table("UpdateTodoJournalCommand", {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::journal_markdown>("journalMarkdown", kRequired),
        field<&R::actor_name>("actorName", kOptional),
    });
    return table;
}

const RecordReader<UpdateTodoArtifactCommand>& UpdateTodoArtifactCommand::reader() {
    using R = UpdateTodoArtifactCommand;
    static const RecordReader<R> table("UpdateTodoArtifactCommand", {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::artifact_markdown>("artifactMarkdown", kRequired),
        field<&R::actor_name>("actorName", kOptional),
    });
    return table;
}

const RecordReader<UpdateTodoPriorityCommand>& UpdateTodoPriorityCommand::reader() {
    using R = UpdateTodoPriorityCommand;
    static const RecordReader<R> table("UpdateTodoPriorityCommand", {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::priority>("priority", kRequired),
        field<&R::actor_name>("actorName", kOptional),
    });
    return table;
}

const RecordReader<UpdateTodoDeadlineCommand>& UpdateTodoDeadlineCommand::reader() {
    using R = UpdateTodoDeadlineCommand;
    static const RecordReader<R> table("UpdateTodoDeadlineCommand", {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::deadline>("deadline", kOptional),
        field<&R::actor_name>("actorName", kOptional),
    });
    return table;
}

const RecordReader<UpdateTodoContextProjectCommand>& UpdateTodoContextProjectCommand::reader() {
    using R = UpdateTodoContextProjectCommand;
    static const RecordReader<R> table("UpdateTodoContextProjectCommand", {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::context_project_id>("contextProjectId", kOptional),
        field<&R::actor_name>("actorName", kOptional),
    });
    return table;
}

const RecordReader<SetTodoStarredCommand>& SetTodoStarredCommand::reader() {
    using R = SetTodoStarredCommand;
    static const RecordReader<R> table("SetTodoStarredCommand", {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::starred>("starred", kRequired),
        field<&R::actor_name>("actorName", kOptional),
    });
    return table;
}

const RecordReader<SetTodoTagsCommand>& SetTodoTagsCommand::reader() {
    using R = SetTodoTagsCommand;
    static const RecordReader<R> table("SetTodoTagsCommand", {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::tags>("tags", kRequired),
        field<&R::actor_name>("actorName", kOptional),
    });
    return table;
}

const RecordReader<AddTodoDependencyCommand>& AddTodoDependencyCommand::reader() {
    using R = AddTodoDependencyCommand;
    static const RecordReader<R> table("AddTodoDependencyCommand", {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::depends_on_todo_id>("dependsOnTodoId", kRequired),
    });
    return table;
}

const RecordReader<RemoveTodoDependencyCommand>& RemoveTodoDependencyCommand::reader() {
    using R = RemoveTodoDependencyCommand;
    static const RecordReader<R> table("RemoveTodoDependencyCommand", {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::depends_on_todo_id>("dependsOnTodoId", kRequired),
    });
    return table;
}

const RecordReader<RecordPromptCopiedCommand>& RecordPromptCopiedCommand::reader() {
    using R = RecordPromptCopiedCommand;
    static const RecordReader<R> table("RecordPromptCopiedCommand", {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::actor_name>("actorName", kOptional),
    });
    return table;
}

const RecordReader<SetTodoPanelVisibilityCommand>& SetTodoPanelVisibilityCommand::reader() {
    using R = SetTodoPanelVisibilityCommand;
    static const RecordReader<R> table("SetTodoPanelVisibilityCommand", {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::description_panel_hidden>("descriptionPanelHidden", kRequired),
        field<&R::execution_panel_hidden>("executionPanelHidden", kRequired),
    });
    return table;
}

const RecordReader<SetTodoTocVisibilityCommand>& SetTodoTocVisibilityCommand::reader() {
    using R = SetTodoTocVisibilityCommand;
    static const RecordReader<R> table("SetTodoTocVisibilityCommand", {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::description_toc_hidden>("descriptionTocHidden", kRequired),
        field<&R::artifact_toc_hidden>("artifactTocHidden", kRequired),
    });
    return table;
}

const RecordReader<OpenTodoArtifactCommand>& OpenTodoArtifactCommand::reader() {
    using R = OpenTodoArtifactCommand;
    static const RecordReader<R> table("OpenTodoArtifactCommand", {
        field<&R::todo_id>("todoId", kRequired),
    });
    return table;
}

const RecordReader<GenerateTodoTitleCommand>& GenerateTodoTitleCommand::reader() {
    using R = GenerateTodoTitleCommand;
    static const RecordReader<R> table("GenerateTodoTitleCommand", {
        field<&R::todo_id>("todoId", kRequired),
    });
    return table;
}

// Time.

const RecordReader<StartTimerCommand>& StartTimerCommand::reader() {
    using R = StartTimerCommand;
    static const RecordReader<R> table("StartTimerCommand", {
        field<&R::todo_id>("todoId", kRequired),
    });
    return table;
}

const RecordReader<AddManualTimeLogCommand>& AddManualTimeLogCommand::reader() {
    using R = AddManualTimeLogCommand;
    static const RecordReader<R> table("AddManualTimeLogCommand", {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::duration_seconds>("durationSeconds", kRequired),
    });
    return table;
}

const RecordReader<UpdateTimeLogDurationCommand>& UpdateTimeLogDurationCommand::reader() {
    using R = UpdateTimeLogDurationCommand;
    static const RecordReader<R> table("UpdateTimeLogDurationCommand", {
        field<&R::time_log_id>("timeLogId", kRequired),
        field<&R::duration_seconds>("durationSeconds", kRequired),
    });
    return table;
}

const RecordReader<DeleteTimeLogCommand>& DeleteTimeLogCommand::reader() {
    using R = DeleteTimeLogCommand;
    static const RecordReader<R> table("DeleteTimeLogCommand", {
        field<&R::time_log_id>("timeLogId", kRequired),
    });
    return table;
}

// Messages.

const RecordReader<MessageTodoCommand>& MessageTodoCommand::reader() {
    using R = MessageTodoCommand;
    static const RecordReader<R> table("MessageTodoCommand", {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::message>("message", kRequired),
        field<&R::actor_name>("actorName", kOptional),
        field<&R::conversation_id>("conversationId", kOptional),
        field<&R::link>("link", kOptional),
    });
    return table;
}

const RecordReader<MarkTodoMessagesReadCommand>& MarkTodoMessagesReadCommand::reader() {
    using R = MarkTodoMessagesReadCommand;
    static const RecordReader<R> table("MarkTodoMessagesReadCommand", {
        field<&R::todo_id>("todoId", kRequired),
    });
    return table;
}

const RecordReader<ClearTodoMessagesCommand>& ClearTodoMessagesCommand::reader() {
    using R = ClearTodoMessagesCommand;
    static const RecordReader<R> table("ClearTodoMessagesCommand", {
        field<&R::todo_id>("todoId", kRequired),
    });
    return table;
}

const RecordReader<DeleteMessageCommand>& DeleteMessageCommand::reader() {
    using R = DeleteMessageCommand;
    static const RecordReader<R> table("DeleteMessageCommand", {
        field<&R::message_id>("messageId", kRequired),
    });
    return table;
}

// Agent sessions and execution terminals.

const RecordReader<StartAgentSessionCommand>& StartAgentSessionCommand::reader() {
    using R = StartAgentSessionCommand;
    static const RecordReader<R> table("StartAgentSessionCommand", {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::provider>("provider", kRequired),
        field<&R::prompt>("prompt", kRequired),
    });
    return table;
}

const RecordReader<StopAgentSessionCommand>& StopAgentSessionCommand::reader() {
    using R = StopAgentSessionCommand;
    static const RecordReader<R> table("StopAgentSessionCommand", {
        field<&R::session_id>("sessionId", kRequired),
    });
    return table;
}

const RecordReader<StartExecutionTerminalCommand>& StartExecutionTerminalCommand::reader() {
    using R = StartExecutionTerminalCommand;
    static const RecordReader<R> table("StartExecutionTerminalCommand", {
        field<&R::todo_id>("todoId", kRequired),
        field<&R::kind>("kind", kRequired),
        field<&R::prompt>("prompt", kOptional),
        field<&R::resume_session_id>("resumeSessionId", kOptional),
    });
    return table;
}

const RecordReader<CloseExecutionTerminalCommand>& CloseExecutionTerminalCommand::reader() {
    using R = CloseExecutionTerminalCommand;
    static const RecordReader<R> table("CloseExecutionTerminalCommand", {
        field<&R::pty_id>("ptyId", kRequired),
    });
    return table;
}

const RecordReader<RenameExecutionTerminalCommand>& RenameExecutionTerminalCommand::reader() {
    using R = RenameExecutionTerminalCommand;
    static const RecordReader<R> table("RenameExecutionTerminalCommand", {
        field<&R::pty_id>("ptyId", kRequired),
        field<&R::label>("label", kRequired),
    });
    return table;
}

const RecordReader<OpenExternalTerminalCommand>& OpenExternalTerminalCommand::reader() {
    using R = OpenExternalTerminalCommand;
    static const RecordReader<R> table("OpenExternalTerminalCommand", {
        field<&R::pty_id>("ptyId", kRequired),
    });
    return table;
}
}  // namespace commands::models
