/*
 * Reads each listed command record twice, from a JSON object and from a JSON array, and expects
 * the same C++ record both times. both_forms packs the two texts and the wanted record into a
 * closure and labels it with the name in the record's descriptor; the test builds a table of these
 * and then runs them in turn. This ties together three things that have to agree: the JSON keys,
 * the position of a field in the array, and the member its value lands in. Building the table
 * reads no JSON; that happens in the final loop.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "commands/models/records.h"

namespace {

using namespace commands::models;

// A row reduced to a label and an action, with no trace of the record type left, which is what
// lets rows for different records share one array.
struct RecordCase {
    // A view and not a copy, so the text behind the descriptor's name has to outlive the table.
    std::string_view name;
    // Takes nothing, as the texts and the wanted record are inside the closure, and returns
    // nothing, as failures go straight to the test framework. The void return is also a
    // requirement: ASSERT_TRUE leaves the closure with a return that has no value.
    std::function<void()> check;
};

// Turns a row's text into a value. It is called while the loop's SCOPED_TRACE is active, so a
// failed parse is reported with the record's name as well as the text. The unnamed namespace keeps
// it apart from a helper with the same name and signature in another test source of the program.
base::Json parse(std::string_view text) {
    auto parsed = base::parse_json(text);
    // Can't be ASSERT_TRUE, which doesn't compile in a function with a return value. Execution
    // therefore goes on after a failure, and the return statement has to cope with an empty
    // result.
    EXPECT_TRUE(parsed) << text;
    // Dereferencing a failed result is not allowed, so a default Json takes its place. That is
    // null, neither object nor array, and read_record refuses it. A typo in a row thus shows up as
    // two failures: this parse, with the real cause, and then the refusal in both_forms.
    return parsed ? *parsed : base::Json();
}

// Every field holds a value that differs from its default and from its neighbours, so a field
// bound to the wrong member, key or position shows up.
template <typename R>
RecordCase both_forms(std::string_view object, std::string_view array, R want) {
    // Taken from the descriptor of R and not from the row, so the label can't drift from the type
    // in the template argument. The call is made while the table is built, before any row runs.
    const std::string_view name = record_descriptor<R>().name;
    // Captures by copy, because both_forms has returned long before the closure runs and
    // references to its parameters would dangle. The wanted record is stored in full. The two
    // texts are copied as views only, which works because the rows pass string literals, and those
    // last as long as the program; a std::string built for a row would not.
    return {name, [=] {
                // Both texts are held against the same wanted record. An object names its fields
                // by key; an array gives them in declaration order, so CreateSubtaskCommand is
                // {"parentTodoId": 106, "title": "title"} or [106, "title"]. A record with one
                // field still needs its own brackets in array form: DeleteTodoCommand is [115],
                // and DeleteTodosCommand is [[116, 117, 116]], where the outer pair is the record
                // and the inner pair its list.
                for (const std::string_view text : {object, array}) {
                    // The record type comes from R alone; the JSON doesn't say which one it is.
                    // [203, 204] would read just as well as LinkProjectCommand as it does as
                    // UnlinkProjectCommand, since both take a parent and a child project id. What
                    // is tested is the mapping of fields, not the choice of a record.
                    const auto got = read_record<R>(parse(text));
                    // Fatal, so that a refused result is not dereferenced. It leaves only the
                    // closure: if the object text is refused, this record's array text is skipped,
                    // but the next record still runs. The streamed message is evaluated on failure
                    // alone, which is when error() has something to return.
                    ASSERT_TRUE(got) << name << " " << text << ": " << got.error().message();
                    // Not fatal, so a mismatch in the object form doesn't hide the outcome of the
                    // array form. The pattern of failures helps: a wrong key spoils the object
                    // pass, a wrong position spoils the array pass, and a wrong member spoils
                    // both. Records are compared as a whole, so the differing field is not named
                    // in the report.
                    EXPECT_TRUE(*got == want) << name << " " << text;
                }
            }};
}

// Covers the plain mapping with fields filled in; refusals, nulls and defaults are the business of
// the reader's own tests. The table is written by hand and no code here enumerates the record
// types, so a new record is tested once it gets a row. A new field needs a value in the object, in
// the array and in the wanted record, and in the array it belongs at its declared position, not
// simply at the end.
TEST(CommandRecords, EveryRecordReadsFromObjectAndArray) {
    // Strings mostly repeat their own key and numbers climb through the table, so a misplaced
    // value shows where it came from. In CreateTodoCommand the parent is 104 and the position 105;
    // with the two members swapped the record would hold 105 and 104 and differ from the wanted
    // one. Neighbouring booleans are set to true and then false, since equal values would hide a
    // swap. [116, 117, 116] shows that a list keeps its order and repeats. The record type is
    // given explicitly because R can't be deduced from a braced initializer.
    const RecordCase cases[] = {
        both_forms<CreateTodoCommand>(
            R"({"projectId": 101, "title": "title", "descriptionMarkdown": "descriptionMarkdown", "parentId": 104, "position": 105})",
            R"([101, "title", "descriptionMarkdown", 104, 105])",
            {.project_id = 101,
             .title = "title",
             .description_markdown = "descriptionMarkdown",
             .parent_id = 104,
             .position = 105}),
        both_forms<CreateSubtaskCommand>(R"({"parentTodoId": 106, "title": "title"})", R"([106, "title"])",
                                         {.parent_todo_id = 106, .title = "title"}),
        both_forms<ReorderTodoCommand>(R"({"todoId": 108, "newProjectId": 109, "newParentId": 110, "newIndex": 111})",
                                       R"([108, 109, 110, 111])",
                                       {.todo_id = 108, .new_project_id = 109, .new_parent_id = 110, .new_index = 111}),
        both_forms<LinkTodoCommand>(R"({"sourceTodoId": 112, "targetParentTodoId": 113, "position": 114})",
                                    R"([112, 113, 114])",
                                    {.source_todo_id = 112, .target_parent_todo_id = 113, .position = 114}),
        both_forms<DeleteTodoCommand>(R"({"todoId": 115})", R"([115])", {.todo_id = 115}),
        both_forms<DeleteTodosCommand>(R"({"todoIds": [116, 117, 116]})", R"([[116, 117, 116]])",
                                       {.todo_ids = {116, 117, 116}}),
        both_forms<UpdateTodoStateCommand>(
            R"({"todoId": 117, "state": "needs feedback", "message": "message", "actorName": "actorName", "conversationId": "conversationId", "link": "link"})",
            R"([117, "needs feedback", "message", "actorName", "conversationId", "link"])",
            {.todo_id = 117,
             .state = core::TodoState::NeedsFeedback,
             .message = "message",
             .actor_name = "actorName",
             .conversation_id = "conversationId",
             .link = "link"}),
        both_forms<UpdateTodosStateCommand>(
            R"({"todoIds": [123, 124, 123], "state": "needs feedback", "message": "message", "actorName": "actorName", "conversationId": "conversationId", "link": "link"})",
            R"([[123, 124, 123], "needs feedback", "message", "actorName", "conversationId", "link"])",
            {.todo_ids = {123, 124, 123},
             .state = core::TodoState::NeedsFeedback,
             .message = "message",
             .actor_name = "actorName",
             .conversation_id = "conversationId",
             .link = "link"}),
        both_forms<UpdateTodoTitleCommand>(R"({"todoId": 129, "title": "title", "actorName": "actorName"})",
                                           R"([129, "title", "actorName"])",
                                           {.todo_id = 129, .title = "title", .actor_name = "actorName"}),
        both_forms<UpdateTodoDescriptionCommand>(
            R"({"todoId": 132, "descriptionMarkdown": "descriptionMarkdown", "actorName": "actorName"})",
            R"([132, "descriptionMarkdown", "actorName"])",
            {.todo_id = 132, .description_markdown = "descriptionMarkdown", .actor_name = "actorName"}),
        both_forms<UpdateTodoJournalCommand>(
            R"({"todoId": 135, "journalMarkdown": "journalMarkdown", "actorName": "actorName"})",
            R"([135, "journalMarkdown", "actorName"])",
            {.todo_id = 135, .journal_markdown = "journalMarkdown", .actor_name = "actorName"}),
        both_forms<UpdateTodoArtifactCommand>(
            R"({"todoId": 138, "artifactMarkdown": "artifactMarkdown", "actorName": "actorName"})",
            R"([138, "artifactMarkdown", "actorName"])",
            {.todo_id = 138, .artifact_markdown = "artifactMarkdown", .actor_name = "actorName"}),
        both_forms<UpdateTodoPriorityCommand>(R"({"todoId": 141, "priority": "priority", "actorName": "actorName"})",
                                              R"([141, "priority", "actorName"])",
                                              {.todo_id = 141, .priority = "priority", .actor_name = "actorName"}),
        both_forms<UpdateTodoDeadlineCommand>(R"({"todoId": 144, "deadline": "deadline", "actorName": "actorName"})",
                                              R"([144, "deadline", "actorName"])",
                                              {.todo_id = 144, .deadline = "deadline", .actor_name = "actorName"}),
        both_forms<UpdateTodoContextProjectCommand>(
            R"({"todoId": 147, "contextProjectId": 148, "actorName": "actorName"})", R"([147, 148, "actorName"])",
            {.todo_id = 147, .context_project_id = 148, .actor_name = "actorName"}),
        both_forms<SetTodoStarredCommand>(R"({"todoId": 150, "starred": true, "actorName": "actorName"})",
                                          R"([150, true, "actorName"])",
                                          {.todo_id = 150, .starred = true, .actor_name = "actorName"}),
        both_forms<SetTodoTagsCommand>(R"({"todoId": 153, "tags": ["b", "a"], "actorName": "actorName"})",
                                       R"([153, ["b", "a"], "actorName"])",
                                       {.todo_id = 153, .tags = {"b", "a"}, .actor_name = "actorName"}),
        both_forms<AddTodoDependencyCommand>(R"({"todoId": 156, "dependsOnTodoId": 157})", R"([156, 157])",
                                             {.todo_id = 156, .depends_on_todo_id = 157}),
        both_forms<RemoveTodoDependencyCommand>(R"({"todoId": 158, "dependsOnTodoId": 159})", R"([158, 159])",
                                                {.todo_id = 158, .depends_on_todo_id = 159}),
        both_forms<RecordPromptCopiedCommand>(R"({"todoId": 160, "actorName": "actorName"})", R"([160, "actorName"])",
                                              {.todo_id = 160, .actor_name = "actorName"}),
        both_forms<SetTodoPanelVisibilityCommand>(
            R"({"todoId": 162, "descriptionPanelHidden": true, "executionPanelHidden": false})",
            R"([162, true, false])",
            {.todo_id = 162, .description_panel_hidden = true, .execution_panel_hidden = false}),
        both_forms<SetTodoTocVisibilityCommand>(
            R"({"todoId": 165, "descriptionTocHidden": true, "artifactTocHidden": false})", R"([165, true, false])",
            {.todo_id = 165, .description_toc_hidden = true, .artifact_toc_hidden = false}),
        both_forms<OpenTodoArtifactCommand>(R"({"todoId": 168})", R"([168])", {.todo_id = 168}),
        both_forms<GenerateTodoTitleCommand>(R"({"todoId": 169})", R"([169])", {.todo_id = 169}),
        both_forms<StartTimerCommand>(R"({"todoId": 170})", R"([170])", {.todo_id = 170}),
        both_forms<AddManualTimeLogCommand>(R"({"todoId": 171, "durationSeconds": 172})", R"([171, 172])",
                                            {.todo_id = 171, .duration_seconds = 172}),
        both_forms<UpdateTimeLogDurationCommand>(R"({"timeLogId": 173, "durationSeconds": 174})", R"([173, 174])",
                                                 {.time_log_id = 173, .duration_seconds = 174}),
        both_forms<DeleteTimeLogCommand>(R"({"timeLogId": 175})", R"([175])", {.time_log_id = 175}),
        both_forms<MessageTodoCommand>(
            R"({"todoId": 176, "message": "message", "actorName": "actorName", "conversationId": "conversationId", "link": "link"})",
            R"([176, "message", "actorName", "conversationId", "link"])",
            {.todo_id = 176,
             .message = "message",
             .actor_name = "actorName",
             .conversation_id = "conversationId",
             .link = "link"}),
        both_forms<MarkTodoMessagesReadCommand>(R"({"todoId": 181})", R"([181])", {.todo_id = 181}),
        both_forms<ClearTodoMessagesCommand>(R"({"todoId": 182})", R"([182])", {.todo_id = 182}),
        both_forms<DeleteMessageCommand>(R"({"messageId": "messageId"})", R"(["messageId"])",
                                         {.message_id = "messageId"}),
        both_forms<StartAgentSessionCommand>(R"({"todoId": 184, "provider": "provider", "prompt": "prompt"})",
                                             R"([184, "provider", "prompt"])",
                                             {.todo_id = 184, .provider = "provider", .prompt = "prompt"}),
        both_forms<StopAgentSessionCommand>(R"({"sessionId": "sessionId"})", R"(["sessionId"])",
                                            {.session_id = "sessionId"}),
        both_forms<StartExecutionTerminalCommand>(
            R"({"todoId": 188, "kind": "kind", "prompt": "prompt", "resumeSessionId": "resumeSessionId"})",
            R"([188, "kind", "prompt", "resumeSessionId"])",
            {.todo_id = 188, .kind = "kind", .prompt = "prompt", .resume_session_id = "resumeSessionId"}),
        both_forms<CloseExecutionTerminalCommand>(R"({"ptyId": 192})", R"([192])", {.pty_id = 192}),
        both_forms<RenameExecutionTerminalCommand>(R"({"ptyId": 193, "label": "label"})", R"([193, "label"])",
                                                   {.pty_id = 193, .label = "label"}),
        both_forms<OpenExternalTerminalCommand>(R"({"ptyId": 195})", R"([195])", {.pty_id = 195}),
        both_forms<CreateProjectCommand>(
            R"({"name": "name", "workingDirectory": "workingDirectory", "displayIdPrefix": "displayIdPrefix", "parentProjectId": 199, "inheritParent": true})",
            R"(["name", "workingDirectory", "displayIdPrefix", 199, true])",
            {.name = "name",
             .working_directory = "workingDirectory",
             .display_id_prefix = "displayIdPrefix",
             .parent_project_id = 199,
             .inherit_parent = true}),
        both_forms<LinkProjectCommand>(R"({"parentProjectId": 201, "childProjectId": 202})", R"([201, 202])",
                                       {.parent_project_id = 201, .child_project_id = 202}),
        both_forms<UnlinkProjectCommand>(R"({"parentProjectId": 203, "childProjectId": 204})", R"([203, 204])",
                                         {.parent_project_id = 203, .child_project_id = 204}),
        both_forms<ReorderProjectLinkCommand>(R"({"parentProjectId": 205, "childProjectId": 206, "newIndex": 207})",
                                              R"([205, 206, 207])",
                                              {.parent_project_id = 205, .child_project_id = 206, .new_index = 207}),
        both_forms<RecordProjectUseCommand>(R"({"projectId": 208})", R"([208])", {.project_id = 208}),
        both_forms<UpdateProjectNotesCommand>(R"({"projectId": 209, "notesMarkdown": "notesMarkdown"})",
                                              R"([209, "notesMarkdown"])",
                                              {.project_id = 209, .notes_markdown = "notesMarkdown"}),
        both_forms<UpdateProjectStatusCommand>(R"({"projectId": 211, "status": "status"})", R"([211, "status"])",
                                               {.project_id = 211, .status = "status"}),
        both_forms<ProjectBackgroundImageCommand>(R"({"projectId": 213})", R"([213])", {.project_id = 213}),
        both_forms<ListProjectActionsCommand>(R"({"projectId": 214})", R"([214])", {.project_id = 214}),
        both_forms<CreateProjectActionCommand>(
            R"({"projectId": 215, "fileName": "fileName", "runtime": "runtime", "title": "title", "description": "description"})",
            R"([215, "fileName", "runtime", "title", "description"])",
            {.project_id = 215,
             .file_name = "fileName",
             .runtime = "runtime",
             .title = "title",
             .description = "description"}),
        both_forms<ProjectActionFileCommand>(R"({"projectId": 220, "fileName": "fileName"})", R"([220, "fileName"])",
                                             {.project_id = 220, .file_name = "fileName"}),
        both_forms<RunProjectActionCommand>(
            R"({"projectId": 222, "todoId": 223, "fileName": "fileName", "arguments": {"k": [1]}})",
            R"([222, 223, "fileName", {"k": [1]}])",
            {.project_id = 222, .todo_id = 223, .file_name = "fileName", .arguments = base::Json{{"k", {1}}}}),
        both_forms<ProjectActionsDirectoryCommand>(
            R"({"projectId": 226, "remoteHost": "remoteHost", "remotePath": "remotePath"})",
            R"([226, "remoteHost", "remotePath"])",
            {.project_id = 226, .remote_host = "remoteHost", .remote_path = "remotePath"}),
        both_forms<UpdateAppSettingsCommand>(
            R"({"appContextMarkdown": "appContextMarkdown", "folderOpenApp": "folderOpenApp", "mcpEnabled": true, "theme": "theme", "claudePath": "claudePath", "codexPath": "codexPath", "taskTitler": "taskTitler", "deepLinkFallback": false, "homeProjectId": 237, "projectAccentBorderWidth": 238, "slowdownProfilerEnabled": true, "terminalTmuxEnabled": false, "externalTerminalOpeners": "externalTerminalOpeners", "markdownEditorFontFamily": "markdownEditorFontFamily", "markdownEditorFontSize": "markdownEditorFontSize", "markdownEditorMaxImageHeight": "markdownEditorMaxImageHeight"})",
            R"(["appContextMarkdown", "folderOpenApp", true, "theme", "claudePath", "codexPath", "taskTitler", false, 237, 238, true, false, "externalTerminalOpeners", "markdownEditorFontFamily", "markdownEditorFontSize", "markdownEditorMaxImageHeight"])",
            {.app_context_markdown = "appContextMarkdown",
             .folder_open_app = "folderOpenApp",
             .mcp_enabled = true,
             .theme = "theme",
             .claude_path = "claudePath",
             .codex_path = "codexPath",
             .task_titler = "taskTitler",
             .deep_link_fallback = false,
             .home_project_id = 237,
             .project_accent_border_width = 238,
             .slowdown_profiler_enabled = true,
             .terminal_tmux_enabled = false,
             .external_terminal_openers = "externalTerminalOpeners",
             .markdown_editor_font_family = "markdownEditorFontFamily",
             .markdown_editor_font_size = "markdownEditorFontSize",
             .markdown_editor_max_image_height = "markdownEditorMaxImageHeight"}),
        both_forms<SetTaskListWidthCommand>(R"({"width": 245})", R"([245])", {.width = 245}),
        both_forms<SetTaskDetailDescriptionWidthCommand>(R"({"width": 246})", R"([246])", {.width = 246}),
        both_forms<SetMarkdownTocWidthCommand>(R"({"target": "target", "width": 248})", R"(["target", 248])",
                                               {.target = "target", .width = 248}),
        both_forms<SetMarkdownTocHiddenCommand>(R"({"hidden": true})", R"([true])", {.hidden = true}),
        both_forms<SetTaskDetailsRailHiddenCommand>(R"({"hidden": true})", R"([true])", {.hidden = true}),
        both_forms<SetMarkdownEditorModeCommand>(R"({"mode": "mode"})", R"(["mode"])", {.mode = "mode"}),
        both_forms<ChooseWorkingDirectoryCommand>(R"({"currentPath": "currentPath"})", R"(["currentPath"])",
                                                  {.current_path = "currentPath"}),
        both_forms<WorkingDirectoryCommand>(R"({"path": "path"})", R"(["path"])", {.path = "path"}),
        both_forms<OpenFilePathCommand>(R"({"path": "path"})", R"(["path"])", {.path = "path"}),
        both_forms<SaveEditorImageCommand>(
            R"({"projectId": 255, "todoId": 256, "scope": "scope", "fileName": "fileName", "mimeType": "mimeType", "base64Data": "base64Data"})",
            R"([255, 256, "scope", "fileName", "mimeType", "base64Data"])",
            {.project_id = 255,
             .todo_id = 256,
             .scope = "scope",
             .file_name = "fileName",
             .mime_type = "mimeType",
             .base64_data = "base64Data"}),
        both_forms<EnableTodoWorktreeCommand>(R"({"todoId": 261, "worktreeName": "worktreeName"})",
                                              R"([261, "worktreeName"])",
                                              {.todo_id = 261, .worktree_name = "worktreeName"}),
        both_forms<TodoWorktreeCommand>(R"({"todoId": 263})", R"([263])", {.todo_id = 263}),
        both_forms<SuggestTodoWorktreeNameCommand>(R"({"todoId": 264})", R"([264])", {.todo_id = 264}),
        both_forms<ProjectGitRepositoryCommand>(R"({"projectId": 265})", R"([265])", {.project_id = 265}),
        both_forms<ConnectProjectGitHubRepositoryCommand>(
            R"({"projectId": 266, "owner": "owner", "repoName": "repoName", "visibility": "visibility"})",
            R"([266, "owner", "repoName", "visibility"])",
            {.project_id = 266, .owner = "owner", .repo_name = "repoName", .visibility = "visibility"}),
        both_forms<AppendSlowdownProfileRecordsCommand>(R"({"records": [1, "x"]})", R"([[1, "x"]])",
                                                        {.records = {base::Json(1), base::Json("x")}}),
        both_forms<StartRemoteTunnelCommand>(R"({"sshHost": "sshHost", "serverPort": 2720, "localPort": 2730})",
                                             R"(["sshHost", 2720, 2730])",
                                             {.ssh_host = "sshHost", .server_port = 2720, .local_port = 2730}),
        both_forms<RemoteInvokeCommand>(R"({"baseUrl": "baseUrl", "command": "command", "args": {"k": [1]}})",
                                        R"(["baseUrl", "command", {"k": [1]}])",
                                        {.base_url = "baseUrl", .command = "command", .args = base::Json{{"k", {1}}}}),
        both_forms<UpdateProjectSettingsCommand>(
            R"({"projectId": 277, "name": "name", "client": "client", "workingDirectory": "workingDirectory", "displayIdPrefix": "displayIdPrefix", "actionsDirectory": "actionsDirectory", "projectFolderOpenApp": "projectFolderOpenApp", "mainBranch": "mainBranch", "terminalWslEnabled": true, "aiDefaultIncludeProjectNotes": false, "aiDefaultProvider": "aiDefaultProvider", "inheritParent": true})",
            R"([277, "name", "client", "workingDirectory", "displayIdPrefix", "actionsDirectory", "projectFolderOpenApp", "mainBranch", true, false, "aiDefaultProvider", true])",
            {.project_id = 277,
             .name = "name",
             .client = "client",
             .working_directory = "workingDirectory",
             .display_id_prefix = "displayIdPrefix",
             .actions_directory = "actionsDirectory",
             .project_folder_open_app = "projectFolderOpenApp",
             .main_branch = "mainBranch",
             .terminal_wsl_enabled = true,
             .ai_default_include_project_notes = false,
             .ai_default_provider = "aiDefaultProvider",
             .inherit_parent = true}),
        both_forms<UpdateProjectPromptSettingsCommand>(
            R"({"projectId": 289, "aiTaskDescriptionMode": "aiTaskDescriptionMode", "aiDefaultIncludeProjectNotes": true})",
            R"([289, "aiTaskDescriptionMode", true])",
            {.project_id = 289,
             .ai_task_description_mode = "aiTaskDescriptionMode",
             .ai_default_include_project_notes = true}),
    };
    // Rows are taken by reference, as copying one would copy its closure and the wanted record
    // inside. A failing row doesn't keep the later ones from running.
    for (const auto& c : cases) {
        // Adds the record's name to failures reported until this iteration ends. The one raised
        // inside parse depends on it, as its own message holds nothing but the JSON text.
        SCOPED_TRACE(c.name);
        // A fatal failure inside the closure comes back here as an ordinary return, so the loop
        // carries on with the next record. Calling an empty std::function would throw, but
        // both_forms fills it in for every row.
        c.check();
    }
}

}  // namespace
