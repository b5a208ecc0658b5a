/*
 * Checks how read_record turns parsed JSON into command records, first by the exact text of its
 * refusals and then by the records it yields. The two main tests are tables: a row holds JSON text
 * and a function tied to one record type, so a single loop can run rows for many types. The text
 * goes through parse, then through refusal_of or a closure made by reads_as, and both of these
 * call read_record. A last test compares a value before and after a read. Rows share no changing
 * state, so their order doesn't matter.
 */
#include "commands/models/record_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "commands/models/records.h"

namespace {

using namespace commands::models;

// Parses a row's JSON and returns the value. EXPECT_TRUE is needed rather than ASSERT_TRUE,
// because the fatal form returns without a value and won't compile in a function that returns
// base::Json. The unnamed namespace lets another test source define its own parse and still link
// into the same program.
base::Json parse(std::string_view text) {
    auto parsed = base::parse_json(text);
    EXPECT_TRUE(parsed) << text;
    // After a syntax error there is no value to dereference, so a default Json, which is null,
    // goes on instead. The null row for CreateTodoCommand shows what then happens: the reader
    // refuses it as neither object nor array, and the row fails in its own check instead of
    // crashing.
    return parsed ? *parsed : base::Json();
}

// Reduces one read to a string, so that a table can compare refusals of different record types.
// The type appears in the template argument alone: refusal_of<CreateTodoCommand> and
// refusal_of<DeleteTodosCommand> have the same signature, which lets both fit MessageCase::read. R
// can't be deduced from the Json argument and has to be written out.
template <typename R>
std::string refusal_of(const base::Json& value) {
    const auto read = read_record<R>(value);
    // An accepted value yields this marker, which no row wants. If a projectId of 1.0 were read
    // after all, the comparison would fail and print the marker beside the wanted message, and
    // error() is not called on a result that holds a record.
    if (read) return "<read>";
    // Holds every refusal to the invalid-input kind, so the rows needn't state it. A message with
    // the right words but another kind fails here, and its text is still returned for comparison.
    EXPECT_TRUE(read.error().is_invalid_input());
    return read.error().message();
}

// One refusal row, filled by position: the reader to call, the JSON to give it, and the whole
// message it must return.
struct MessageCase {
    // A plain function pointer is enough because refusal_of carries no data; rows differ only in
    // the instantiation they point to. The check in ValueCase has to carry a wanted record and
    // can't be stored this way.
    std::string (*read)(const base::Json&);
    std::string_view json;
    // Numbers are wanted in the reader's spelling, not the row's: 1e3 becomes 1000.0 and 2.5e-7
    // becomes 0.00000025. Size decides the wording. 9223372036854775808 is 2^63, too large for i64
    // but still an unsigned 64-bit integer, so it is an invalid value. 18446744073709551616 is
    // 2^64, fits neither, and is reported as a floating point with rounded digits.
    std::string_view want;
};

// Fixes both the wording and which problem is reported first. In an object, present members are
// checked before missing ones: {"title": 5} is refused for the integer although projectId is
// absent too. In an array, elements are read by position and surplus length is judged afterwards:
// [1, 2, null, null, null, 0] is refused for the 2, not for its six elements. A surplus element's
// own type doesn't matter, so a sixth element of 0.5 gives the same length message as 0.
TEST(RecordReader, RefusalMessages) {
    // A short array reports the first position that is absent and has no default, not the number
    // of elements given. For ReorderTodoCommand, [5] gives length 2: position 0 is read, position
    // 1 takes a default, position 2 has none. [5, 7] also gives 2, and [5, 7, null] gives 3.
    // Likewise [] for UpdateAppSettingsCommand gives 2, as its first two fields have defaults and
    // mcpEnabled has none. A nullable field may be left out of an object, but an array must hold a
    // null for it unless it has a default, so [1, "a"] fails for CreateTodoCommand.
    const MessageCase cases[] = {
        // Missing fields are reported in declaration order, after every present member.
        {refusal_of<CreateTodoCommand>, R"({})", "missing field `projectId`"},
        {refusal_of<CreateTodoCommand>, R"({"projectId": 1})", "missing field `title`"},
        {refusal_of<CreateTodoCommand>, R"({"title": 5})", "invalid type: integer `5`, expected a string"},
        // Members are visited in key order, not text order.
        {refusal_of<CreateTodoCommand>, R"({"title": 5, "projectId": "x"})",
         R"(invalid type: string "x", expected i64)"},
        {refusal_of<UpdateAppSettingsCommand>,
         R"({"appContextMarkdown": "", "folderOpenApp": "code", "markdownEditorFontFamily": "a",
             "markdownEditorFontSize": "b", "markdownEditorMaxImageHeight": "c", "theme": "dark"})",
         "missing field `mcpEnabled`"},
        {refusal_of<UpdateProjectPromptSettingsCommand>, R"({"projectId": 1, "aiTaskDescriptionMode": "x"})",
         "missing field `aiDefaultIncludeProjectNotes`"},
        {refusal_of<SetTodoPanelVisibilityCommand>, R"({"todoId": 1, "descriptionPanelHidden": true})",
         "missing field `executionPanelHidden`"},
        {refusal_of<StartAgentSessionCommand>, R"({"todoId": 1, "provider": "codex"})", "missing field `prompt`"},
        {refusal_of<RenameExecutionTerminalCommand>, R"({"ptyId": 1})", "missing field `label`"},

