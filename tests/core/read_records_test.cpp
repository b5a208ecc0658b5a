/*
 * Checks how records become JSON in three forms: text written directly, a tree that keeps
 * declaration order, and a value with sorted keys. Most tests build a record by hand, compare its
 * text with a literal, and then pass it to a shared helper that holds the three forms against each
 * other. The literals pin the exact output, while the helper catches one form drifting from the
 * others. Escaping is tested first, then absent values and empty lists, key order, and nested
 * records.
 */
#include "core/read/read_records.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using base::Json;
using base::OrderedJson;

// Returns the keys in the order the object iterates over them, so one helper shows declaration
// order for the ordered tree and alphabetical order for the sorted value.
template <typename J>
std::vector<std::string> keys_of(const J& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

// The one-pass text and the ordered tree must print the same bytes, and the sorted value must
// hold the same content once printed.
template <typename R>
void expect_forms_agree(const R& record) {
    // The first check compares bytes, so key order and escaping both matter. The second parses
    // both sides and compares content, since the sorted value prints its keys in another order.
    const std::string text = core::ipc_text(record);
    EXPECT_EQ(text, base::dump_compact(core::ipc_json(record)));
    EXPECT_EQ(Json::parse(text), Json::parse(base::dump_compact(core::json_value(record))));
}

TEST(ReadRecords, TextsAreEscapedOnlyWhereJsonRequires) {
    struct Case {
        std::string_view title;
        std::string_view written;
    };
    // The row of control bytes gives its length of 4 explicitly, because a view made from the bare
    // literal would end at the leading zero byte. The invalid byte 0xFF turns into EF BF BD, the
    // UTF-8 form of the replacement character U+FFFD.
    const Case cases[] = {
        {"line\nbreak \"quoted\"", R"("line\nbreak \"quoted\"")"},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"a/b\\c", R"("a/b\\c")"},
        {"\b\t\f\r", R"("\b\t\f\r")"},
        {std::string_view("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        // Bytes that are not UTF-8 are replaced, never passed through.
        {"bad\xFFtext", "\"bad\xEF\xBF\xBDtext\""},
    };
    for (const auto& c : cases) {
        // This record is written as a single string field, so the expected text is just the
        // escaped title inside {"name":...}.
        const core::WorktreeNameSuggestion record{std::string(c.title)};
        EXPECT_EQ(core::ipc_text(record), "{\"name\":" + std::string(c.written) + "}") << c.title;
        expect_forms_agree(record);
    }
}

// The writer looks at eight bytes at a time: a byte that needs a look must be found wherever
// it stands in the word, in a long run and at the ends.
TEST(ReadRecords, EveryByteThatNeedsAnEscapeIsFoundWhereverItStands) {
    // The zero byte is built with a count, since a literal would give an empty string. The last
    // entry is the first half of a two-byte character: followed by an 'a' or by the end of the
    // text, it is invalid either way.
    const std::vector<std::string> specials = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f",
                                               "\xC3\xA9", "\xF0\x9F\x98\x80", "\xFF", "\xC3"};
    for (const auto& special : specials) {
        // `length` counts the filler letters, not the special bytes. Lengths 0 to 20 with every
        // insert position give 231 titles for each special. The longest, with a one-byte special,
        // has 21 bytes: two full words of eight and five bytes over.
        for (std::size_t length = 0; length <= 20; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                std::string title(length, 'a');
                title.insert(at, special);
                const core::WorktreeNameSuggestion record{title};
                // The expected text comes from printing the tree, so this test shows that the two
                // writers agree, while the literals in the test above fix what the output is. The
                // message names the position, as a failure may depend on it alone.
                EXPECT_EQ(core::ipc_text(record), base::dump_compact(core::ipc_json(record)))
                    << "length " << length << " at " << at << " special " << static_cast<int>(special[0]);
            }
        }
    }
}

TEST(ReadRecords, AbsentValuesAreNullAndEmptyListsStay) {
    // `exited` is a copy in which just the exit code changes, so its state still reads "running"
    // in the expected texts. The code is written from its own field and does not depend on the
    // state.
    core::ExecutionTerminalSummary running{3, 7, "Shell", "terminal", "running", std::nullopt};
    core::ExecutionTerminalSummary exited = running;
    exited.exit_code = -1;
    struct Case {
        std::string name;
        std::string written;
        std::string want;
    };
    // Everything but the id keeps its default, which shows what an untouched task prints: null for
    // absent single values, [] for lists and "To Do" for the state.
    core::TodoSummary bare;
    bare.id = 1;
    // Being const, the value cannot gain a key through the lookups below.
    const Json todo = core::json_value(bare);
    const Case cases[] = {
        {"running terminal", core::ipc_text(running),
         R"({"todoId":3,"ptyId":7,"label":"Shell","kind":"terminal","state":"running","exitCode":null})"},
        {"exited terminal", core::ipc_text(exited),
         R"({"todoId":3,"ptyId":7,"label":"Shell","kind":"terminal","state":"running","exitCode":-1})"},
        {"sorted terminal", base::dump_compact(core::json_value(exited)),
         R"({"exitCode":-1,"kind":"terminal","label":"Shell","ptyId":7,"state":"running","todoId":3})"},
        {"no dependency", todo["dependency"].dump(), "null"},
        {"no dependencies", todo["dependencies"].dump(), "[]"},
        {"no tags", todo["tags"].dump(), "[]"},
        {"no parent", todo["parentId"].dump(), "null"},
        {"default state", todo["state"].dump(), "\"To Do\""},
        {"empty snapshot", core::ipc_text(core::AppSnapshot{{}, 0, 0, {}, std::nullopt, {}, {}, {}, "/bin/k"}),
         R"({"projects":[],"selectedProjectId":0,"selectedTodoId":0,"todos":[],"runningTimer":null,)"
         R"("sessions":[],"executionTerminals":[],"messages":[],"kestrovanBinaryPath":"/bin/k"})"},
    };
    // Each text was already built in the table, so one mismatch does not keep the other rows from
    // being checked.
    for (const auto& c : cases) EXPECT_EQ(c.written, c.want) << c.name;
    expect_forms_agree(running);
    expect_forms_agree(exited);
}

TEST(ReadRecords, TodoSummaryKeysInDeclarationOrderAndSorted) {
    // This list is the expected output order. A field that is added, removed or moved in the
    // record's JSON has to be changed here too, and the sorted expectation below follows from it.
    const std::vector<std::string> declared = {
        "id",
        "projectId",
        "parentId",
        "contextProjectId",
        "effectiveContextProjectId",
        "position",
        "displayId",
        "title",
        "descriptionMarkdown",
        "journalMarkdown",
        "artifactMarkdown",
        "artifactMarkdownPath",
        "descriptionPanelHidden",
        "executionPanelHidden",
        "descriptionTocHidden",
        "artifactTocHidden",
        "state",
        "starred",
        "priority",
        "deadline",
        "worktreeName",
        "worktreePath",
        "worktreeMergedAt",
        "ompSessionId",
        "codexSessionId",
        "claudeSessionId",
        "activeWorkingDirectory",
        "createdAt",
        "updatedAt",
        "tags",
        "ownTimeSeconds",
        "rolledUpTimeSeconds",
        "stateAgeLabel",
        "stale",
        "dependency",
        "dependencies",
        "subtasks",
        "linkedTasks",
        "timeLogs",
        "events",
    };
    core::TodoSummary todo;
    todo.state = core::TodoState::ReadyToTest;
    // The dependencies are deliberately out of id order, 10 before 2, and the single `dependency`
    // is a copy of the first, so the two must print alike.
    todo.dependencies = {{10, "T-10", "Ten", core::TodoState::Done}, {2, "T-2", "Two", core::TodoState::Doing}};
    todo.dependency = todo.dependencies.front();
    todo.events = {{"M-7", "state_changed", "human", "Ann", Json::parse(R"({"state":"Doing"})"),
                    Json::parse(R"({"state":"Done"})"), std::nullopt, "https://x/y", "2025-01-01T00:00:00+00:00"}};

    EXPECT_EQ(keys_of(core::ipc_json(todo)), declared);
    const auto text = core::ipc_text(todo);
    EXPECT_TRUE(text.starts_with(R"({"id":0,"projectId":0,"parentId":null,)")) << text;
    // The state is written as its display text with spaces, not as the enumerator's name.
    EXPECT_NE(text.find(R"("state":"Ready to Test")"), std::string::npos);

    // Sorting goes by byte value. "artifactMarkdown" comes before "artifactMarkdownPath" because
    // it is a prefix of it, and both come before "artifactTocHidden" because M sorts before T; the
    // search below expects these three side by side.
    std::vector<std::string> sorted = declared;
    std::ranges::sort(sorted);
    const Json value = core::json_value(todo);
    EXPECT_EQ(keys_of(value), sorted);
    EXPECT_EQ(sorted.front(), "activeWorkingDirectory");
    EXPECT_TRUE(base::dump_compact(value).find(
                    R"("artifactMarkdown":"","artifactMarkdownPath":"","artifactTocHidden")") != std::string::npos);
    EXPECT_EQ(value["dependency"], value["dependencies"][0]);
    expect_forms_agree(todo);
}

// The record's own keys keep declaration order, but the payloads are sorted values. Input written
// as z, a with y, b inside therefore comes out as a, z with b, y inside, even in the ordered form.
// An empty payload object prints as {}, not null.
TEST(ReadRecords, EventPayloadsKeepSortedKeysInBothForms) {
    const core::EventSummary event{
        "M-7",          "title_changed", "agent",      "Bot", Json::parse(R"({"z":1,"a":{"y":2,"b":3}})"),
        Json::object(), "note",          std::nullopt, "t"};
    EXPECT_EQ(core::ipc_text(event),
              R"({"id":"M-7","eventType":"title_changed","actorType":"agent","actorName":"Bot",)"
              R"("before":{"a":{"b":3,"y":2},"z":1},"after":{},"message":"note","link":null,"createdAt":"t"})");
    expect_forms_agree(event);
}

// The human message has a delivery and a null `unread`; the agent message has a null delivery and
// `unread` false. Both keys are written in either case, so a reader can tell "does not apply" from
// "already read". The tab in the first body appears in the text as the two characters \t.
TEST(ReadRecords, MessagesOfPeopleAndAgentsDifferInDeliveryAndUnread) {
    const core::MessageSummary human{"m-7",        4,           "Ann", "human",
                                     "just now",   "hi\tthere", "c-1", "Pending for next session",
                                     std::nullopt, std::nullopt};
    const core::MessageSummary agent{"m-8",        5,   "Codex", "agent", "just now", "done", std::nullopt,
                                     std::nullopt, "L", false};
    EXPECT_EQ(core::ipc_text(human),
              R"({"id":"m-7","todoId":4,"actorName":"Ann","actorType":"human","createdLabel":"just now",)"
              R"("body":"hi\tthere","conversationId":"c-1","delivery":"Pending for next session","link":null,)"
              R"("unread":null})");
    EXPECT_EQ(core::ipc_text(agent),
              R"({"id":"m-8","todoId":5,"actorName":"Codex","actorType":"agent","createdLabel":"just now",)"
              R"("body":"done","conversationId":null,"delivery":null,"link":"L","unread":false})");
    expect_forms_agree(human);
    expect_forms_agree(agent);
}

TEST(ReadRecords, NestedRecordsAndListsOfRecords) {
    core::ProjectSummary project;
    project.id = 2;
    project.name = "P";
    project.status = "Active";
    project.subprojects = {{5, "subproject"}, {9, "link"}};
    const auto text = core::ipc_text(project);
    // Only the tail is compared, which pins the nested list and its order without spelling out the
    // fields before it.
    EXPECT_TRUE(text.ends_with(
        R"("status":"Active","inheritParent":false,"subprojects":[{"childProjectId":5,"kind":"subproject"},)"
        R"({"childProjectId":9,"kind":"link"}]})"))
        << text;
    expect_forms_agree(project);

    core::ProjectActionSummary action;
    action.file_name = "build.sh";
    // The argument holds a list of choices of its own, so the array of actions tests lists nested
    // inside records inside a list.
    action.arguments = {{"target", "choice", true, "Target", {"a", "b"}}};
    const std::vector<core::ProjectActionSummary> actions = {action, action};
    EXPECT_EQ(core::ipc_text(actions), base::dump_compact(core::ipc_json(actions)));
    // A list also goes through all three forms. Here the parsed text is compared with the sorted
    // value directly, without printing that value first.
    EXPECT_EQ(Json::parse(core::ipc_text(actions)), core::json_value(actions));
    EXPECT_EQ(core::ipc_text(std::vector<core::DirectoryStatus>{}), "[]");

    // The four empty optionals, the task, command, exit code and end time, must each appear as
    // null in their own place.
    const core::ActionRunSummary run{1,    2,         std::nullopt, "a.sh", "A",         "shell", 4, std::nullopt,
                                     "/w", "running", std::nullopt, "s",    std::nullopt};
    EXPECT_EQ(core::ipc_text(run),
              R"({"id":1,"projectId":2,"todoId":null,"actionFileName":"a.sh","actionTitle":"A","runtime":"shell",)"
              R"("ptyId":4,"command":null,"workingDirectory":"/w","state":"running","exitCode":null,)"
              R"("startedAt":"s","endedAt":null})");
    EXPECT_EQ(core::ipc_text(core::ProjectGitRepositorySummary{"o/r", "https://h/o/r", "git@h:o/r.git"}),
              R"({"fullName":"o/r","htmlUrl":"https://h/o/r","remoteUrl":"git@h:o/r.git"})");
    EXPECT_EQ(core::ipc_text(core::SavedEditorImage{"/a/b.png", "b.png"}),
              R"({"absolutePath":"/a/b.png","markdownPath":"b.png"})");
    EXPECT_EQ(core::ipc_text(core::TodoWorktreeStatus{3, true}), R"({"todoId":3,"dirty":true})");
}

}  // namespace
