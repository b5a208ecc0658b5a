/*
 * Exercises the writes that change an existing task's fields, tags and dependencies, plus the
 * record of a copied prompt. The usual path is to set a starting state by SQL, note how many
 * events the task has, call the store, then compare the stored value, updated_at and the events
 * added since. The tests also fix what counts as a change: simple fields record a repeated value,
 * the context project ignores one, and tags record only differences. Dependencies are recorded
 * under the system actor and don't move updated_at.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "todo_store_fixture.h"

namespace {

using todo_store::EventRow;
using todo_store::j;
using todo_store::kHuman;

class TodoFields : public todo_store::Store {
protected:
    // Creating the task already writes one event, which is why tests count from a mark and not
    // from zero.
    void SetUp() override {
        Store::SetUp();
        project_ = add_project("P", "T");
        todo_ = create(project_, "Draft");
    }

    // The events written since `mark`.
    std::vector<EventRow> events_since(size_t mark) {
        // mark is an earlier size of the task's event list. The clamp keeps the start iterator
        // inside the list if mark is larger, giving an empty result instead of undefined
        // behaviour.
        auto all = events(todo_);
        return std::vector<EventRow>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end());
    }

    std::int64_t project_ = 0;
    std::int64_t todo_ = 0;
};

TEST_F(TodoFields, SimpleFieldsRecordTheirEventEvenWhenUnchanged) {
    // Each case runs twice: the second write of the same value is recorded too.
    struct Case {
        const char* name;
        std::function<base::Unit()> write;
        const char* column;
        std::optional<std::string> stored;
        // first holds the step from the initial value to the new one; again has the new value on
        // both sides.
        EventRow first;
        EventRow again;
    };
    auto ev = [](const char* type, const char* before, const char* after) {
        return EventRow{type, "human", "Alex", j(before), j(after), std::nullopt, std::nullopt, std::nullopt};
    };
    const std::string journal = "\xC3\xA9!";  // two characters, three bytes
    std::vector<Case> cases;
    cases.push_back({"description", [&] { return db().update_todo_description(todo_, "0123456789ab", kHuman); },
                     "description_markdown", "0123456789ab",
                     ev("description_changed", R"({"length":0})", R"({"length":12})"),
                     ev("description_changed", R"({"length":12})", R"({"length":12})")});
    // Text events carry a length and not the text itself, and the length counts bytes, hence 3 and
    // not 2.
    cases.push_back({"journal", [&] { return db().update_todo_journal(todo_, journal, kHuman); }, "journal_markdown",
                     journal, ev("journal_changed", R"({"length":0})", R"({"length":3})"),
                     ev("journal_changed", R"({"length":3})", R"({"length":3})")});
    cases.push_back({"starred", [&] { return db().update_todo_starred(todo_, true, kHuman); }, "starred", "1",
                     ev("starred_changed", R"({"starred":false})", R"({"starred":true})"),
                     ev("starred_changed", R"({"starred":true})", R"({"starred":true})")});
    // Outer spaces are trimmed, but the rest is stored as given, +01:00 included, and isn't
    // converted to UTC.
    cases.push_back({"deadline",
                     [&] { return db().update_todo_deadline(todo_, " 2025-01-31T09:00:00+01:00 ", kHuman); },
                     "deadline", "2025-01-31T09:00:00+01:00",
                     ev("deadline_changed", R"({"deadline":null})", R"({"deadline":"2025-01-31T09:00:00+01:00"})"),
                     ev("deadline_changed", R"({"deadline":"2025-01-31T09:00:00+01:00"})",
                        R"({"deadline":"2025-01-31T09:00:00+01:00"})")});
    // Input is trimmed and its letter case is evened out, so the stored form is High.
    cases.push_back({"priority", [&] { return db().update_todo_priority(todo_, " high ", kHuman); }, "priority",
                     "High", ev("priority_changed", R"({"priority":"None"})", R"({"priority":"High"})"),
                     ev("priority_changed", R"({"priority":"High"})", R"({"priority":"High"})")});
    for (const auto& c : cases) {
        // A value that no clock reading produces, so an update of updated_at shows up without
        // waiting for the time to change.
        exec("UPDATE todos SET updated_at = 'old'");
        const auto mark = events(todo_).size();
        ASSERT_TRUE(c.write()) << c.name;
        ASSERT_TRUE(c.write()) << c.name;
        EXPECT_EQ(text_of(std::string("SELECT ") + c.column + " FROM todos WHERE id = ?1", todo_), c.stored)
            << c.name;
        EXPECT_NE(updated_at(todo_), "old") << c.name;
        EXPECT_THAT(events_since(mark), testing::ElementsAre(c.first, c.again)) << c.name;
    }
    // A blank deadline clears it and records null.
    ASSERT_TRUE(db().update_todo_deadline(todo_, "   ", kHuman));
    EXPECT_EQ(text_of("SELECT deadline FROM todos WHERE id = ?1", todo_), std::nullopt);
    EXPECT_EQ(events(todo_).back().after, j(R"({"deadline":null})"));
}

TEST_F(TodoFields, FieldRefusals) {
    struct Case {
        const char* name;
        std::function<base::Unit()> write;
        std::string want;
    };
    // A date without a time is refused and not taken as midnight. The priority message quotes the
    // input after its hyphen has been removed, so very-high appears as veryhigh.
    const Case cases[] = {
        {"deadline without time", [&] { return db().update_todo_deadline(todo_, "2025-05-01", kHuman); },
         "deadline must be an RFC3339 timestamp"},
        {"priority", [&] { return db().update_todo_priority(todo_, "very-high", kHuman); },
         "unknown todo priority: veryhigh"},
        {"context project", [&] { return db().update_todo_context_project(todo_, 9999, kHuman); },
         "context project not found: 9999"},
    };
    const auto before = events(todo_);
    for (const auto& c : cases) {
        auto done = c.write();
        ASSERT_FALSE(done) << c.name;
        EXPECT_EQ(done.error().message(), c.want) << c.name;
    }
    EXPECT_EQ(events(todo_), before);
    // Comparing the store-wide count with this task's own list works because it is the sole task
    // here; an event filed under another id would show up as a difference.
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM events"), static_cast<std::int64_t>(before.size()));
}

TEST_F(TodoFields, StateChangesRecordMarkedDoneOnlyWhenEnteringDone) {
    struct Case {
        const char* from;
        std::vector<const char*> want_types;
    };
    // Done to Done is still recorded as a state change, but it is no entry into Done, so
    // marked_done is left out.
    const Case cases[] = {
        {"Doing", {"state_changed", "marked_done"}},
        {"Done", {"state_changed"}},
        {"Icebox", {"state_changed", "marked_done"}},
    };
    for (const auto& c : cases) {
        exec(std::string("UPDATE todos SET state = '") + c.from + "'");
        const auto mark = events(todo_).size();
        // The last three arguments are expected on the marked_done event as well as on
        // state_changed.
        ASSERT_TRUE(db().update_todo_state(
            {todo_, core::TodoState::Done, core::Actor{"external", "Agent CLI"}, "works now", "conv-1", "https://x"}));
        const auto written = events_since(mark);
        ASSERT_EQ(written.size(), c.want_types.size()) << c.from;
        for (size_t i = 0; i < written.size(); ++i) {
            const EventRow want{c.want_types[i], "external", "Agent CLI",
                                base::Json{{"state", c.from}}, j(R"({"state":"Done"})"),
                                "works now", "conv-1", "https://x"};
            EXPECT_EQ(written[i], want) << c.from;
        }
        EXPECT_EQ(text_of("SELECT state FROM todos WHERE id = ?1", todo_), "Done");
    }
}

TEST_F(TodoFields, BulkStateChangesEachTaskOnceOrNone) {
    const auto other = create(project_, "other");
    // The existing task comes first, so this also shows that its change isn't kept when a later id
    // fails.
    const std::vector<std::int64_t> with_missing = {todo_, 9999};
    auto refused = db().update_todos_state({with_missing, core::TodoState::Doing, kHuman, {}, {}, {}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "task 9999 not found");
    EXPECT_EQ(text_of("SELECT state FROM todos WHERE id = ?1", todo_), "To Do");
    EXPECT_EQ(events(todo_).size(), 1U);

    auto empty = db().update_todos_state({{}, core::TodoState::Doing, kHuman, {}, {}, {}});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "at least one todo id is required");

    ASSERT_TRUE(db().update_todos_state({{todo_, other, todo_}, core::TodoState::Done, kHuman, {}, {}, {}}));
    for (const auto id : {todo_, other}) {
        const auto all = events(id);
        ASSERT_EQ(all.size(), 3U);
        EXPECT_EQ(all[1].type, "state_changed");
        EXPECT_EQ(all[2].type, "marked_done");
    }
    // Both tasks share one time.
    EXPECT_EQ(updated_at(todo_), updated_at(other));
}

TEST_F(TodoFields, GuardedTitleWritesOnlyOverTheExpectedTitle) {
    // true means that the title was written. A stored title that differs from the expected one is
    // not an error: the call succeeds with false and writes nothing.
    ASSERT_EQ(db().update_todo_title_guarded(todo_, "Draft", "  Generated  ", core::Actor::system("Kestrovan")),
              true);
    EXPECT_EQ(text_of("SELECT title FROM todos WHERE id = ?1", todo_), "Generated");
    EXPECT_EQ(events(todo_).back(), (EventRow{"title_changed", "system", "Kestrovan", j(R"({"title":"Draft"})"),
                                              j(R"({"title":"Generated"})"), {}, {}, {}}));

    exec("UPDATE todos SET updated_at = 'old'");
    const auto count = events(todo_).size();
    ASSERT_EQ(db().update_todo_title_guarded(todo_, "Draft", "Other", kHuman), false);
    EXPECT_EQ(text_of("SELECT title FROM todos WHERE id = ?1", todo_), "Generated");
    EXPECT_EQ(updated_at(todo_), "old");
    EXPECT_EQ(events(todo_).size(), count);

    // Without an expected title it always writes, and the same title is still recorded.
    ASSERT_EQ(db().update_todo_title_guarded(todo_, std::nullopt, "Generated", kHuman), true);
    EXPECT_EQ(events(todo_).back().before, events(todo_).back().after);

    // The spaces and the newline are trimmed away before the check, which leaves an empty title.
    auto blank = db().update_todo_title_guarded(todo_, std::nullopt, " \n ", kHuman);
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().message(), "title is required");
    auto missing = db().update_todo_title_guarded(9999, std::nullopt, "x", kHuman);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "task 9999 not found");
}

TEST_F(TodoFields, ContextProjectTreatsTheOwnProjectAsNone) {
    const auto other = add_project("O", "O");
    struct Case {
        const char* name;
        std::optional<std::int64_t> stored;
        std::optional<std::int64_t> given;
        std::optional<std::string> want_stored;
        std::optional<std::pair<base::Json, base::Json>> want_event;  // none: nothing written
    };
    const auto o = std::to_string(other);
    // stored is the value before the call and given is the argument. Passing the task's own
    // project means the same as passing none, so it clears a stored context project and does
    // nothing when there is none.
    const Case cases[] = {
        {"own project while none", std::nullopt, project_, std::nullopt, std::nullopt},
        {"none while none", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"another project", std::nullopt, other, o,
         std::pair{j(R"({"context_project_id":null})"), j(R"({"context_project_id":)" + o + "}")}},
        {"same again", other, other, o, std::nullopt},
        {"own project clears", other, project_, std::nullopt,
         std::pair{j(R"({"context_project_id":)" + o + "}"), j(R"({"context_project_id":null})")}},
    };
    for (const auto& c : cases) {
        exec("UPDATE todos SET updated_at = 'old', context_project_id = " +
             (c.stored ? std::to_string(*c.stored) : std::string("NULL")));
        const auto mark = events(todo_).size();
        ASSERT_TRUE(db().update_todo_context_project(todo_, c.given, kHuman)) << c.name;
        EXPECT_EQ(text_of("SELECT context_project_id FROM todos WHERE id = ?1", todo_), c.want_stored) << c.name;
        const auto written = events_since(mark);
        // A call that changes nothing must leave updated_at alone too, unlike a repeated write of
        // the simple fields.
        if (!c.want_event) {
            EXPECT_TRUE(written.empty()) << c.name;
            EXPECT_EQ(updated_at(todo_), "old") << c.name;
            continue;
        }
        ASSERT_EQ(written.size(), 1U) << c.name;
        EXPECT_EQ(written[0], (EventRow{"context_project_changed", "human", "Alex", c.want_event->first,
                                        c.want_event->second, {}, {}, {}}))
            << c.name;
        EXPECT_NE(updated_at(todo_), "old") << c.name;
    }
}

TEST_F(TodoFields, TagsAreReplacedAndEachDifferenceRecorded) {
    ASSERT_TRUE(db().set_todo_tags(todo_, {"a", "c"}, kHuman));
    const auto mark = events(todo_).size();
    // Input is trimmed, blanks are dropped, and B counts as a repeat of b, whose earlier spelling
    // wins. The new set is b and a against the stored a and c: c goes, b comes, and a stays
    // without an event. Removals are recorded before additions.
    ASSERT_TRUE(db().set_todo_tags(todo_, {" b", "a ", "B", ""}, kHuman));
    // The lock lives only inside the lambda, so it is free again before the next store call. A
    // failed read turns into a placeholder tag, which fails the comparison.
    auto tags = [&] {
        auto locked = db().lock_conn();
        return core::read_models::tags_for_todo(locked.conn(), todo_).value_or(std::vector<std::string>{"<error>"});
    };
    EXPECT_EQ(tags(), (std::vector<std::string>{"a", "b"}));
    EXPECT_THAT(events_since(mark),
                testing::ElementsAre(EventRow{"tag_removed", "human", "Alex", j(R"({"tag":"c"})"), j("{}"), {}, {}, {}},
                                     EventRow{"tag_added", "human", "Alex", j("{}"), j(R"({"tag":"b"})"), {}, {}, {}}));

    // The same set again: nothing recorded, but the task is touched.
    exec("UPDATE todos SET updated_at = 'old'");
    ASSERT_TRUE(db().set_todo_tags(todo_, {"b", "a"}, kHuman));
    // mark was taken before the first replacement, so 2 means that nothing has been added since.
    EXPECT_EQ(events_since(mark).size(), 2U);
    EXPECT_NE(updated_at(todo_), "old");

    // A change of letter case is a removal and an addition.
    ASSERT_TRUE(db().set_todo_tags(todo_, {"A", "b"}, kHuman));
    const auto written = events_since(mark + 2);
    ASSERT_EQ(written.size(), 2U);
    EXPECT_EQ(written[0].before, j(R"({"tag":"a"})"));
    EXPECT_EQ(written[1].after, j(R"({"tag":"A"})"));
}

TEST_F(TodoFields, DependenciesRefuseCyclesAndRecordBySystem) {
    const auto t2 = create(project_, "two");
    const auto t3 = create(project_, "three");
    exec("UPDATE todos SET updated_at = 'old'");
    ASSERT_TRUE(db().add_dependency(t2, t3));
    ASSERT_TRUE(db().add_dependency(t3, todo_));
    EXPECT_EQ(updated_at(t2), "old");
    EXPECT_EQ(events(t2).back(), (EventRow{"dependency_added", "system", "Kestrovan", j("{}"),
                                           base::Json{{"depends_on_todo_id", t3}}, {}, {}, {}}));

    struct Case {
        std::int64_t todo;
        std::int64_t on;
        std::string want;
    };
    // The cycle message starts at the task that would gain the link, follows the existing links
    // and ends where it began. A repeated link is caught by the database's UNIQUE constraint,
    // whose text is passed on.
    const Case cases[] = {
        {todo_, todo_, "would create cycle: self dependency"},
        {todo_, t2, "would create cycle: T-1 -> T-2 -> T-3 -> T-1"},
        {t2, t3, "UNIQUE constraint failed: dependencies.todo_id, dependencies.depends_on_todo_id"},
        {9999, t2, "task 9999 not found"},
        {todo_, 9999, "task 9999 not found"},
    };
    for (const auto& c : cases) {
        auto added = db().add_dependency(c.todo, c.on);
        ASSERT_FALSE(added) << c.want;
        EXPECT_EQ(added.error().message(), c.want);
    }
    // The refused calls leave just the two links made above.
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM dependencies"), 2);

    ASSERT_TRUE(db().remove_dependency(t2, t3));
    EXPECT_EQ(events(t2).back(), (EventRow{"dependency_removed", "system", "Kestrovan",
                                           base::Json{{"depends_on_todo_id", t3}}, j("{}"), {}, {}, {}}));
    // Removing a link that is already gone is an error, not a silent success.
    auto again = db().remove_dependency(t2, t3);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "dependency not found");
    EXPECT_EQ(updated_at(t2), "old");
}

TEST_F(TodoFields, PromptCopiedTouchesTheTask) {
    exec("UPDATE todos SET updated_at = 'old'");
    ASSERT_TRUE(db().record_prompt_copied(todo_, kHuman));
    // Both sides of the event are empty because no field changes, yet updated_at moves, which
    // adding or removing a dependency doesn't do.
    EXPECT_NE(updated_at(todo_), "old");
    EXPECT_EQ(events(todo_).back(), (EventRow{"prompt_copied", "human", "Alex", j("{}"), j("{}"), {}, {}, {}}));
}

}  // namespace
