/*
 * Checks the commands that edit a single task, in two layers. The _in_db halves are run through
 * tables of lambdas that compare the stored value, the history entries and the selected task; the
 * desktop commands are run the same way to compare the event sent through a fake app handle.
 * Further tests cover a failed emission, the artifact file on disk and the visibility flags.
 * Wherever a command is refused, the tests look for an unchanged history, no event, or no opened
 * file, depending on the layer.
 */
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_store.h"
#include "support/app_handle_fake.h"
#include "commands/command_frame.h"
#include "commands/todo_commands.h"

namespace {

using namespace command_store;
using commands::CommandResult;
using commands::FakeAppHandle;
namespace models = commands::models;

class TodoFieldCommands : public ::testing::Test {
protected:
    test_support::TempDir dir;
    core::AppDb db = open_store(dir);
    std::int64_t project = seed_project(db, "alpha", "AL");
    // Owns no task; it exists so that a task of the first project has a different, valid project
    // to use as its context.
    std::int64_t other_project = seed_project(db, "beta", "BE", "2026-06-01T00:00:00Z");
    std::int64_t todo = create_todo(db, project, "First task");
};

// Each half against the store: what it stored, what it recorded and how it answered.
TEST_F(TodoFieldCommands, HalvesChangeTheStoreAndAnswerTheTaskSelected) {
    // One command with its expected effects. An empty want_events means the command must succeed
    // without leaving a history entry, and want_actor defaults to the name recorded when the
    // command carries no actor.
    struct Case {
        std::string name;
        std::function<CommandResult<core::AppSnapshot>(core::AppDb&, std::int64_t)> run;
        std::function<void(const core::TodoSummary&)> check;
        std::vector<std::string> want_events;  // event types recorded by this command, in order
        std::string want_actor = "You";
    };
    const std::vector<Case> cases = {
        {"state to done",
         [](auto& s, auto id) {
             // Moving to Done records two entries in this order: the general state_changed and
             // then marked_done.
             return commands::update_todo_state_in_db(
                 s, {id, core::TodoState::Done, "shipped", std::nullopt, "conv-1", "https://x"});
         },
         [](const auto& t) { EXPECT_EQ(t.state, core::TodoState::Done); },
         {"state_changed", "marked_done"}},
        {"state unchanged still recorded",
         [](auto& s, auto id) {
             // Setting a state is recorded even if the state stays the same. Compare the
             // own-project context case below, where nothing changes and nothing is recorded.
             return commands::update_todo_state_in_db(s, models::UpdateTodoStateCommand{id, core::TodoState::ToDo});
         },
         [](const auto& t) { EXPECT_EQ(t.state, core::TodoState::ToDo); },
         {"state_changed"}},
        {"title trimmed",
         [](auto& s, auto id) {
             // The third value is the actor. It replaces the default name in the recorded entry,
             // so this case expects "Ada" and not "You".
             return commands::update_todo_title_in_db(s, {id, "  Renamed  ", "Ada"});
         },
         [](const auto& t) { EXPECT_EQ(t.title, "Renamed"); },
         {"title_changed"},
         "Ada"},
        {"description kept untrimmed",
         [](auto& s, auto id) {
             // Markdown keeps its leading spaces and final newline, unlike a title. The actor is
             // given but empty, and it is stored empty: the default name applies only when the
             // field is left out.
             return commands::update_todo_description_in_db(s, {id, "  # Notes\n", ""});
         },
         [](const auto& t) { EXPECT_EQ(t.description_markdown, "  # Notes\n"); },
         {"description_changed"},
         ""},
        {"journal emptied",
         [](auto& s, auto id) {
             // An empty journal is a valid value and counts as a change, whereas a blank title is
             // refused.
             return commands::update_todo_journal_in_db(s, {id, ""});
         },
         [](const auto& t) { EXPECT_EQ(t.journal_markdown, ""); },
         {"journal_changed"}},
        {"priority label",
         [](auto& s, auto id) {
             // Input is matched without regard to case and stored as the canonical label, so
             // "urgent" reads back as "Urgent".
             return commands::update_todo_priority_in_db(s, {id, "urgent"});
         },
         [](const auto& t) { EXPECT_EQ(t.priority, "Urgent"); },
         {"priority_changed"}},
        {"deadline kept with its offset",
         [](auto& s, auto id) {
             // Only the surrounding spaces go. The time is not converted to UTC, which would read
             // 03:06:07Z; the offset the user typed survives.
             return commands::update_todo_deadline_in_db(s, {id, " 2026-03-04T05:06:07+02:00 "});
         },
         [](const auto& t) { EXPECT_EQ(t.deadline, "2026-03-04T05:06:07+02:00"); },
         {"deadline_changed"}},
        {"blank deadline clears",
         [](auto& s, auto id) {
             // Blank text means no deadline, so it is handled before the timestamp check that
             // would otherwise refuse it.
             return commands::update_todo_deadline_in_db(s, {id, "   "});
         },
         [](const auto& t) { EXPECT_EQ(t.deadline, std::nullopt); },
         {"deadline_changed"}},
        {"starred",
         [](auto& s, auto id) {
             return commands::set_todo_starred_in_db(s, {id, true});
         },
         [](const auto& t) { EXPECT_TRUE(t.starred); },
         {"starred_changed"}},
        {"tags cleaned and sorted",
         [](auto& s, auto id) {
             // Four inputs become two tags: " ux" is trimmed, the second "api" is a duplicate and
             // the empty one is dropped. The history gets one tag_added per remaining tag, hence
             // two entries.
             return commands::set_todo_tags_in_db(s, {id, {" ux", "api", "api", ""}});
         },
         [](const auto& t) {
             EXPECT_EQ(t.tags, (std::vector<std::string>{"api", "ux"}));
         },
         {"tag_added", "tag_added"}},
        {"own project as context is none",
         [this](auto& s, auto id) {
             // A task's own project adds nothing as context, so the command succeeds, the field
             // stays empty and no entry is recorded.
             return commands::update_todo_context_project_in_db(s, {id, project});
         },
         [](const auto& t) { EXPECT_EQ(t.context_project_id, std::nullopt); },
         {}},
        {"context project",
         [this](auto& s, auto id) {
             return commands::update_todo_context_project_in_db(s, {id, other_project});
         },
         [this](const auto& t) { EXPECT_EQ(t.context_project_id, other_project); },
         {"context_project_changed"}},
        {"prompt copied",
         [](auto& s, auto id) { return commands::record_prompt_copied_in_db(s, {id}); },
         [](const auto&) {},
         {"prompt_copied"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a task of its own, so an earlier case cannot influence the stored values
        // or the history of a later one.
        const std::int64_t id = create_todo(db, project, "Task for " + c.name);
        // Creating the task may already have left entries. Remembering the count here lets the
        // loop below look only at what the command added.
        const auto before = events_of(db, id).size();
        auto snapshot = c.run(db, id);
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        EXPECT_EQ(snapshot->selected_todo_id, id);
        EXPECT_EQ(snapshot->selected_project_id, project);
        const auto* summary = find_todo(*snapshot, id);
        // This must stop the test on a missing task, because the next line dereferences the
        // pointer.
        ASSERT_NE(summary, nullptr);
        c.check(*summary);
        const auto events = events_of(db, id);
        std::vector<std::string> recorded;
        for (auto i = before; i < events.size(); ++i) {
            recorded.push_back(events[i].event_type);
            // marked_done is left out of the actor comparison; it is still collected, so its
            // presence and position are checked through want_events.
            if (events[i].event_type != "marked_done") {
                EXPECT_EQ(events[i].actor_type, "human");
                EXPECT_EQ(events[i].actor_name, c.want_actor);
            }
        }
        EXPECT_EQ(recorded, c.want_events);
    }
}

TEST_F(TodoFieldCommands, HalvesAnswerTheStoreRefusalAndChangeNothing) {
    struct Case {
        std::string name;
        std::function<CommandResult<core::AppSnapshot>(core::AppDb&, std::int64_t)> run;
        std::string want;  // empty: any database error text
    };
    // The refusals can share the fixture's task because none of them may alter it. Two cases
    // ignore the id they are given and aim at 4242, which no task has.
    const std::vector<Case> cases = {
        {"blank title",
         [](auto& s, auto id) {
             return commands::update_todo_title_in_db(s, {id, "   "});
         },
         "title is required"},
        {"unknown priority",
         [](auto& s, auto id) {
             // The message quotes the value in lower case: "Soon" is folded before it is compared
             // with the known labels.
             return commands::update_todo_priority_in_db(s, {id, "Soon"});
         },
         "unknown todo priority: soon"},
        {"plain date deadline",
         [](auto& s, auto id) {
             // A date without time and offset is refused rather than completed with midnight.
             return commands::update_todo_deadline_in_db(s, {id, "2026-03-04"});
         },
         "deadline must be an RFC3339 timestamp"},
        {"unknown context project",
         [](auto& s, auto id) {
             return commands::update_todo_context_project_in_db(s, {id, 999});
         },
         "context project not found: 999"},
        {"prompt copied on a missing task",
         [](auto& s, auto) { return commands::record_prompt_copied_in_db(s, {4242}); }, "task 4242 not found"},
        {"state of a missing task",
         [](auto& s, auto) {
             // The exact text is left open here, so the check only asks for some error text.
             return commands::update_todo_state_in_db(s, models::UpdateTodoStateCommand{4242, core::TodoState::Done});
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The complete list is kept, not just its length, so a rewritten entry would be noticed as
        // well as an added one.
        const auto before = events_of(db, todo);
        auto answer = c.run(db, todo);
        ASSERT_FALSE(answer.has_value());
        if (c.want.empty()) {
            EXPECT_FALSE(answer.error().empty());
        } else {
            EXPECT_EQ(answer.error(), c.want);
        }
        EXPECT_EQ(events_of(db, todo), before);
    }
    // Unchanged history alone would not reveal a silent write, so the title is read back too: the
    // blank title must not have replaced it.
    auto snapshot = commands::todo_snapshot(db, todo);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(find_todo(*snapshot, todo)->title, "First task");
}

// The desktop halves: one event for the task, after the change, with the half's snapshot.
TEST_F(TodoFieldCommands, DesktopCommandsEmitOneEventForTheTask) {
    // change_type is both the label in a failure trace and the value expected inside the event.
    struct Case {
        std::string change_type;
        std::function<CommandResult<core::AppSnapshot>(commands::AppHandle&, core::AppDb&, std::int64_t)> run;
    };
    // These names belong to the event sent to the app and need not match the history. Setting tags
    // sends one tags_changed, while the store records tag_added per tag. The deadline and context
    // project cases pass only an id, leaving the new value unset, and still emit.
    const std::vector<Case> cases = {
        {"state_changed",
         [](auto& app, auto& s, auto id) {
             return commands::update_todo_state(app, s, models::UpdateTodoStateCommand{id, core::TodoState::Doing});
         }},
        {"title_changed",
         [](auto& app, auto& s, auto id) {
             return commands::update_todo_title(app, s, {id, "T"});
         }},
        {"description_changed",
         [](auto& app, auto& s, auto id) {
             return commands::update_todo_description(app, s, {id, "d"});
         }},
        {"journal_changed",
         [](auto& app, auto& s, auto id) {
             return commands::update_todo_journal(app, s, {id, "j"});
         }},
        {"priority_changed",
         [](auto& app, auto& s, auto id) {
             return commands::update_todo_priority(app, s, {id, "low"});
         }},
        {"deadline_changed", [](auto& app, auto& s, auto id) { return commands::update_todo_deadline(app, s, {id}); }},
        {"starred_changed",
         [](auto& app, auto& s, auto id) {
             return commands::set_todo_starred(app, s, {id, true});
         }},
        {"tags_changed",
         [](auto& app, auto& s, auto id) {
             return commands::set_todo_tags(app, s, {id, {"x"}});
         }},
        {"context_project_changed",
         [](auto& app, auto& s, auto id) { return commands::update_todo_context_project(app, s, {id}); }},
        {"prompt_copied", [](auto& app, auto& s, auto id) { return commands::record_prompt_copied(app, s, {id}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change_type);
        FakeAppHandle app;
        // The cases run one after another on the same task and their edits add up. That is
        // harmless, since only the selection and the event are compared, not the stored fields.
        auto snapshot = c.run(app, db, todo);
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        EXPECT_EQ(snapshot->selected_todo_id, todo);
        EXPECT_EQ(snapshot->selected_project_id, project);
        const std::vector<FakeAppHandle::Emitted> want = {{"todos:changed", todos_changed(todo, c.change_type)}};
        EXPECT_EQ(app.emitted(), want);

        // A refused change emits nothing.
        FakeAppHandle refused;
        // The same lambda is run again with an unknown id, so each desktop command is tested on
        // both its success and its refusal path.
        EXPECT_FALSE(c.run(refused, db, 4242).has_value());
        EXPECT_TRUE(refused.emitted().empty());
    }
}

// The store is written before the event goes out, and the write is not rolled back when emitting
// fails. A caller that gets this error must not conclude that the task is unchanged.
TEST_F(TodoFieldCommands, AFailedEmissionFailsTheCommandButTheChangeStays) {
    FakeAppHandle app;
    app.fail_emit_with = "no event loop";
    auto answer = commands::update_todo_title(app, db, {todo, "Kept anyway"});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "no event loop");
    // The fake keeps the attempt even though it reports a failure, so a count of 1 shows that the
    // command tried once and did not retry.
    EXPECT_EQ(app.emitted().size(), 1U);

    auto snapshot = commands::app_snapshot(db);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(find_todo(*snapshot, todo)->title, "Kept anyway");
}

TEST_F(TodoFieldCommands, ArtifactIsWrittenToItsFileAndOpenedWithTheSystemApplication) {
    // The path is built from the project id and the task's display id. "AL" is the prefix given to
    // the project and this is its first task, hence AL-1.md.
    const auto file = dir.path() / "artifacts" / ("project-" + std::to_string(project)) / "AL-1.md";

    FakeAppHandle opener;
    // A task without an artifact has no file yet. Opening creates an empty one first so that the
    // system application has something to open, and since the task itself is not changed, no event
    // is sent.
    ASSERT_TRUE(commands::todo_artifacts::open_todo_artifact(opener, db, {todo}).has_value());
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0U);
    EXPECT_EQ(opener.opened(), (std::vector<FakeAppHandle::Opened>{{file.string(), std::nullopt}}));
    EXPECT_TRUE(opener.emitted().empty());

    FakeAppHandle app;
    // Writing goes to the same file that was just opened, and the answered snapshot already
    // carries the new text.
    auto snapshot = commands::todo_artifacts::update_todo_artifact(app, db, {todo, "# Result\n"});
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    EXPECT_EQ(find_todo(*snapshot, todo)->artifact_markdown, "# Result\n");
    EXPECT_EQ(app.emitted(),
              (std::vector<FakeAppHandle::Emitted>{{"todos:changed", todos_changed(todo, "artifact_changed")}}));
    EXPECT_EQ(events_of(db, todo).back().event_type, "artifact_changed");

    // Opening again leaves the written file alone; an opener failure is its own text.
    FakeAppHandle failing;
    failing.fail_open_with = "no application for text/markdown";
    auto opened = commands::todo_artifacts::open_todo_artifact(failing, db, {todo});
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "no application for text/markdown");
    // The text is 9 bytes long. A size of 0 would mean that opening had created the file anew and
    // wiped the artifact.
    EXPECT_EQ(std::filesystem::file_size(file), std::string("# Result\n").size());

    FakeAppHandle missing;
    // An unknown task is refused before the opener is reached, so the fake has no opened path.
    EXPECT_FALSE(commands::todo_artifacts::open_todo_artifact(missing, db, {4242}).has_value());
    EXPECT_TRUE(missing.opened().empty());
}

TEST_F(TodoFieldCommands, VisibilityFlagsAnswerTheStoresSnapshot) {
    // Visibility is announced to the app but is not part of the task's history; the comparison at
    // the end of the successful calls depends on this copy.
    const auto before = events_of(db, todo);
    FakeAppHandle app;
    // The two flags are given different values, description first and artifact second, so swapping
    // them inside the command would fail the checks. The panel call below reverses the pair for
    // the same reason.
    auto toc = commands::todo_panels::set_todo_toc_visibility(app, db, {todo, false, true});
    ASSERT_TRUE(toc.has_value()) << toc.error();
    EXPECT_FALSE(find_todo(*toc, todo)->description_toc_hidden);
    EXPECT_TRUE(find_todo(*toc, todo)->artifact_toc_hidden);
    auto panels = commands::todo_panels::set_todo_panel_visibility(app, db, {todo, true, false});
    ASSERT_TRUE(panels.has_value()) << panels.error();
    EXPECT_EQ(panels->selected_todo_id, todo);
    EXPECT_TRUE(find_todo(*panels, todo)->description_panel_hidden);
    EXPECT_EQ(app.emitted(), (std::vector<FakeAppHandle::Emitted>{
                                 {"todos:changed", todos_changed(todo, "toc_visibility_changed")},
                                 {"todos:changed", todos_changed(todo, "panel_visibility_changed")}}));
    EXPECT_EQ(events_of(db, todo), before);

    struct Case {
        std::int64_t todo_id;
        std::string want;
    };
    // Zero is treated as an id that was not given and has its own message; 4242 is a well-formed
    // id that is looked up and not found.
    const Case cases[] = {{0, "todo id is required"}, {4242, "task 4242 not found"}};
    for (const auto& c : cases) {
        FakeAppHandle refused;
        auto answer = commands::todo_panels::set_todo_panel_visibility(refused, db, {c.todo_id, true, true});
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error(), c.want);
        EXPECT_TRUE(refused.emitted().empty());
    }
}

}  // namespace
