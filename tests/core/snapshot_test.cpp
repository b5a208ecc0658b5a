/*
 * Tests the application snapshot that the store builds in one read: the selected project and task,
 * the project and task lists, events, the running timer, terminals, sessions and messages. The
 * fixture wraps the snapshot call and adds small SQL helpers that put rows into exact states. Each
 * test first builds projects and tasks, then adjusts columns such as state or last use, and takes
 * the snapshot last, because the selection and ordering it checks depend on those values. The
 * final test reaches the same snapshot through the view-flag setters, which return one on success.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/store/base_types.h"
#include "base/timestamp.h"
#include "store_support.h"
#include "todo_store_fixture.h"

namespace {

using todo_store::kHuman;

class Snapshot : public todo_store::Store {
protected:
    // An absent argument and 0 mean different things: no project lets the store choose one, while
    // 0 asks for all projects. EXPECT is used because gtest's ASSERT macros need a function
    // returning void. On failure the test is marked failed and goes on with a default snapshot, so
    // callers should check sizes before indexing.
    core::AppSnapshot snapshot(std::optional<std::int64_t> project = std::nullopt,
                               std::optional<std::int64_t> todo = std::nullopt) {
        auto snap = db().app_snapshot(project, todo);
        EXPECT_TRUE(snap) << snap.error().message();
        return snap.value_or(core::AppSnapshot{});
    }

    // Writes the column directly, so the statement changes the state and nothing else, such as
    // updated_at. The text is pasted between quotes, so pass plain literals without a single
    // quote.
    void set_state(std::int64_t todo_id, const char* state) {
        exec("UPDATE todos SET state = '" + std::string(state) + "' WHERE id = " + std::to_string(todo_id));
    }

    // Sets the time that decides which project counts as most recently used. The tests use one
    // fixed ISO format with the same offset, so text order and time order agree.
    void used(std::int64_t project_id, const char* at) {
        exec("UPDATE projects SET last_used_at = '" + std::string(at) + "' WHERE id = " + std::to_string(project_id));
    }

    // Inserts the link row directly. Position orders the children under one parent, and callers
    // that leave it at 0 don't depend on that order.
    void edge(std::int64_t parent, std::int64_t child, const char* kind, int position = 0) {
        exec("INSERT INTO project_links (parent_project_id, child_project_id, kind, created_at, position) VALUES (" +
             std::to_string(parent) + ", " + std::to_string(child) + ", '" + kind + "', 't', " +
             std::to_string(position) + ")");
    }

    // The connection stays locked until the dump text has been built, then is released on return.
    // Comparing two dumps shows whether anything was written between them.
    std::string dump() {
        auto locked = db().lock_conn();
        return store_support::dump(locked.conn());
    }
};

TEST_F(Snapshot, AnEmptyStore) {
    const auto snap = snapshot();
    EXPECT_TRUE(snap.projects.empty());
    EXPECT_TRUE(snap.todos.empty());
    EXPECT_EQ(snap.selected_project_id, 0);
    EXPECT_EQ(snap.selected_todo_id, 0);
    EXPECT_EQ(snap.running_timer, std::nullopt);
    EXPECT_EQ(snap.kestrovan_binary_path, core::current_binary_path());
    // Pins the key order and the empty forms at the start of the JSON: 0 for no selection, null
    // for no timer and [] for empty lists. Keys after messages are not fixed by this check.
    const auto text = core::ipc_text(snap);
    EXPECT_TRUE(text.starts_with(R"({"projects":[],"selectedProjectId":0,"selectedTodoId":0,"todos":[],)"
                                 R"("runningTimer":null,"sessions":[],"executionTerminals":[],"messages":[],)"))
        << text;
}

TEST_F(Snapshot, SelectionRules) {
    const auto a = add_project("A", "A");
    const auto b = add_project("B", "B");
    const auto c = add_project("C", "C");  // linked under A
    const auto g = add_project("G", "G");  // under C: a grandchild of A
    const auto d = add_project("D", "D");  // no tasks
    const auto e = add_project("E", "E");  // no review task
    used(a, "2025-06-05T00:00:00+00:00");
    used(b, "2025-06-04T00:00:00+00:00");
    used(c, "2025-06-03T00:00:00+00:00");
    used(g, "2025-06-02T00:00:00+00:00");
    used(d, "2025-06-01T00:00:00+00:00");
    used(e, "2025-05-01T00:00:00+00:00");
    edge(a, c, "link");
    edge(c, g, "subproject");

    // g1 is created first so that it has the lowest id of the review tasks. If grandchildren
    // counted as candidates for A, g1 would win there instead of a2.
    const auto g1 = create(g, "g1");
    const auto a1 = create(a, "a1");
    const auto a2 = create(a, "a2");
    const auto b1 = create(b, "b1");
    const auto b2 = create(b, "b2");
    const auto c1 = create(c, "c1");
    const auto e1 = create(e, "e1");
    // A second task in E, so that picking the first candidate is a real choice between two.
    create(e, "e2");
    set_state(g1, "Needs Feedback");
    set_state(a2, "Ready to Test");
    set_state(b2, "Needs Feedback");
    ASSERT_TRUE(db().link_todo_under_parent(b1, a1, std::nullopt));  // mounted in A, still B's

    // In the two inputs, {} means the caller named nothing, which differs from an explicit 0.
    struct Case {
        const char* name;
        std::optional<std::int64_t> project;
        std::optional<std::int64_t> todo;
        std::int64_t want_project;
        std::int64_t want_todo;
    };
    // Two fallbacks are traced here. Naming B with a1 keeps B, drops a1 because it isn't B's, and
    // takes B's review task b2. Naming 9999 with c1 ignores the unknown project, so c1 alone
    // decides and selects C.
    const Case cases[] = {
        {"nothing named: most recently used project, its first review task", {}, {}, a, a2},
        {"explicit 0: every task, the lowest-id review task", 0, {}, 0, g1},
        {"explicit 0 and a task", 0, b1, 0, b1},
        {"unknown project", 9999, {}, a, a2},
        {"task of another project than the one named", b, a1, b, b2},
        {"a task alone selects its project, even over review tasks", {}, b1, b, b1},
        {"a task of a child project is a candidate", a, c1, a, c1},
        {"a task only mounted by a link is not", a, b1, a, a2},
        {"unknown task", {}, 9999, a, a2},
        {"a project without tasks", d, {}, d, 0},
        {"a child project's review task", c, {}, c, g1},
        {"no review task: the first candidate", e, {}, e, e1},
        {"unknown project and a known task", 9999, c1, c, c1},
    };
    for (const auto& cs : cases) {
        const auto snap = snapshot(cs.project, cs.todo);
        EXPECT_EQ(snap.selected_project_id, cs.want_project) << cs.name;
        EXPECT_EQ(snap.selected_todo_id, cs.want_todo) << cs.name;
        // The lists are never filtered by the selection.
        EXPECT_EQ(snap.todos.size(), 8U) << cs.name;
        EXPECT_EQ(snap.projects.size(), 6U) << cs.name;
    }
}

TEST_F(Snapshot, OnlyTheSelectedTaskCarriesItsNewestFiftyEvents) {
    const auto p = add_project("P", "T");
    const auto busy = create(p, "busy");
    const auto quiet = create(p, "quiet");
    // These events are recorded after both tasks exist, so no other task's event falls between
    // them and their ids are consecutive. The id arithmetic below relies on that.
    for (int i = 0; i < 59; ++i) ASSERT_TRUE(db().record_prompt_copied(busy, kHuman));  // 60 with "created"
    // Breaks the stored JSON of the newest event only. The snapshot must still succeed and show an
    // empty object for it.
    exec("UPDATE events SET after_json = 'not json', message = 'm', link = 'l' WHERE id = "
         "(SELECT MAX(id) FROM events WHERE todo_id = " + std::to_string(busy) + ")");

    const auto snap = snapshot(std::nullopt, busy);
    ASSERT_EQ(snap.selected_todo_id, busy);
    const auto& events = snap.todos[0].events;
    ASSERT_EQ(events.size(), 50U);
    const auto newest = int_of("SELECT MAX(id) FROM events WHERE todo_id = ?1", busy);
    EXPECT_EQ(events.front().id, "M-" + std::to_string(newest));
    // Fifty consecutive ids counted down from the newest end at newest minus 49: if the newest is
    // 61, the last is 12.
    EXPECT_EQ(events.back().id, "M-" + std::to_string(newest - 49));
    EXPECT_EQ(events.front().after, base::Json::object());
    EXPECT_EQ(events.front().before, base::Json::object());
    EXPECT_EQ(events.front().message, "m");
    EXPECT_EQ(events.front().link, "l");
    EXPECT_EQ(events.front().event_type, "prompt_copied");
    EXPECT_EQ(events.front().actor_name, "Alex");
    EXPECT_TRUE(snap.todos[1].events.empty());

    const auto other = snapshot(std::nullopt, quiet);
    EXPECT_TRUE(other.todos[0].events.empty());
    ASSERT_EQ(other.todos[1].events.size(), 1U);
    EXPECT_EQ(other.todos[1].events[0].after["title"], "quiet");
}

TEST_F(Snapshot, RunningTimerIsTheNewestOpenLog) {
    const auto p = add_project("P", "T");
    const auto a = create(p, "a");
    const auto b = create(p, "b");
    EXPECT_EQ(snapshot().running_timer, std::nullopt);

    // The stored duration is 0, so the 90 seconds must come from the start time and the clock. The
    // upper bound of 95 leaves room for a slow run.
    const auto started = base::format_timestamp(base::now_instant().plus_seconds(-90));
    exec("INSERT INTO time_logs (todo_id, started_at, duration_seconds, source, created_at, updated_at) VALUES (" +
         std::to_string(a) + ", '" + started + "', 0, 'timer', 't', 't')");
    auto timer = snapshot().running_timer;
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->todo_id, a);
    EXPECT_EQ(timer->project_id, p);
    EXPECT_EQ(timer->display_id, "T-1");
    EXPECT_EQ(timer->title, "a");
    EXPECT_GE(timer->elapsed_seconds, 90);
    EXPECT_LE(timer->elapsed_seconds, 95);

    // The first log is left open, so two compete and the later one must win. Its start can't be
    // parsed as a time, so elapsed falls back to the stored 42 seconds.
    exec("INSERT INTO time_logs (todo_id, started_at, duration_seconds, source, created_at, updated_at) VALUES (" +
         std::to_string(b) + ", 'yesterday', 42, 'timer', 't', 't')");
    timer = snapshot().running_timer;
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->todo_id, b);
    EXPECT_EQ(timer->elapsed_seconds, 42);
}

TEST_F(Snapshot, ProjectsInUseOrderWithCountsEdgesAndInheritedFolders) {
    const auto used_last = add_project("used", "U");
    const auto never_used = add_project("fresh", "F");
    const auto parent = add_project("parent", "P");
    const auto inheriting = add_project("child", "C");
    used(used_last, "2025-06-01T00:00:00+00:00");
    used(parent, "2025-05-01T00:00:00+00:00");
    used(inheriting, "2025-04-01T00:00:00+00:00");
    // With no last use set, this project is placed by updated_at: 15 May falls between used (1
    // June) and parent (1 May).
    exec("UPDATE projects SET updated_at = '2025-05-15T00:00:00+00:00' WHERE id = " + std::to_string(never_used));
    exec("UPDATE projects SET notes_markdown = 'parent notes', working_directory = '/w/parent' WHERE id = " +
         std::to_string(parent));
    exec("UPDATE projects SET inherit_parent = 1, working_directory = '/w/own' WHERE id = " +
         std::to_string(inheriting));
    // The link at position 1 is inserted before the one at position 0, so insertion order would
    // give the wrong list.
    edge(parent, used_last, "link", 1);
    edge(parent, inheriting, "subproject", 0);

    // Done and Archived don't count as active, which leaves 2 of these 4. The child project's task
    // isn't added to the parent's count either.
    for (const char* state : {"To Do", "Done", "Archived", "Blocked"}) set_state(create(parent, state), state);
    create(inheriting, "child task");

    const auto snap = snapshot();
    std::vector<std::int64_t> order;
    for (const auto& p : snap.projects) order.push_back(p.id);
    // Creating tasks stamps a project's updated_at, but last use comes first.
    EXPECT_EQ(order, (std::vector<std::int64_t>{used_last, never_used, parent, inheriting}));
    const auto& parent_summary = snap.projects[2];
    EXPECT_EQ(parent_summary.active_todo_count, 2);
    EXPECT_EQ(parent_summary.subprojects,
              (std::vector<core::ProjectLinkSummary>{{inheriting, "subproject"}, {used_last, "link"}}));
    const auto& child_summary = snap.projects[3];
    // With inherit_parent set, the parent's folder replaces the child's own '/w/own'.
    EXPECT_EQ(child_summary.working_directory, "/w/parent");
    EXPECT_EQ(child_summary.notes_markdown, "parent notes");
    EXPECT_TRUE(child_summary.inherit_parent);
    EXPECT_EQ(child_summary.active_todo_count, 1);
    EXPECT_EQ(snap.projects[1].active_todo_count, 0);
    EXPECT_EQ(snap.projects[1].status, "Active");
}

TEST_F(Snapshot, ListsCoverEveryProjectAndNothingIsWritten) {
    const auto a = add_project("A", "A");
    const auto b = add_project("B", "B");
    used(a, "2025-06-02T00:00:00+00:00");
    used(b, "2025-06-01T00:00:00+00:00");
    // All the rows go into B while A is the most recently used. A has no tasks, so the selected
    // task is 0, yet B's terminal, session and messages must still be listed.
    const auto in_b = create(b, "b task");
    ASSERT_TRUE(db().record_execution_terminal(in_b, 3, "terminal", "shell"));
    ASSERT_TRUE(db().create_agent_session({in_b, "conv", "codex", "codex", "/w", std::nullopt, 4}));
    ASSERT_TRUE(db().message_todo_with_state(in_b, core::Actor{"external", "MCP"}, "look", std::nullopt, {}, {}));

    // Must be taken after the setup and right before the snapshot, so that a difference can only
    // come from the read.
    const auto before = dump();
    const auto snap = snapshot();
    EXPECT_EQ(snap.selected_project_id, a);
    EXPECT_EQ(snap.selected_todo_id, 0);
    EXPECT_EQ(snap.execution_terminals.size(), 1U);
    EXPECT_EQ(snap.sessions.size(), 1U);
    // The session's start message and the agent's message are both unread.
    EXPECT_EQ(snap.messages.size(), 2U);
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM app_settings"), 0);
}

TEST_F(Snapshot, ViewFlagsChangeNoHistoryAndSelectTheTask) {
    const auto p = add_project("P", "T");
    const auto a = create(p, "a");
    const auto b = create(p, "b");
    // Makes a the task that default selection would pick, so getting b back shows that the setter
    // selects the task it changed.
    set_state(a, "Ready to Test");
    // A marker value: if either setter stamped the task, the later check would no longer find
    // 'old'.
    exec("UPDATE todos SET updated_at = 'old'");
    const auto events_before = int_of("SELECT COUNT(*) FROM events");

    // The two flags get different values, and the panel call below uses the opposite pair, so
    // swapped arguments would be noticed.
    auto toc = db().set_todo_toc_visibility(b, false, true);
    ASSERT_TRUE(toc) << toc.error().message();
    EXPECT_EQ(toc->selected_todo_id, b);
    EXPECT_FALSE(toc->todos[1].description_toc_hidden);
    EXPECT_TRUE(toc->todos[1].artifact_toc_hidden);

    auto panels = db().set_todo_panel_visibility(b, true, false);
    ASSERT_TRUE(panels) << panels.error().message();
    EXPECT_EQ(panels->selected_todo_id, b);
    EXPECT_TRUE(panels->todos[1].description_panel_hidden);
    EXPECT_FALSE(panels->todos[1].execution_panel_hidden);
    EXPECT_EQ(updated_at(b), "old");
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM events"), events_before);

    struct Case {
        std::int64_t id;
        std::string want;
    };
    // An id of 0 is refused as missing, before any talk of a lookup, while 9999 is reported as not
    // found. Both setters must give the same texts.
    const Case cases[] = {{0, "todo id is required"}, {9999, "task 9999 not found"}};
    for (const auto& c : cases) {
        auto refused_toc = db().set_todo_toc_visibility(c.id, true, true);
        auto refused_panels = db().set_todo_panel_visibility(c.id, true, true);
        ASSERT_FALSE(refused_toc);
        ASSERT_FALSE(refused_panels);
        EXPECT_EQ(refused_toc.error().message(), c.want);
        EXPECT_EQ(refused_panels.error().message(), c.want);
    }
}

}  // namespace