        // Integers: floats of every spelling, and values outside 64 bits.
        {refusal_of<CreateTodoCommand>, R"({"projectId": 1.0, "title": "a"})",
         "invalid type: floating point `1.0`, expected i64"},
        {refusal_of<CreateTodoCommand>, R"({"projectId": 1e3, "title": "a"})",
         "invalid type: floating point `1000.0`, expected i64"},
        {refusal_of<CreateTodoCommand>, R"({"projectId": 2.5e-7, "title": "a"})",
         "invalid type: floating point `0.00000025`, expected i64"},
        {refusal_of<CreateTodoCommand>, R"({"projectId": -0.0, "title": "a"})",
         "invalid type: floating point `-0.0`, expected i64"},
        {refusal_of<CreateTodoCommand>, R"({"projectId": 9223372036854775808, "title": "a"})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {refusal_of<CreateTodoCommand>, R"({"projectId": 18446744073709551615, "title": "a"})",
         "invalid value: integer `18446744073709551615`, expected i64"},
        {refusal_of<CreateTodoCommand>, R"({"projectId": 18446744073709551616, "title": "a"})",
         "invalid type: floating point `18446744073709552000.0`, expected i64"},
        {refusal_of<CreateTodoCommand>, R"({"projectId": -9223372036854775809, "title": "a"})",
         "invalid type: floating point `-9223372036854776000.0`, expected i64"},
        {refusal_of<CreateTodoCommand>, R"({"projectId": 1, "title": "a", "position": 0.5})",
         "invalid type: floating point `0.5`, expected i64"},
        {refusal_of<UpdateAppSettingsCommand>, R"({"homeProjectId": 3.0})",
         "invalid type: floating point `3.0`, expected i64"},

        // Port numbers.
        {refusal_of<StartRemoteTunnelCommand>, R"({"sshHost": "h", "serverPort": 65536})",
         "invalid value: integer `65536`, expected u16"},
        {refusal_of<StartRemoteTunnelCommand>, R"({"sshHost": "h", "serverPort": -1})",
         "invalid value: integer `-1`, expected u16"},
        {refusal_of<StartRemoteTunnelCommand>, R"({"sshHost": "h", "serverPort": 8080.5})",
         "invalid type: floating point `8080.5`, expected u16"},
        {refusal_of<StartRemoteTunnelCommand>, R"({"sshHost": "h", "serverPort": "8080"})",
         R"(invalid type: string "8080", expected u16)"},
        {refusal_of<StartRemoteTunnelCommand>, R"({"sshHost": "h", "serverPort": 22, "localPort": 70000})",
         "invalid value: integer `70000`, expected u16"},

