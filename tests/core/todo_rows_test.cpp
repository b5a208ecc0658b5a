/*
 * Checks that store calls given the id of a task that doesn't exist refuse it with one shared
 * message. A table pairs a short name with a closure that makes one call and returns its error
 * text, and a loop runs the closures against a store holding one real task. Event and task counts
 * taken around the loop show that the refusals left both unchanged. The last test checks the
 * function that builds this error on its own.
 */
#include "core/tasks/todo_rows.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "todo_store_fixture.h"

namespace {

using todo_store::kHuman;

// kWant contains this number as text, so the two must change together.
constexpr std::int64_t kMissing = 999999;
const std::string kWant = "task 999999 not found";

// The error text of a result, or "<ok>" when it succeeded.
template <typename T>
std::string message_of(const base::Result<T>& result) {
    // A call that succeeds yields text that can't equal the expected message, so it fails under
    // its case name like a wrong message would.
    return result ? std::string("<ok>") : result.error().message();
}

class UnknownTask : public todo_store::Store {};

// Every operation that takes a task id refuses one without a row in the same words, whatever
// statement first notices, and leaves the store as it was.
TEST_F(UnknownTask, EveryOperationOnATaskIdSaysItIsNotFound) {
    const auto project = add_project("App", "T");
    const auto task = create(project, "kept");
    // The real id comes first, so a batch must be refused as a whole: a delete that took ids one
    // by one could remove the kept task before it met the missing one.
    const std::int64_t one_missing[] = {task, kMissing};
    const std::int64_t only_missing[] = {kMissing};
    auto& store = db();

    struct Case {
        const char* name;
        // Wrapped in a closure so that building the table makes no store call; the calls run in
        // the loop, after the counts are taken.
        std::function<std::string()> run;
    };
    // Linking and adding a dependency are tried with the missing id on either side. Some cases
    // give nothing to store, such as an empty tag list or no context project, and must still
    // notice that the task has no row. Messages are tried both with and without a state change.
    const Case cases[] = {
        {"get", [&] { return message_of(store.get_todo(kMissing)); }},
        {"get several", [&] { return message_of(store.get_todos(one_missing)); }},
        {"create under", [&] { return message_of(store.create_todo_with_position(project, "x", "", kMissing, {})); }},
        {"subtask", [&] { return message_of(store.create_subtask(kMissing, "x")); }},
        {"reorder", [&] { return message_of(store.reorder_todo_with_project(kMissing, {}, {}, 0)); }},
        {"reorder under", [&] { return message_of(store.reorder_todo_with_project(task, {}, kMissing, 0)); }},
        {"link source", [&] { return message_of(store.link_todo_under_parent(kMissing, task, {})); }},
        {"link target", [&] { return message_of(store.link_todo_under_parent(task, kMissing, {})); }},
        {"delete several", [&] { return message_of(store.delete_todos(one_missing)); }},
        {"state", [&] { return message_of(store.update_todo_state({kMissing, core::TodoState::Done, kHuman, {}, {}, {}})); }},
        {"states", [&] { return message_of(store.update_todos_state({{task, kMissing}, core::TodoState::Done, kHuman, {}, {}, {}})); }},
        {"title", [&] { return message_of(store.update_todo_title_guarded(kMissing, {}, "x", kHuman)); }},
        {"description", [&] { return message_of(store.update_todo_description(kMissing, "x", kHuman)); }},
        {"journal", [&] { return message_of(store.update_todo_journal(kMissing, "x", kHuman)); }},
        {"starred", [&] { return message_of(store.update_todo_starred(kMissing, true, kHuman)); }},
        {"deadline", [&] { return message_of(store.update_todo_deadline(kMissing, {}, kHuman)); }},
        {"priority", [&] { return message_of(store.update_todo_priority(kMissing, "High", kHuman)); }},
        {"context project", [&] { return message_of(store.update_todo_context_project(kMissing, {}, kHuman)); }},
        {"tags", [&] { return message_of(store.set_todo_tags(kMissing, {"a"}, kHuman)); }},
        {"no tags", [&] { return message_of(store.set_todo_tags(kMissing, {}, kHuman)); }},
        {"dependency of", [&] { return message_of(store.add_dependency(kMissing, task)); }},
        {"dependency on", [&] { return message_of(store.add_dependency(task, kMissing)); }},
        {"dependency removed", [&] { return message_of(store.remove_dependency(kMissing, task)); }},
        {"prompt copied", [&] { return message_of(store.record_prompt_copied(kMissing, kHuman)); }},
        {"outline flags", [&] { return message_of(store.set_todo_toc_visibility(kMissing, true, true)); }},
        {"panel flags", [&] { return message_of(store.set_todo_panel_visibility(kMissing, true, true)); }},
        {"timer", [&] { return message_of(store.start_timer(kMissing)); }},
        {"time log", [&] { return message_of(store.add_manual_time_log(kMissing, 60)); }},
        {"message", [&] { return message_of(store.message_todo_with_state(kMissing, kHuman, "hi", {}, {}, {})); }},
        {"message with state",
         [&] { return message_of(store.message_todo_with_state(kMissing, kHuman, "hi", core::TodoState::Done, {}, {})); }},
        {"clear messages", [&] { return message_of(store.clear_todo_messages(kMissing)); }},
        {"read messages", [&] { return message_of(store.mark_todo_messages_read(kMissing)); }},
        {"provider session", [&] { return message_of(store.record_todo_provider_session_id(kMissing, "codex", "s")); }},
        {"artifact", [&] { return message_of(store.update_todo_artifact(kMissing, "x", kHuman)); }},
        {"artifact file", [&] { return message_of(store.ensure_todo_artifact_file(kMissing)); }},
        {"worktree name", [&] { return message_of(store.suggest_todo_worktree_name(kMissing)); }},
        {"worktree", [&] { return message_of(store.enable_todo_worktree(kMissing, "T-9")); }},
        {"worktree removed", [&] { return message_of(store.delete_todo_worktree(kMissing)); }},
        {"worktree status", [&] { return message_of(store.todo_worktree_status(kMissing)); }},
        {"working folder", [&] { return message_of(store.todo_working_directory(kMissing)); }},
        {"terminal", [&] { return message_of(store.record_execution_terminal(kMissing, 1, "terminal", "x")); }},
        {"agent session",
         [&] { return message_of(store.create_agent_session({kMissing, "c", "codex", "codex", "/tmp", {}, 1})); }},
        {"action run",
         [&] { return message_of(store.record_action_run({project, kMissing, "kestrovan:open-folder", {}, {}, "running", {}})); }},
    };
    const auto events_before = int_of("SELECT COUNT(*) FROM events");
    const auto tasks_before = int_of("SELECT COUNT(*) FROM todos");
    for (const auto& c : cases) EXPECT_EQ(c.run(), kWant) << c.name;
    // The counts span the whole loop, so a call that wrote an event first and failed later without
    // undoing it would show here.
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM events"), events_before);
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM todos"), tasks_before);
    // A batch with no real task in it is refused as well; it doesn't pass as having nothing to
    // delete.
    EXPECT_EQ(message_of(store.delete_todos(only_missing)), kWant);
}

TEST(TodoNotFound, NamesTheIdOrTheDisplayIdAsGiven) {
    // The id may be a number or text. Text goes in untouched: the leading space of K-7 is kept,
    // which gives two spaces after the word task.
    EXPECT_EQ(core::todo_not_found(42).message(), "task 42 not found");
    EXPECT_EQ(core::todo_not_found(std::string_view(" K-7")).message(), "task  K-7 not found");
    // The error is classed as invalid input, so a caller can recognise its kind without comparing
    // message text.
    EXPECT_TRUE(core::todo_not_found(42).is_invalid_input());
}

}  // namespace
