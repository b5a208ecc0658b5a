/*
 * Runs the task operations of AppDb (create, add a subtask, move, link, delete) on a real SQLite
 * file and checks the rows they leave. A test adds projects and tasks through the fixture, calls
 * one operation and then compares sibling groups, number counters and events read back with SQL.
 * Positions belong to a sibling group, meaning one project and one parent, while display ids must
 * be unique across projects. Many tests therefore give their projects different prefixes. Refusals
 * are checked twice: for the exact message and for rows that stayed as they were.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/tasks/todo_order.h"
#include "todo_store_fixture.h"

namespace {

using todo_store::j;
using Group = std::vector<std::pair<std::string, std::int64_t>>;

class Todos : public todo_store::Store {};

TEST_F(Todos, CreationNumbersTasksPerProjectAndStampsTheCounter) {
    const auto p = add_project("P", "T");
    // Starts with seven numbers used, so its first task must become Q-8 whatever happens in the
    // other project.
    const auto q = add_project("Q", "Q", 7);

    auto first = db().create_todo_with_position(p, "  Write docs \n", "  keep *this*  ", std::nullopt, std::nullopt);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->seq, 1);
    EXPECT_EQ(first->display_id, "T-1");
    EXPECT_EQ(first->title, "Write docs");
    // The title is trimmed but the description is kept as typed, since leading spaces can carry
    // meaning in Markdown.
    EXPECT_EQ(first->description_markdown, "  keep *this*  ");
    EXPECT_EQ(first->state, core::TodoState::ToDo);
    EXPECT_EQ(first->parent_id, std::nullopt);
    EXPECT_EQ(int_of("SELECT last_seq FROM projects WHERE id = ?1", p), 1);
    // The project's update time and the task's creation time must be the same string, not merely
    // close.
    EXPECT_EQ(text_of("SELECT updated_at FROM projects WHERE id = ?1", p),
              text_of("SELECT created_at FROM todos WHERE id = ?1", first->id));

    EXPECT_EQ(db().get_todo(create(p, "two"))->display_id, "T-2");
    EXPECT_EQ(db().get_todo(create(q, "other"))->display_id, "Q-8");
}

TEST_F(Todos, CreationPlacesTheTaskAndShiftsItsSiblings) {
    struct Case {
        std::optional<std::int64_t> position;
        Group want;
    };
    // A position outside the group is clamped: -5 acts like 0, and 99 acts like a missing
    // position, which appends.
    const Case cases[] = {
        {0, {{"new", 0}, {"a", 1}, {"b", 2}, {"c", 3}}},
        {1, {{"a", 0}, {"new", 1}, {"b", 2}, {"c", 3}}},
        {std::nullopt, {{"a", 0}, {"b", 1}, {"c", 2}, {"new", 3}}},
        {-5, {{"new", 0}, {"a", 1}, {"b", 2}, {"c", 3}}},
        {99, {{"a", 0}, {"b", 1}, {"c", 2}, {"new", 3}}},
    };
    for (const auto& c : cases) {
        // All rounds share one database, so each needs its own prefix to keep display ids unique.
        // Adding 10 avoids a minus sign: -5 gives "P5", 0 gives "P10" and a missing position gives
        // "P1010".
        const auto p = add_project("P", "P" + std::to_string(c.position.value_or(1000) + 10));
        const auto a = create(p, "a");
        create(p, "b");
        create(p, "c");
        const auto child = create(p, "child", a);
        create(p, "new", std::nullopt, c.position);
        EXPECT_EQ(group(p), c.want) << "position " << c.position.value_or(-999);
        // Another parent's group is never shifted.
        EXPECT_EQ(group(p, a), (Group{{"child", 0}}));
        (void)child;
    }
}

// A missing position means the number of tasks in the group, not the highest position plus one.
// The two differ once a deletion leaves a gap: after b is gone the count is 2, while c still sits
// at 2.
TEST_F(Todos, CreationPositionsCountTheGroupAsStored) {
    const auto p = add_project("P", "T");
    const auto a = create(p, "a");
    const auto b = create(p, "b");
    create(p, "c");
    ASSERT_TRUE(db().delete_todo(b));
    EXPECT_EQ(group(p), (Group{{"a", 0}, {"c", 2}}));  // deletion leaves the gap

    create(p, "d");  // position = count = 2: the old last task moves to 3
    EXPECT_EQ(group(p), (Group{{"a", 0}, {"d", 2}, {"c", 3}}));

    // The child's group is empty, so position 0 shifts nothing, although the root group has a task
    // at 0.
    const auto child = create(p, "child", a, 0);
    EXPECT_EQ(int_of("SELECT position FROM todos WHERE id = ?1", child), 0);
    EXPECT_EQ(group(p, a), (Group{{"child", 0}}));
}

TEST_F(Todos, CreationRecordsOneCreatedEventBySystem) {
    const auto p = add_project("P", "T");
    const auto parent = create(p, "parent");
    const auto child = create(p, "  child  ", parent, 0);
    // ElementsAre with one row also proves that no second event was written. The title in the
    // event is the trimmed one.
    EXPECT_THAT(events(child), testing::ElementsAre(todo_store::EventRow{
                                   "created", "system", "Kestrovan", j("{}"),
                                   j(R"({"parent_id":)" + std::to_string(parent) +
                                     R"(,"position":0,"state":"To Do","title":"child"})"),
                                   std::nullopt, std::nullopt, std::nullopt}));
    // Compares the stored text itself: a root task records parent_id as null instead of leaving it
    // out, and the keys stand in alphabetical order.
    EXPECT_EQ(last_event_text(parent),
              (std::pair<std::string, std::string>{"{}", R"({"parent_id":null,"position":0,"state":"To Do","title":"parent"})"}));
}

TEST_F(Todos, RefusedCreationsLeaveNoTraceBehind) {
    const auto p = add_project("P", "T");
    const auto q = add_project("Q", "Q");
    const auto other = add_project("O", "T");  // same prefix: its T-1 takes P's next display id
    const auto foreign_parent = create(q, "q task");

    struct Case {
        std::int64_t project;
        std::string title;
        std::optional<std::int64_t> parent;
        std::string want;
        // Tells a failure reported by the database from a refusal by the operation's own checks.
        bool database;
    };
    const Case cases[] = {
        {p, " \t ", std::nullopt, "title is required", false},
        {9999, "x", std::nullopt, "Query returned no rows", true},
        {p, "x", foreign_parent, "parent task must belong to the same project", false},
        {p, "x", 9999, "task 9999 not found", false},
        {p, "x", std::nullopt, "UNIQUE constraint failed: todos.display_id", true},
    };
    const auto tasks_before = int_of("SELECT COUNT(*) FROM todos");
    const auto events_before = int_of("SELECT COUNT(*) FROM events");
    for (const auto& c : cases) {
        // Takes T-1 just before the last case. P's counter is still 0, so its next task would be
        // T-1 as well and the insert must fail. Writing the row with plain SQL adds no event,
        // which keeps events_before valid.
        if (c.want.starts_with("UNIQUE"))
            exec("INSERT INTO todos (project_id, seq, display_id, title, state, created_at, updated_at) "
                 "VALUES (" + std::to_string(other) + ", 1, 'T-1', 'taken', 'To Do', 't', 't')");
        auto todo = db().create_todo_with_position(c.project, c.title, "", c.parent, std::nullopt);
        ASSERT_FALSE(todo) << c.want;
        EXPECT_EQ(todo.error().message(), c.want);
        EXPECT_EQ(todo.error().is_database(), c.database) << c.want;
        // A failed creation must not use up a number, even when the insert itself is what fails.
        // Otherwise the next task would skip one.
        EXPECT_EQ(int_of("SELECT last_seq FROM projects WHERE id = ?1", p), 0) << c.want;
    }
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM todos"), tasks_before + 1);  // the seeded T-1
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM events"), events_before);
}

TEST_F(Todos, SubtasksGoAfterTheChildrenWithoutShiftingThem) {
    const auto p = add_project("P", "T");
    const auto parent = create(p, "parent");
    const auto c1 = create(p, "c1", parent);
    const auto c2 = create(p, "c2", parent);
    // Positions 5 and 7 make the rule visible: the subtask gets the child count, 2, and not 8. As
    // the others are not shifted, it sorts before them here.
    exec("UPDATE todos SET position = 5 WHERE id = " + std::to_string(c1) +
         "; UPDATE todos SET position = 7 WHERE id = " + std::to_string(c2));

    auto sub = db().create_subtask(parent, "  sub ");
    ASSERT_TRUE(sub) << sub.error().message();
    // The parent and its two children took numbers 1 to 3 from the same project counter.
    EXPECT_EQ(sub->display_id, "T-4");
    EXPECT_EQ(sub->parent_id, parent);
    EXPECT_EQ(group(p, parent), (Group{{"sub", 2}, {"c1", 5}, {"c2", 7}}));
    // Unlike the event of create_todo_with_position, this one has no position key.
    EXPECT_EQ(last_event_text(sub->id),
              (std::pair<std::string, std::string>{
                  "{}", R"({"parent_id":)" + std::to_string(parent) + R"(,"state":"To Do","title":"sub"})"}));
    EXPECT_EQ(events(sub->id).front().actor_type, "system");

    auto blank = db().create_subtask(parent, "   ");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().message(), "subtask title is required");
    auto orphan = db().create_subtask(9999, "x");
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error().message(), "task 9999 not found");
    // Still 4, the subtask's own number: the two refused calls used none.
    EXPECT_EQ(int_of("SELECT last_seq FROM projects WHERE id = ?1", p), 4);
}

TEST_F(Todos, MovingWithinAGroupRenumbersIt) {
    struct Case {
        std::int64_t index;
        Group want;
    };
    // The index counts places after the moved task has been taken out. Moving a to 1 leaves b and
    // c, then inserts between them, giving b, a, c. Values below 0 go to the front and values past
    // the end go last.
    const Case cases[] = {
        {2, {{"b", 0}, {"c", 1}, {"a", 2}}},
        {1, {{"b", 0}, {"a", 1}, {"c", 2}}},
        {-1, {{"a", 0}, {"b", 1}, {"c", 2}}},
        {10, {{"b", 0}, {"c", 1}, {"a", 2}}},
    };
    for (const auto& c : cases) {
        // A new prefix for each round keeps display ids unique; adding 100 turns index -1 into
        // "P99".
        const auto p = add_project("P", "P" + std::to_string(c.index + 100));
        const auto a = create(p, "a");
        create(p, "b");
        create(p, "c");
        // Without a project or a parent the task goes to the root group of the project it is
        // already in.
        ASSERT_TRUE(db().reorder_todo_with_project(a, std::nullopt, std::nullopt, c.index));
        EXPECT_EQ(group(p), c.want) << "index " << c.index;
    }
}

TEST_F(Todos, MovingWritesNoEventAndStampsOnlyTheMovedTask) {
    const auto p = add_project("P", "T");
    const auto a = create(p, "a");
    const auto b = create(p, "b");
    // A marker that no real timestamp equals, so a new stamp shows up without waiting for the
    // clock to advance.
    exec("UPDATE todos SET updated_at = 'old'");
    const auto events_before = int_of("SELECT COUNT(*) FROM events");
    ASSERT_TRUE(db().reorder_todo_with_project(b, std::nullopt, std::nullopt, 0));
    EXPECT_EQ(group(p), (Group{{"b", 0}, {"a", 1}}));
    // Task a was renumbered from 0 to 1, yet that alone must not count as an update.
    EXPECT_EQ(updated_at(a), "old");
    EXPECT_NE(updated_at(b), "old");
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM events"), events_before);
}

TEST_F(Todos, MovingUnderAnotherParentClosesTheOldGap) {
    const auto p = add_project("P", "T");
    const auto a = create(p, "a");
    const auto b = create(p, "b");
    create(p, "c");
    create(p, "a1", a);
    // Both groups are renumbered in one move: c drops from 2 to 1 at the root, and a1 goes from 0
    // to 1 to make room for b.
    ASSERT_TRUE(db().reorder_todo_with_project(b, std::nullopt, a, 0));
    EXPECT_EQ(group(p), (Group{{"a", 0}, {"c", 1}}));
    EXPECT_EQ(group(p, a), (Group{{"b", 0}, {"a1", 1}}));

    // Back to the root, last.
    ASSERT_TRUE(db().reorder_todo_with_project(b, p, std::nullopt, 5));
    EXPECT_EQ(group(p), (Group{{"a", 0}, {"c", 1}, {"b", 2}}));
    EXPECT_EQ(group(p, a), (Group{{"a1", 0}}));
}

// Moving a task to another project takes its whole subtree along. Each moved task draws a new seq
// from the target's counter but keeps its display id, so the two no longer match: t3 ends with seq
// 8 and T-3.
TEST_F(Todos, MovingToAnotherProjectTakesTheSubtreeAndNewNumbers) {
    const auto p = add_project("P", "T");
    const auto q = add_project("Q", "Q", 7);
    create(p, "t1");
    create(p, "t2");
    const auto t3 = create(p, "t3");
    const auto c1 = create(p, "c1", t3);
    const auto c2 = create(p, "c2", t3);
    const auto g = create(p, "g", c1);
    create(p, "t7");
    // Leaves a gap between c1 at 0 and c2 at 4, so that any renumbering inside the moved subtree
    // would be noticed.
    exec("UPDATE todos SET position = 4 WHERE id = " + std::to_string(c2));

    ASSERT_TRUE(db().reorder_todo_with_project(t3, q, std::nullopt, 0));
    struct Want {
        std::int64_t id;
        std::int64_t seq;
        std::string display_id;
    };
    // Task first, then by depth, then by id.
    const Want wants[] = {{t3, 8, "T-3"}, {c1, 9, "T-4"}, {c2, 10, "T-5"}, {g, 11, "T-6"}};
    for (const auto& w : wants) {
        EXPECT_EQ(int_of("SELECT project_id FROM todos WHERE id = ?1", w.id), q);
        EXPECT_EQ(int_of("SELECT seq FROM todos WHERE id = ?1", w.id), w.seq);
        EXPECT_EQ(text_of("SELECT display_id FROM todos WHERE id = ?1", w.id), w.display_id);
    }
    // The counter went from 7 to 11, one step for each of the four moved tasks.
    EXPECT_EQ(int_of("SELECT last_seq FROM projects WHERE id = ?1", q), 11);
    EXPECT_EQ(group(q, t3), (Group{{"c1", 0}, {"c2", 4}}));  // positions inside the subtree stay
    EXPECT_EQ(group(q), (Group{{"t3", 0}}));
    // The old group closes up: t7 moves from 3 to 2 once t3 is gone.
    EXPECT_EQ(group(p), (Group{{"t1", 0}, {"t2", 1}, {"t7", 2}}));
}

TEST_F(Todos, MovingUnderAParentElsewhereFollowsItsProject) {
    const auto p = add_project("P", "T");
    const auto q = add_project("Q", "Q");
    const auto task = create(p, "task");
    const auto child = create(p, "child", task);
    const auto target = create(q, "target");

    // Naming project p together with a parent from q is a contradiction, and it is refused instead
    // of letting one of them win.
    auto refused = db().reorder_todo_with_project(task, p, target, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "target project must match the new parent project");
    EXPECT_EQ(int_of("SELECT project_id FROM todos WHERE id = ?1", task), p);

    // With no project given, the parent decides it, and the child follows its task into q.
    ASSERT_TRUE(db().reorder_todo_with_project(task, std::nullopt, target, 0));
    EXPECT_EQ(int_of("SELECT project_id FROM todos WHERE id = ?1", task), q);
    EXPECT_EQ(int_of("SELECT project_id FROM todos WHERE id = ?1", child), q);
    EXPECT_EQ(int_of("SELECT parent_id FROM todos WHERE id = ?1", task), target);
}

TEST_F(Todos, RefusedMovesChangeNothing) {
    const auto p = add_project("P", "T");
    const auto a = create(p, "a");
    const auto child = create(p, "child", a);
    const auto grandchild = create(p, "grandchild", child);
    const auto sibling = create(p, "sibling");
    struct Case {
        std::int64_t todo;
        std::optional<std::int64_t> project;
        std::optional<std::int64_t> parent;
        std::string want;
    };
    // Task a is the root of the chain a, child, grandchild. Nesting it under itself has its own
    // message; nesting it under a deeper descendant is reported as a cycle.
    const Case cases[] = {
        {a, std::nullopt, a, "cannot nest a task under itself"},
        {a, std::nullopt, grandchild, "would create parent cycle"},
        {a, 9999, std::nullopt, "target project does not exist"},
        {a, std::nullopt, 9999, "task 9999 not found"},
        {9999, std::nullopt, std::nullopt, "task 9999 not found"},
    };
    // Packs the ids, places, numbers and update times of all tasks into one string, so a single
    // comparison at the end covers them. The lambda keeps the connection locked only while it
    // reads, leaving it free for the moves below.
    const std::string before = [&] {
        auto locked = db().lock_conn();
        return core::sql::query_one(locked.conn(),
                                    "SELECT group_concat(id || ':' || project_id || ':' || IFNULL(parent_id, '-') || "
                                    "':' || position || ':' || seq || ':' || updated_at, ';') FROM todos",
                                    core::sql::first_text)
            .value_or("");
    }();
    for (const auto& c : cases) {
        auto moved = db().reorder_todo_with_project(c.todo, c.project, c.parent, 0);
        ASSERT_FALSE(moved) << c.want;
        EXPECT_EQ(moved.error().message(), c.want);
    }
    // Held until the test ends, so no call that needs the connection may follow.
    auto locked = db().lock_conn();
    EXPECT_EQ(core::sql::query_one(locked.conn(),
                                   "SELECT group_concat(id || ':' || project_id || ':' || IFNULL(parent_id, '-') || "
                                   "':' || position || ':' || seq || ':' || updated_at, ';') FROM todos",
                                   core::sql::first_text)
                  .value_or(""),
              before);
    (void)sibling;
}

TEST_F(Todos, SubtreeOfCyclicDataEndsAndListsEachTaskOnce) {
    const auto p = add_project("P", "T");
    const auto q = add_project("Q", "Q");
    const auto a = create(p, "a");
    const auto b = create(p, "b", a);
    const auto c = create(p, "c", b);
    // Stored data that no operation makes: a -> b -> c -> a.
    exec("UPDATE todos SET parent_id = " + std::to_string(c) + " WHERE id = " + std::to_string(a));
    {
        // The surrounding block lets go of the connection before reorder_todo_with_project is
        // called.
        auto locked = db().lock_conn();
        // Following children from a leads back to a, so the walk has to remember what it has seen.
        // Without that it would not end, or would list a twice.
        auto ids = core::todo_order::todo_subtree_ids(locked.conn(), a);
        ASSERT_TRUE(ids) << ids.error().message();
        EXPECT_EQ(*ids, (std::vector<std::int64_t>{a, b, c}));
        // An unknown id gives an empty list, not an error.
        auto missing = core::todo_order::todo_subtree_ids(locked.conn(), 9999);
        ASSERT_TRUE(missing);
        EXPECT_TRUE(missing->empty());
    }
    // Moving a to the root clears its parent and so breaks the loop; b and c still come along as
    // its subtree.
    ASSERT_TRUE(db().reorder_todo_with_project(a, q, std::nullopt, 0));
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM todos WHERE project_id = ?1", q), 3);
    EXPECT_EQ(int_of("SELECT last_seq FROM projects WHERE id = ?1", q), 3);
    EXPECT_EQ(text_of("SELECT parent_id FROM todos WHERE id = ?1", a), std::nullopt);
}

// A link shows a task under a further parent without moving it. Its target project is that of the
// parent, so s1 and s2 are recorded with p although they live in q.
TEST_F(Todos, LinkingMountsATaskUnderAParent) {
    const auto p = add_project("P", "T");
    const auto q = add_project("Q", "Q");
    const auto x = create(p, "x");
    const auto s1 = create(q, "s1");
    const auto s2 = create(q, "s2");
    const auto s3 = create(p, "s3");
    ASSERT_TRUE(db().link_todo_under_parent(s1, x, std::nullopt));
    ASSERT_TRUE(db().link_todo_under_parent(s2, x, std::nullopt));
    // Position 0 pushes the two earlier links down: s1 goes from 0 to 1 and s2 from 1 to 2.
    ASSERT_TRUE(db().link_todo_under_parent(s3, x, 0));

    // Reads the table afresh at each call, so the same check serves before and after the refused
    // link.
    auto links = [&] {
        auto locked = db().lock_conn();
        return core::sql::query_all(
                   locked.conn(),
                   "SELECT source_todo_id, position, target_project_id FROM todo_links "
                   "WHERE target_parent_todo_id = ?1 ORDER BY position",
                   [](const core::sql::Row& row) {
                       return std::vector<std::int64_t>{row.int64(0), row.int64(1), row.int64(2)};
                   },
                   x)
            .value_or(std::vector<std::vector<std::int64_t>>{});
    };
    const std::vector<std::vector<std::int64_t>> want = {{s3, 0, p}, {s1, 1, p}, {s2, 2, p}};
    EXPECT_EQ(links(), want);

    // Asks for position 0 on purpose: making room there would move the existing links, so a
    // leftover shift would show in links().
    auto again = db().link_todo_under_parent(s1, x, 0);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "task is already linked under this parent");
    EXPECT_EQ(links(), want);  // the shift was rolled back

    // The event goes to the parent's history, not the source's.
    EXPECT_EQ(events(s3).size(), 1U);
    const auto x_events = events(x);
    // One event for the creation of x and one for each of the three links.
    ASSERT_EQ(x_events.size(), 4U);
    EXPECT_EQ(x_events.back(), (todo_store::EventRow{"todo_linked", "system", "Kestrovan", j("{}"),
                                                     base::Json{{"position", 0},
                                                                {"source_todo_id", s3},
                                                                {"target_parent_todo_id", x},
                                                                {"target_project_id", p}},
                                                     std::nullopt, std::nullopt, std::nullopt}));
}

TEST_F(Todos, LinkingRefusals) {
    const auto p = add_project("P", "T");
    const auto a = create(p, "a");
    const auto child = create(p, "child", a);
    const auto grandchild = create(p, "grandchild", child);
    struct Case {
        std::int64_t source;
        std::int64_t target;
        std::string want;
    };
    // Zero and negative ids are refused as absent, with a different message from ids that are
    // valid but unknown. The last case would make a task appear below its own descendant.
    const Case cases[] = {
        {0, a, "source and target task ids are required"},
        {a, -1, "source and target task ids are required"},
        {a, a, "cannot link a task under itself"},
        {9999, a, "task 9999 not found"},
        {a, 9999, "task 9999 not found"},
        {a, grandchild, "cannot link a task under its own descendant"},
    };
    for (const auto& c : cases) {
        auto linked = db().link_todo_under_parent(c.source, c.target, std::nullopt);
        ASSERT_FALSE(linked) << c.want;
        EXPECT_EQ(linked.error().message(), c.want);
    }
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM todo_links"), 0);
    // Under an ancestor is allowed.
    EXPECT_TRUE(db().link_todo_under_parent(grandchild, a, std::nullopt));
}

TEST_F(Todos, DeletingLiftsChildrenToTheParent) {
    const auto p = add_project("P", "T");
    const auto top = create(p, "top");
    const auto mid = create(p, "mid", top);
    const auto c1 = create(p, "c1", mid);
    const auto c2 = create(p, "c2", mid);
    const auto g = create(p, "g", c2);
    const auto other = create(p, "other");
    // From here on mid gets a dependency, a time log, a tag and a link, so that its deletion has a
    // row to clear in each of those tables.
    ASSERT_TRUE(db().add_dependency(other, mid));
    ASSERT_TRUE(db().add_manual_time_log(mid, 60));
    ASSERT_TRUE(db().set_todo_tags(mid, {"x"}, todo_store::kHuman));
    ASSERT_TRUE(db().link_todo_under_parent(other, mid, std::nullopt));
    // Counted after the setup, so only events written by the deletion could change the number.
    const auto events_of_other = count_events(other);

    ASSERT_TRUE(db().delete_todo(mid));
    EXPECT_EQ(group(p, top), (Group{{"c1", 0}, {"c2", 1}}));
    // Only direct children are lifted; g keeps its place under c2.
    EXPECT_EQ(int_of("SELECT parent_id FROM todos WHERE id = ?1", g), c2);
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM todos WHERE id = ?1", mid), 0);
    // A table name cannot be a bound parameter in SQL, so it is joined into the text while the id
    // stays bound.
    for (const char* table : {"events", "time_logs", "todo_tags"})
        EXPECT_EQ(int_of(std::string("SELECT COUNT(*) FROM ") + table + " WHERE todo_id = ?1", mid), 0) << table;
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM dependencies"), 0);
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM todo_links"), 0);
    EXPECT_EQ(count_events(other), events_of_other);  // no event anywhere

    ASSERT_TRUE(db().delete_todo(top));
    // Lifted children keep their positions, so c2 and other now share 1. The group query breaks
    // the tie by id, and c2 was created first.
    EXPECT_EQ(group(p), (Group{{"c1", 0}, {"c2", 1}, {"other", 1}}));
    (void)c1;

    EXPECT_TRUE(db().delete_todo(9999));  // nothing to delete is no error
}

TEST_F(Todos, BulkDeletionIsAllOrNothing) {
    const auto p = add_project("P", "T");
    const auto a = create(p, "a");
    const auto b = create(p, "b", a);
    const auto c = create(p, "c");
    struct Case {
        std::vector<std::int64_t> ids;
        std::string want;
    };
    // The unknown id stands between two real ones, so a deletion that simply worked through the
    // list would already have removed a and lifted b. The checks below would show both.
    const Case refusals[] = {
        {{a, 9999, b}, "task 9999 not found"},
        {{a, 0}, "todo id is required"},
        {{}, "at least one todo id is required"},
    };
    for (const auto& r : refusals) {
        auto deleted = db().delete_todos(r.ids);
        ASSERT_FALSE(deleted) << r.want;
        EXPECT_EQ(deleted.error().message(), r.want);
        EXPECT_EQ(int_of("SELECT COUNT(*) FROM todos"), 3) << r.want;
        EXPECT_EQ(int_of("SELECT parent_id FROM todos WHERE id = ?1", b), a) << r.want;
    }
    // A parent and then its child; the repeat is dropped.
    const std::vector<std::int64_t> ids = {a, b, a};
    // Deleting a lifts b to the root, and b must then still be found and deleted under its new
    // parent. Task c keeps position 1 because deletion does not renumber.
    ASSERT_TRUE(db().delete_todos(ids));
    EXPECT_EQ(group(p), (Group{{"c", 1}}));
    (void)c;
}

}  // namespace