        // Null and other wrong types; defaults apply to absence alone.
        {refusal_of<CreateTodoCommand>, R"({"projectId": 1, "title": null})", "invalid type: null, expected a string"},
        {refusal_of<CreateTodoCommand>, R"({"projectId": 1, "title": true})",
         "invalid type: boolean `true`, expected a string"},
        {refusal_of<CreateTodoCommand>, R"({"projectId": 1, "title": [1]})",
         "invalid type: sequence, expected a string"},
        {refusal_of<CreateTodoCommand>, R"({"projectId": 1, "title": {}})", "invalid type: map, expected a string"},
        {refusal_of<CreateTodoCommand>, R"({"projectId": 1, "title": "a", "parentId": "2"})",
         R"(invalid type: string "2", expected i64)"},
        {refusal_of<CreateTodoCommand>, R"({"projectId": "a\"b\\c\n\t\r\u0000\u0001\u007f\u0085é'"})",
         R"(invalid type: string "a\"b\\c\n\t\r\0\u{1}\u{7f}\u{85}é'", expected i64)"},
        {refusal_of<UpdateAppSettingsCommand>, R"({"folderOpenApp": null})", "invalid type: null, expected a string"},
        {refusal_of<CreateProjectCommand>, R"({"name": "n", "workingDirectory": "w", "displayIdPrefix": "P",
                                              "inheritParent": null})",
         "invalid type: null, expected a boolean"},
        {refusal_of<UpdateProjectSettingsCommand>, R"({"mainBranch": null})", "invalid type: null, expected a string"},
        {refusal_of<UpdateProjectSettingsCommand>, R"({"client": null})", "invalid type: null, expected a string"},
        {refusal_of<UpdateProjectSettingsCommand>, R"({"terminalWslEnabled": null})",
         "invalid type: null, expected a boolean"},
        {refusal_of<SetTodoPanelVisibilityCommand>,
         R"({"todoId": 1, "descriptionPanelHidden": "true", "executionPanelHidden": false})",
         R"(invalid type: string "true", expected a boolean)"},
        {refusal_of<DeleteMessageCommand>, R"({"messageId": 12})", "invalid type: integer `12`, expected a string"},
        {refusal_of<StopAgentSessionCommand>, R"({"sessionId": 3})", "invalid type: integer `3`, expected a string"},

        // Task states.
        {refusal_of<UpdateTodoStateCommand>, R"({"todoId": 1, "state": "Later"})", "unknown todo state: later"},
        {refusal_of<UpdateTodoStateCommand>, R"({"todoId": 1, "state": "In-Box"})", "unknown todo state: inbox"},
        {refusal_of<UpdateTodoStateCommand>, R"({"todoId": 1, "state": "to\tdo"})", "unknown todo state: to\tdo"},
        {refusal_of<UpdateTodoStateCommand>, R"({"todoId": 1, "state": 3})",
         "invalid type: integer `3`, expected a string"},
        {refusal_of<UpdateTodosStateCommand>, R"({"todoIds": [1], "state": null})",
         "invalid type: null, expected a string"},

        // Lists: the first refused element is reported without its position.
        {refusal_of<DeleteTodosCommand>, R"({"todoIds": [1, "2"]})", R"(invalid type: string "2", expected i64)"},
        {refusal_of<DeleteTodosCommand>, R"({"todoIds": [1, 2.5, "x"]})",
         "invalid type: floating point `2.5`, expected i64"},
        {refusal_of<DeleteTodosCommand>, R"({"todoIds": 5})", "invalid type: integer `5`, expected a sequence"},
        {refusal_of<DeleteTodosCommand>, R"({"todoIds": null})", "invalid type: null, expected a sequence"},
        {refusal_of<SetTodoTagsCommand>, R"({"todoId": 1, "tags": ["a", 1]})",
         "invalid type: integer `1`, expected a string"},
        {refusal_of<AppendSlowdownProfileRecordsCommand>, R"({"records": {}})",
         "invalid type: map, expected a sequence"},

        // Array form lengths.
        {refusal_of<CreateTodoCommand>, R"([1, "a"])",
         "invalid length 2, expected struct CreateTodoCommand with 5 elements"},
        {refusal_of<CreateTodoCommand>, R"([1, "a", null, null, null, 0])",
         "invalid length 6, expected fewer elements in array"},
        {refusal_of<CreateTodoCommand>, R"(["1"])", R"(invalid type: string "1", expected i64)"},
        {refusal_of<CreateTodoCommand>, R"([1, 2, null, null, null, 0])",
         "invalid type: integer `2`, expected a string"},
        {refusal_of<CreateTodoCommand>, R"([1, "a", null, null, null, 0.5])",
         "invalid length 6, expected fewer elements in array"},
        {refusal_of<DeleteTodoCommand>, R"([])", "invalid length 0, expected struct DeleteTodoCommand with 1 element"},
        {refusal_of<ReorderTodoCommand>, R"([5])",
         "invalid length 2, expected struct ReorderTodoCommand with 4 elements"},
        {refusal_of<ReorderTodoCommand>, R"([5, 7])",
         "invalid length 2, expected struct ReorderTodoCommand with 4 elements"},
        {refusal_of<ReorderTodoCommand>, R"([5, 7, null])",
         "invalid length 3, expected struct ReorderTodoCommand with 4 elements"},
        {refusal_of<ReorderTodoCommand>, R"([5, "7"])", R"(invalid type: string "7", expected i64)"},
        {refusal_of<MessageTodoCommand>, R"([1, "hi"])",
         "invalid length 2, expected struct MessageTodoCommand with 5 elements"},
        {refusal_of<CreateProjectCommand>, R"(["n", "w"])",
         "invalid length 2, expected struct CreateProjectCommand with 5 elements"},
        {refusal_of<CreateProjectCommand>, R"(["n", "w", "P", null, null])", "invalid type: null, expected a boolean"},
        {refusal_of<UpdateAppSettingsCommand>, R"(["", "code"])",
         "invalid length 2, expected struct UpdateAppSettingsCommand with 16 elements"},
        {refusal_of<UpdateAppSettingsCommand>, R"([])",
         "invalid length 2, expected struct UpdateAppSettingsCommand with 16 elements"},
        {refusal_of<UpdateAppSettingsCommand>, R"(["", "code", true, "t", "c", "x", "k", false, 1, 2, true, false])",
         "invalid length 12, expected struct UpdateAppSettingsCommand with 16 elements"},
        {refusal_of<UpdateProjectSettingsCommand>, R"([1, "n", "", "w", "P", "a", "o"])",
         "invalid length 10, expected struct UpdateProjectSettingsCommand with 12 elements"},
        {refusal_of<UpdateProjectSettingsCommand>, R"([1, "n", "", "w", "P", "a", "o", "main", false, true])",
         "invalid length 10, expected struct UpdateProjectSettingsCommand with 12 elements"},
        {refusal_of<StartRemoteTunnelCommand>, R"(["h", 22])",
         "invalid length 2, expected struct StartRemoteTunnelCommand with 3 elements"},
        {refusal_of<ProjectActionsDirectoryCommand>, R"([1])",
         "invalid length 1, expected struct ProjectActionsDirectoryCommand with 3 elements"},

        // Neither object nor array.
        {refusal_of<CreateTodoCommand>, R"("abc")", R"(invalid type: string "abc", expected struct CreateTodoCommand)"},
        {refusal_of<CreateTodoCommand>, R"(null)", "invalid type: null, expected struct CreateTodoCommand"},
        {refusal_of<CreateTodoCommand>, R"(7)", "invalid type: integer `7`, expected struct CreateTodoCommand"},
        {refusal_of<CreateTodoCommand>, R"(-7)", "invalid type: integer `-7`, expected struct CreateTodoCommand"},
        {refusal_of<CreateTodoCommand>, R"(false)", "invalid type: boolean `false`, expected struct CreateTodoCommand"},
        {refusal_of<DeleteTodoCommand>, R"(1.5)",
         "invalid type: floating point `1.5`, expected struct DeleteTodoCommand"},
    };
    // All rows report from this one line, so the JSON is streamed to tell them apart. EXPECT_EQ
    // lets the loop go on, and one run shows all the rows that differ.
    for (const auto& c : cases) EXPECT_EQ(c.read(parse(c.json)), c.want) << c.json;
}

// Builds the check for one wanted record and hides R behind std::function, so rows of different
// record types fit one table. R is deduced from the argument, so the record must be named, as in
// reads_as(CreateTodoCommand{.project_id = -3}); a bare braced list would give nothing to deduce
// from. No JSON is read until the loop calls the result.
template <typename R>
std::function<testing::AssertionResult(const base::Json&)> reads_as(R want) {
    // The closure has to own the record: the parameter is gone by the time the loop runs, and a
    // reference to it would dangle. Constants such as plain are copied into the parameter first,
    // so the move leaves them intact for the other rows that use them.
    return [want = std::move(want)](const base::Json& value) -> testing::AssertionResult {
        const auto got = read_record<R>(value);
        // Must come before got is dereferenced, since a refused read holds no record. The reader's
        // message goes into the result and explains the failure.
        if (!got) return testing::AssertionFailure() << "refused: " << got.error().message();
        // Asks the record type for == and nothing more, so records need no stream operator. The
        // report therefore doesn't tell which field differs; the row's JSON is the lead to follow.
        if (!(*got == want)) return testing::AssertionFailure() << "read a different record";
        return testing::AssertionSuccess();
    };
}

// One accepting row: the JSON text, and a check that reads it and compares the outcome with the
// record stored inside.
struct ValueCase {
    std::string_view json;
    // std::function demands a copyable callable, so a record with a move-only member could not be
    // used with reads_as.
    std::function<testing::AssertionResult(const base::Json&)> check;
};

// Covers input that must be accepted. For a nullable field, null and absence give the same record.
// Lists come back as written, repeats and order included: [3, 3] keeps both ids, and the tags b,
// a, b are neither sorted nor merged.
TEST(RecordReader, ReadsPresenceNullsAndKinds) {
    using core::TodoState;
    // Leaves the parent, description and position at the record's own initial values. The row
    // without those keys, the row with nulls and the array with three nulls must all equal it.
    const CreateTodoCommand plain{.project_id = 1, .title = "a"};
    // Zero is a real index here and has to be supplied in the array form: [5, null, null, 0] is
    // read, while [5, 7, null] is refused with length 3 in the other table.
    const ReorderTodoCommand reorder{.todo_id = 5, .new_index = 0};
    // Wanted for three spellings, ready-to-test, Ready To Test and READY_TO_TEST, so letter case
    // and a hyphen, space or underscore between the words make no difference. A tab is not treated
    // that way: the refusal table has one inside a state name, and it isn't recognised.
    const UpdateTodoStateCommand ready{.todo_id = 1, .state = TodoState::ReadyToTest};
    // 65535 is the largest u16, one below the 65536 that the refusal table turns away. The low end
    // has its own row, where the local port is set to 0 rather than left at none.
    const StartRemoteTunnelCommand tunnel{.ssh_host = "h", .server_port = 65535};
    // Leaves out the parent project and inherit_parent. Both have defaults in the array form too,
    // so ["n", "w", "P"] is complete and ["n", "w", "P", 4] fills just the parent. A null is
    // accepted for parentProjectId but refused for inheritParent, which is not nullable.
    const CreateProjectCommand project{.name = "n", .working_directory = "w", .display_id_prefix = "P"};
    // Settings rows spell out the defaults they expect: without markdownEditorFontSize the record
    // holds 12px, and the 13-element array, which ends just before the three editor fields, gets
    // the same. Its empty folder_open_app stays empty instead of becoming code. INT64_MIN is
    // written for -9223372036854775808 because C++ has no negative literals and the digits alone
    // exceed a signed 64-bit integer. For RemoteInvokeCommand, args of {} or [] must arrive as an
    // empty object or array, not as none.
    const ValueCase cases[] = {
        {R"({"projectId": 1, "title": "a"})", reads_as(plain)},
        {R"({"projectId": 1, "title": "a", "parentId": null, "descriptionMarkdown": null, "position": null})",
         reads_as(plain)},
        {R"([1, "a", null, null, null])", reads_as(plain)},
        // Unrecognised keys are skipped without looking at their values; matching is exact.
        {R"({"projectId": 1, "title": "a", "Title": 7, "extra": {"x": [1]}, "ProjectId": null})", reads_as(plain)},
        {R"({"projectId": 1, "title": "a", " title": 7, "parent_id": "x"})", reads_as(plain)},
        // A key repeated in the text keeps its last value.
        {R"({"projectId": 1, "title": "x", "title": "a"})", reads_as(plain)},
        {R"({"projectId": -3, "title": ""})", reads_as(CreateTodoCommand{.project_id = -3})},
        {R"({"projectId": 9223372036854775807, "title": "  x  "})",
         reads_as(CreateTodoCommand{.project_id = 9223372036854775807, .title = "  x  "})},
        {R"({"projectId": -9223372036854775808, "title": "a", "position": 0, "parentId": -1})",
         reads_as(CreateTodoCommand{.project_id = INT64_MIN, .title = "a", .parent_id = -1, .position = 0})},

        {R"({"todoId": 5, "newIndex": 0})", reads_as(reorder)},
        {R"({"todoId": 5, "newProjectId": null, "newParentId": null, "newIndex": 0})", reads_as(reorder)},
        {R"([5, null, null, 0])", reads_as(reorder)},
        {R"([5, 2, 3, 4])",
         reads_as(ReorderTodoCommand{.todo_id = 5, .new_project_id = 2, .new_parent_id = 3, .new_index = 4})},

        {R"({"todoId": 1, "state": "ready-to-test"})", reads_as(ready)},
        {R"({"todoId": 1, "state": "Ready To Test"})", reads_as(ready)},
        {R"({"todoId": 1, "state": "READY_TO_TEST"})", reads_as(ready)},
        {R"({"todoIds": [3, 3], "state": "Done"})",
         reads_as(UpdateTodosStateCommand{.todo_ids = {3, 3}, .state = TodoState::Done})},
        {R"({"todoIds": []})", reads_as(DeleteTodosCommand{})},
        {R"({"todoId": 1, "tags": []})", reads_as(SetTodoTagsCommand{.todo_id = 1})},
        {R"({"todoId": 1, "tags": ["b", "a", "b"]})",
         reads_as(SetTodoTagsCommand{.todo_id = 1, .tags = {"b", "a", "b"}})},
        {R"({"ptyId": 1, "label": ""})", reads_as(RenameExecutionTerminalCommand{.pty_id = 1})},
        {R"({"todoId": 1, "deadline": null})", reads_as(UpdateTodoDeadlineCommand{.todo_id = 1})},
        {R"({"todoId": 1, "kind": "codex"})", reads_as(StartExecutionTerminalCommand{.todo_id = 1, .kind = "codex"})},
        {R"([1, "hi", null, null, null])", reads_as(MessageTodoCommand{.todo_id = 1, .message = "hi"})},

        {R"({"sshHost": "h", "serverPort": 65535})", reads_as(tunnel)},
        {R"({"sshHost": "h", "serverPort": 65535, "localPort": null})", reads_as(tunnel)},
        {R"(["h", 65535, null])", reads_as(tunnel)},
        {R"({"sshHost": "h", "serverPort": 0, "localPort": 0})",
         reads_as(StartRemoteTunnelCommand{.ssh_host = "h", .server_port = 0, .local_port = 0})},

        // JSON values arrive unchanged; only absence and null are none.
        {R"({"baseUrl": "u", "command": "c"})", reads_as(RemoteInvokeCommand{.base_url = "u", .command = "c"})},
        {R"({"baseUrl": "u", "command": "c", "args": null})",
         reads_as(RemoteInvokeCommand{.base_url = "u", .command = "c"})},
        {R"({"baseUrl": "u", "command": "c", "args": {}})",
         reads_as(RemoteInvokeCommand{.base_url = "u", .command = "c", .args = base::Json::object()})},
        {R"({"baseUrl": "u", "command": "c", "args": []})",
         reads_as(RemoteInvokeCommand{.base_url = "u", .command = "c", .args = base::Json::array()})},
        {R"({"baseUrl": "u", "command": "c", "args": 1.5})",
         reads_as(RemoteInvokeCommand{.base_url = "u", .command = "c", .args = base::Json(1.5)})},
        {R"({"records": []})", reads_as(AppendSlowdownProfileRecordsCommand{})},
        {R"({"records": [{"a": 1}, 2, null, "x", [true]]})",
         reads_as(AppendSlowdownProfileRecordsCommand{.records = {base::Json{{"a", 1}}, base::Json(2), base::Json(),
                                                                  base::Json("x"), base::Json::array({true})}})},

        // Defaults: absent fields take them, present values (empty text included) stay.
        {R"({"name": "n", "workingDirectory": "w", "displayIdPrefix": "P"})", reads_as(project)},
        {R"({"name": "n", "workingDirectory": "w", "displayIdPrefix": "P", "parentProjectId": null})",
         reads_as(project)},
        {R"(["n", "w", "P"])", reads_as(project)},
        {R"(["n", "w", "P", 4])",
         reads_as(CreateProjectCommand{
             .name = "n", .working_directory = "w", .display_id_prefix = "P", .parent_project_id = 4})},
        {R"({"mcpEnabled": true, "theme": "t", "claudePath": "c", "codexPath": "x", "taskTitler": "k",
             "deepLinkFallback": false, "homeProjectId": -4, "projectAccentBorderWidth": 2,
             "slowdownProfilerEnabled": true, "terminalTmuxEnabled": false, "externalTerminalOpeners": "o"})",
         reads_as(UpdateAppSettingsCommand{.app_context_markdown = "",
                                           .folder_open_app = "code",
                                           .mcp_enabled = true,
                                           .theme = "t",
                                           .claude_path = "c",
                                           .codex_path = "x",
                                           .task_titler = "k",
                                           .deep_link_fallback = false,
                                           .home_project_id = -4,
                                           .project_accent_border_width = 2,
                                           .slowdown_profiler_enabled = true,
                                           .terminal_tmux_enabled = false,
                                           .external_terminal_openers = "o",
                                           .markdown_editor_font_family = "sans-serif",
                                           .markdown_editor_font_size = "12px",
                                           .markdown_editor_max_image_height = "none"})},
        {R"(["", "", true, "t", "c", "x", "k", false, -4, 2, true, false, "o"])",
         reads_as(UpdateAppSettingsCommand{.app_context_markdown = "",
                                           .folder_open_app = "",
                                           .mcp_enabled = true,
                                           .theme = "t",
                                           .claude_path = "c",
                                           .codex_path = "x",
                                           .task_titler = "k",
                                           .deep_link_fallback = false,
                                           .home_project_id = -4,
                                           .project_accent_border_width = 2,
                                           .slowdown_profiler_enabled = true,
                                           .terminal_tmux_enabled = false,
                                           .external_terminal_openers = "o",
                                           .markdown_editor_font_family = "sans-serif",
                                           .markdown_editor_font_size = "12px",
                                           .markdown_editor_max_image_height = "none"})},
        {R"({"projectId": 1, "name": "n", "workingDirectory": "w", "displayIdPrefix": "P",
             "actionsDirectory": "a", "projectFolderOpenApp": "o"})",
         reads_as(UpdateProjectSettingsCommand{.project_id = 1,
                                               .name = "n",
                                               .client = "",
                                               .working_directory = "w",
                                               .display_id_prefix = "P",
                                               .actions_directory = "a",
                                               .project_folder_open_app = "o",
                                               .main_branch = "main"})},
        {R"([1, "n", "c", "w", "P", "a", "o", "", true, true, null])",
         reads_as(UpdateProjectSettingsCommand{.project_id = 1,
                                               .name = "n",
                                               .client = "c",
                                               .working_directory = "w",
                                               .display_id_prefix = "P",
                                               .actions_directory = "a",
                                               .project_folder_open_app = "o",
                                               .main_branch = "",
                                               .terminal_wsl_enabled = true,
                                               .ai_default_include_project_notes = true})},
        {R"({"projectId": 1})", reads_as(ProjectActionsDirectoryCommand{.project_id = 1})},
        {R"([1, null, null])", reads_as(ProjectActionsDirectoryCommand{.project_id = 1})},
    };
    // The check returns an AssertionResult, so EXPECT_TRUE prints the reason it carries, a refusal
    // or a different record, together with the row's JSON.
    for (const auto& c : cases) EXPECT_TRUE(c.check(parse(c.json))) << c.json;
}

// Guards the caller's value against a reader that takes nested parts out of it. The records field
// holds Json elements as they are, so they have to be copied and not moved from the input.
TEST(RecordReader, LeavesTheValueUnchanged) {
    // Nests an array with a null inside an object inside a list, and adds an unrecognised key, so
    // a change at any of these levels shows up in the comparison.
    const base::Json value = parse(R"({"records": [{"b": 1, "a": [null]}], "other": 1})");
    // Must be taken before the read; comparing value with itself afterwards would prove nothing.
    const base::Json copy = value;
    const auto read = read_record<AppendSlowdownProfileRecordsCommand>(value);
    // Fatal, because read is dereferenced further down and a refused read holds no record.
    ASSERT_TRUE(read);
    EXPECT_EQ(value, copy);
    // The expected element comes from the copy, so it stays right even if the read had altered
    // value. One element is wanted: the unrecognised key must leave no trace in the record.
    EXPECT_EQ(read->records, std::vector<base::Json>{copy["records"][0]});
}

}  // namespace
