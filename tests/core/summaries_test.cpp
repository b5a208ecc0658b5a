/*
 * Checks the rules for task times and the summaries built from a whole store. The time tests call
 * the rules with a fixed instant, first on plain values and then on seeded rows. The Summaries
 * fixture seeds projects, tasks, links, logs, events and artifact files, reads all tasks in one
 * pass, and its tests compare the result with literal values and with the per-task functions.
 * Further tests cover damaged data, such as parent cycles and unknown states, the locating of
 * artifact files, and the reading of single tasks.
 */
#include <algorithm>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "core/db.h"
#include "core/projects/project_links.h"
#include "core/read/read_models.h"
#include "core/per_task_reads.h"
#include "core/seeded_store.h"
#include "core/tasks/artifacts.h"
#include "core/tasks/time.h"
#include "core/worktrees/home_paths.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using seeded_store::ago;
using seeded_store::project_sql;
using seeded_store::q;
using seeded_store::todo_sql;

// A fixed instant makes every age in the time tests exact to the second. The parse result is
// dereferenced unchecked, so the text must stay valid.
const base::Instant kNow = base::parse_rfc3339("2025-06-01T12:00:00.500+00:00")->instant;

// The id is given by the caller because the tests depend on it: events are ranked by id, not by
// created_at.
std::string event_sql(std::int64_t id, std::int64_t todo_id, const std::string& type, const std::string& at,
                      const std::string& actor_type = "human") {
    return "INSERT INTO events (id, todo_id, event_type, actor_type, actor_name, before_json, after_json, "
           "created_at) VALUES (" +
           std::to_string(id) + ", " + std::to_string(todo_id) + ", " + q(type) + ", " + q(actor_type) +
           ", 'Ann', '{}', '{}', " + q(at) + ");";
}

// ended_or_null goes into the statement as it is, so callers pass either a quoted time or the bare
// word NULL for a running log. started is quoted here.
std::string log_sql(std::int64_t todo_id, const std::string& started, const std::string& ended_or_null,
                    std::int64_t duration) {
    return "INSERT INTO time_logs (todo_id, started_at, ended_at, duration_seconds, source, created_at, "
           "updated_at) VALUES (" +
           std::to_string(todo_id) + ", " + q(started) + ", " + ended_or_null + ", " + std::to_string(duration) +
           ", 'manual', 't', 't');";
}

TEST(TimeRules, TimeLogSeconds) {
    struct Case {
        const char* name;
        std::string started;
        std::optional<std::string> ended;
        std::int64_t duration;
        std::int64_t want;
    };
    // An ended log counts the larger of its stored duration and its span, never less than 0: a
    // span of 100 with 500 stored gives 500, with 10 stored gives 100. A running log counts from
    // its start to now and ignores the stored 7 when the start lies ahead, giving 0. The stored
    // value steps in for a running log only if the start cannot be parsed, as with 33.
    const Case cases[] = {
        {"running counts to now", ago(kNow, 90), std::nullopt, 5, 90},
        {"running with a bad start keeps the stored value", "nope", std::nullopt, 33, 33},
        {"running from the future", ago(kNow, -50), std::nullopt, 7, 0},
        {"stored duration above the span", ago(kNow, 200), ago(kNow, 100), 500, 500},
        {"span above the stored duration", ago(kNow, 200), ago(kNow, 100), 10, 100},
        {"end before start", ago(kNow, 100), ago(kNow, 200), 0, 0},
        {"bad end, negative stored value", ago(kNow, 100), "nope", -5, 0},
        {"bad start, stored value", "nope", ago(kNow, 100), 42, 42},
    };
    for (const auto& c : cases) {
        // The view borrows the text held by the case, which outlives the call.
        const auto ended = c.ended ? std::optional<std::string_view>(*c.ended) : std::nullopt;
        EXPECT_EQ(core::time::time_log_seconds(c.started, ended, c.duration, kNow), c.want) << c.name;
    }
}

TEST(TimeRules, StaleFromOneDayInWaitingStatesOnly) {
    using S = core::TodoState;
    struct Case {
        S state;
        std::string last_activity;
        bool want;
    };
    // The limit is inclusive: 86'399 seconds is not yet stale, 86'400 is. Doing, Done and To Do do
    // not go stale even after 900'000 seconds, and a time that cannot be parsed or lies in the
    // future is not stale in any of the cases.
    const Case cases[] = {
        {S::Waiting, ago(kNow, 86'399), false},    {S::Waiting, ago(kNow, 86'400), true},
        {S::Blocked, ago(kNow, 86'400), true},     {S::Delegated, ago(kNow, 86'400), true},
        {S::ReadyToTest, ago(kNow, 86'400), true}, {S::NeedsFeedback, ago(kNow, 90'000), true},
        {S::Doing, ago(kNow, 900'000), false},     {S::Done, ago(kNow, 900'000), false},
        {S::ToDo, ago(kNow, 900'000), false},      {S::Waiting, "yesterday", false},
        {S::Blocked, ago(kNow, -90'000), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::time::is_stale_at(c.state, c.last_activity, kNow), c.want)
            << c.state.label() << " " << c.last_activity;
}

TEST(TimeRules, StoreBoundTimesOfOneTask) {
    seeded_store::Store store;
    store.exec(project_sql(1, "T", "/w"));
    for (int id : {1, 2, 3, 4, 5, 6}) store.exec(todo_sql(id, 1, "Waiting"));
    store.exec(todo_sql(7, 1, "Doing"));
    // Task 1 has an old event before its newer one. Judging by the first event, 300'000 seconds
    // old, would wrongly make the task stale.
    store.exec(event_sql(1, 1, "title_changed", ago(kNow, 300'000)));
    store.exec(event_sql(2, 1, "state_changed", ago(kNow, 86'399)));
    store.exec(event_sql(3, 2, "state_changed", ago(kNow, 86'400)));
    // Newest means highest id, whatever the stored times say.
    store.exec(event_sql(4, 5, "state_changed", ago(kNow, 100'000)));
    store.exec(event_sql(5, 5, "title_changed", ago(kNow, 3'660)));
    // For task 6 the ids and the times disagree: id 7 is the newest event although its time is far
    // older than that of id 6.
    store.exec(event_sql(6, 6, "state_changed", ago(kNow, 10)));
    store.exec(event_sql(7, 6, "state_changed", ago(kNow, 100'000)));
    store.exec(event_sql(8, 7, "state_changed", ago(kNow, 900'000)));

    struct Case {
        std::int64_t todo_id;
        core::TodoState state;
        std::string fallback;
        bool stale;
        std::optional<std::string> age;
    };
    // Staleness looks at the newest event of any type, the age label at the newest state change.
    // Task 5 shows both: its title change 3'660 seconds ago keeps it fresh, while its state change
    // 100'000 seconds ago is one day plus 13'600 seconds, so "1d 3h". Tasks 3 and 4 have no
    // events, so the fallback time decides and there is no label.
    const Case cases[] = {
        {1, core::TodoState::Waiting, "u", false, "23h 59m"},
        {2, core::TodoState::Waiting, "u", true, "1d"},
        {3, core::TodoState::Blocked, ago(kNow, 86'400), true, std::nullopt},
        {4, core::TodoState::Blocked, "not a time", false, std::nullopt},
        {5, core::TodoState::Waiting, "u", false, "1d 3h"},
        {6, core::TodoState::Waiting, "u", true, "1d 3h"},
        {7, core::TodoState::Doing, "u", false, "10d 10h"},
    };
    // The guard must live as long as the connection it hands out is used, so it spans the whole
    // loop.
    auto lock = store.db().lock_conn();
    for (const auto& c : cases) {
        EXPECT_EQ(per_task::todo_stale(lock.conn(), c.todo_id, c.state, c.fallback, kNow).value(), c.stale)
            << c.todo_id;
        EXPECT_EQ(per_task::state_age_label(lock.conn(), c.todo_id, kNow).value(), c.age) << c.todo_id;
    }
}

TEST(TimeRules, OwnAndRolledUpTime) {
    seeded_store::Store store;
    store.exec(project_sql(1, "T", "/w"));
    store.exec(todo_sql(10, 1, "Doing"));
    store.exec(todo_sql(11, 1, "Doing", ", parent_id", ", 10"));
    store.exec(todo_sql(12, 1, "Doing", ", parent_id", ", 11"));
    store.exec(todo_sql(13, 1, "Doing"));
    store.exec(todo_sql(20, 1, "Doing"));
    // Task 20 goes in without a parent because 21 does not exist yet; the update that follows
    // closes the loop.
    store.exec(todo_sql(21, 1, "Doing", ", parent_id", ", 20"));
    store.exec("UPDATE todos SET parent_id = 21 WHERE id = 20;");  // a cycle no operation makes
    store.exec(
        "INSERT INTO todo_links (source_todo_id, target_project_id, target_parent_todo_id, created_at) "
        "VALUES (13, 1, 10, 't');");
    store.exec(log_sql(10, ago(kNow, 1000), q(ago(kNow, 900)), 0));
    store.exec(log_sql(12, ago(kNow, 90), "NULL", 0));
    // The span is only 10 seconds, so the stored 30 counts. With the 90 of the running log, task
    // 12 has 120.
    store.exec(log_sql(12, ago(kNow, 500), q(ago(kNow, 490)), 30));
    store.exec(log_sql(13, ago(kNow, 5000), q(ago(kNow, 4000)), 0));
    store.exec(log_sql(20, ago(kNow, 50), q(ago(kNow, 0)), 0));
    store.exec(log_sql(21, ago(kNow, 70), q(ago(kNow, 0)), 0));

    struct Case {
        std::int64_t todo_id;
        std::int64_t own;
        std::int64_t rolled_up;
    };
    // Within the cycle each task is counted once, so 20 and 21 both roll up to 50 + 70 = 120. Task
    // 13 is only linked under 10, and its 1000 seconds stay out of the 220.
    const Case cases[] = {
        {10, 100, 220},  // its own, the child's nothing, the grandchild's 90 running + 30; not the linked task
        {11, 0, 120},   {12, 120, 120}, {13, 1000, 1000}, {20, 50, 120}, {21, 70, 120},
    };
    auto lock = store.db().lock_conn();
    for (const auto& c : cases) {
        EXPECT_EQ(per_task::time_seconds_for_todo(lock.conn(), c.todo_id, kNow).value(), c.own) << c.todo_id;
        EXPECT_EQ(per_task::rolled_up_time_seconds(lock.conn(), c.todo_id, kNow).value(), c.rolled_up) << c.todo_id;
    }
}

// A store with every kind of row a summary reads.
class Summaries : public ::testing::Test {
protected:
    void SetUp() override {
        const auto now = base::now_instant();
        store.exec(project_sql(1, "T", "/work/one"));
        store.exec(project_sql(7, "S", "/work/seven"));
        store.exec(project_sql(8, "C", ""));
        // Project 8 has an empty path of its own and inherits from its parent, project 7. Task 5
        // uses it as context and so ends up in /work/seven.
        store.exec(
            "UPDATE projects SET inherit_parent = 1 WHERE id = 8;"
            "INSERT INTO project_links (parent_project_id, child_project_id, kind, created_at) "
            "VALUES (7, 8, 'subproject', 't');");
        store.exec(todo_sql(1, 1, "Doing", ", context_project_id, omp_session_id", ", 7, 'omp-column-1'"));
        store.exec(todo_sql(2, 1, "To Do", ", parent_id, position", ", 1, 1"));
        store.exec(todo_sql(3, 1, "To Do", ", parent_id, worktree_path", ", 2, '/wt/3'"));
        store.exec(todo_sql(4, 1, "Waiting", ", artifact_markdown, starred, priority, deadline",
                            ", 'from column', 1, 'High', '2025-07-01T00:00:00+00:00'"));
        store.exec(todo_sql(5, 1, "Ready to Test", ", context_project_id, omp_session_id, artifact_markdown",
                            ", 8, 'omp-column-5', 'stored'"));
        // Position 0 puts task 6 before task 2, which has position 1, although its id is higher.
        store.exec(todo_sql(6, 1, "Done", ", parent_id, position", ", 1, 0"));
        store.exec(todo_sql(10, 7, "Blocked", ", artifact_markdown", ", 'column 10'"));
        // Task 10 has no events, so its updated_at decides whether it is stale; 200'000 seconds is
        // well past one day.
        store.exec("UPDATE todos SET updated_at = " + q(ago(now, 200'000)) + " WHERE id = 10;");
        // Link 1 has position 1 and link 2 has position 0, so link order and id order differ. Link
        // 3 names a project but no parent task, so it must not show up under any task.
        store.exec(
            "INSERT INTO dependencies VALUES (4, 2, 't'), (4, 10, 't');"
            "INSERT INTO todo_tags VALUES (4, 'beta'), (4, 'Alpha'), (4, 'alpha2');"
            "INSERT INTO todo_links (id, source_todo_id, target_project_id, target_parent_todo_id, position, "
            "created_at) VALUES (1, 10, 1, 4, 1, 't'), (2, 5, 1, 4, 0, 't'), (3, 6, 1, NULL, 0, 't');"
            "INSERT INTO todo_provider_state VALUES (4, 'omp', 'omp-row-4', 't'), (4, 'codex', 'cx-4', 't'),"
            " (1, 'claude', 'cl-1', 't');");
        store.exec(log_sql(4, "2025-01-02T00:00:00+00:00", q("2025-01-02T00:10:00+00:00"), 0));
        store.exec(log_sql(4, "2025-01-03T00:00:00+00:00", q("2025-01-03T00:00:30+00:00"), 0));
        store.exec(event_sql(1, 4, "state_changed", ago(now, 7'200)));
        fs::create_directories(store.dir() / "artifacts" / "project-1");
        // Each temporary stream closes at the end of its statement, so the text is on disk before
        // a test reads it.
        std::ofstream(store.dir() / "artifacts/project-1/T-4.md") << "from file\n";
        std::ofstream(store.dir() / "artifacts/project-7/T-10.md");  // folder missing: nothing written
        // The byte FF cannot occur in UTF-8, which makes this file unusable as text.
        std::ofstream(store.dir() / "artifacts/project-1/T-6.md") << "bad \xFF bytes";
    }

    // Reads all tasks through one call and returns them keyed by id. Since a map would hide the
    // order of the list, the order is checked while filling it.
    std::map<std::int64_t, core::TodoSummary> read() {
        auto lock = store.db().lock_conn();
        auto list = core::read_models::todo_summaries(lock.conn(), store.dir());
        EXPECT_TRUE(list) << list.error().message();
        std::map<std::int64_t, core::TodoSummary> by_id;
        // Starting from 0 makes the check below also demand positive ids, and a repeated id fails
        // it too.
        std::int64_t previous = 0;
        for (auto& s : list.value_or(std::vector<core::TodoSummary>{})) {
            EXPECT_GT(s.id, previous) << "ascending ids";
            previous = s.id;
            by_id.emplace(s.id, std::move(s));
        }
        return by_id;
    }

    // Must stay above home: members are built in the order they are declared, and home asks the
    // store for its folder.
    seeded_store::Store store;
    // With HOME set to the store's folder, artifact paths are shown as "~/artifacts/..." and the
    // expected texts need no temporary path.
    test_support::ScopedEnv home{"HOME", store.dir().string()};
};

TEST_F(Summaries, ContextProjectAndWorkingDirectoryComeDownTheParentChain) {
    const auto todos = read();
    ASSERT_EQ(todos.size(), 7u);
    struct Case {
        std::int64_t id;
        std::optional<std::int64_t> effective_context;
        std::string directory;
    };
    // Task 3 gets context 7 from task 1 through its parent 2, but its own worktree path wins as
    // the directory. Without a worktree the context project's folder is used, and without a
    // context that of the task's own project, as for tasks 4 and 10.
    const Case cases[] = {
        {1, 7, "/work/seven"},
        {2, 7, "/work/seven"},
        {3, 7, "/wt/3"},
        {4, std::nullopt, "/work/one"},
        {5, 8, "/work/seven"},
        {6, 7, "/work/seven"},
        {10, std::nullopt, "/work/seven"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(todos.at(c.id).effective_context_project_id, c.effective_context) << c.id;
        EXPECT_EQ(todos.at(c.id).active_working_directory, c.directory) << c.id;
    }
}

TEST_F(Summaries, ListsAndComputedValues) {
    const auto todos = read();
    const auto& t4 = todos.at(4);
    // The tags were inserted as beta, Alpha, alpha2, so this order comes from the read and not
    // from the rows.
    EXPECT_EQ(t4.tags, (std::vector<std::string>{"Alpha", "alpha2", "beta"}));
    ASSERT_EQ(t4.dependencies.size(), 2u);
    // T-10 comes before T-2, against both id order and insertion order. The single dependency
    // field repeats the first entry of this list.
    EXPECT_EQ(t4.dependencies[0].display_id, "T-10");
    EXPECT_EQ(t4.dependencies[0].state, core::TodoState::Blocked);
    EXPECT_EQ(t4.dependencies[1].display_id, "T-2");
    EXPECT_EQ(t4.dependency, t4.dependencies[0]);
    ASSERT_EQ(t4.linked_tasks.size(), 2u);
    // Sorted by link position: task 5 has position 0, task 10 has position 1 despite its lower
    // link id.
    EXPECT_EQ(t4.linked_tasks[0],
              (core::LinkedTaskSummary{5, "T-5", "Task 5", core::TodoState::ReadyToTest, false, 1, 1, 4, 0}));
    EXPECT_EQ(t4.linked_tasks[1].id, 10);
    EXPECT_EQ(t4.linked_tasks[1].source_project_id, 7);
    ASSERT_EQ(t4.time_logs.size(), 2u);
    EXPECT_EQ(t4.time_logs[0].started_at, "2025-01-03T00:00:00+00:00");
    EXPECT_FALSE(t4.time_logs[0].running);
    // One log of ten minutes and one of thirty seconds: 600 + 30. Task 4 has no subtasks, so the
    // rolled-up value is the same; the tasks linked under it add nothing.
    EXPECT_EQ(t4.own_time_seconds, 630);
    EXPECT_EQ(t4.rolled_up_time_seconds, 630);
    // The state change was seeded 7'200 seconds back. The moment that passes before the read is
    // too short to add a minute to the label.
    EXPECT_EQ(t4.state_age_label, "2h");
    EXPECT_FALSE(t4.stale);
    EXPECT_TRUE(t4.starred);
    EXPECT_EQ(t4.priority, "High");
    EXPECT_EQ(t4.deadline, "2025-07-01T00:00:00+00:00");
    EXPECT_TRUE(t4.description_toc_hidden);  // the schema's default
    EXPECT_EQ(t4.omp_session_id, "omp-row-4");
    EXPECT_EQ(t4.codex_session_id, "cx-4");
    EXPECT_EQ(t4.claude_session_id, std::nullopt);

    const auto& t1 = todos.at(1);
    EXPECT_EQ(t1.omp_session_id, "omp-column-1");
    EXPECT_EQ(t1.claude_session_id, "cl-1");
    ASSERT_EQ(t1.subtasks.size(), 2u);
    EXPECT_EQ(t1.subtasks[0], (core::SubtaskSummary{6, "T-6", "Task 6", core::TodoState::Done, true}));
    EXPECT_EQ(t1.subtasks[1].id, 2);
    EXPECT_FALSE(t1.subtasks[1].done);
    // No state_changed event is stored for task 1, and without one there is no age to show.
    EXPECT_EQ(t1.state_age_label, std::nullopt);
    EXPECT_TRUE(t1.dependencies.empty());
    EXPECT_EQ(t1.dependency, std::nullopt);

    EXPECT_TRUE(todos.at(10).stale);  // Blocked, judged by an old updated_at
    EXPECT_FALSE(todos.at(5).stale);  // Ready to Test but updated_at does not parse
    // Task 6 is the source of link 3, not its parent, so nothing is linked under it.
    EXPECT_TRUE(todos.at(6).linked_tasks.empty());
}

// A damaged store can hold parent cycles: walks up and down them end, short or long, and
// find a context project wherever it stands in the cycle.
TEST_F(Summaries, ParentCyclesEndWithTheirContextFound) {
    struct Cycle {
        std::int64_t first;
        int length;
        std::optional<std::int64_t> context_at;  // the task holding project 7 as its context
    };
    // Task 333 holds the context in the third cycle. Each parent is the next id, wrapping at the
    // end, so task 300 reaches it in 33 steps, while task 334 must go up to 339, wrap to 300 and
    // needs 39. A walk that gives up early would miss it.
    const Cycle cycles[] = {{100, 2, std::nullopt}, {200, 40, std::nullopt}, {300, 40, 333}, {400, 3, 401}};
    for (const auto& c : cycles) {
        for (int i = 0; i < c.length; ++i) store.exec(todo_sql(c.first + i, 1, "To Do"));
        // A second loop, because the tasks must all exist before they are joined: in the cycle of
        // 3 the parents run 400 to 401, 401 to 402 and 402 back to 400.
        for (int i = 0; i < c.length; ++i) {
            store.exec("UPDATE todos SET parent_id = " + std::to_string(c.first + (i + 1) % c.length) +
                       " WHERE id = " + std::to_string(c.first + i) + ";");
            // Ten seconds for each task make the expected sum 10 times the length, 400 for a cycle
            // of 40. Counting a task twice or stopping short would show.
            store.exec(log_sql(c.first + i, "2025-01-01T00:00:00+00:00", q("2025-01-01T00:00:10+00:00"), 0));
        }
        if (c.context_at) store.exec("UPDATE todos SET context_project_id = 7 WHERE id = " + std::to_string(*c.context_at));
    }
    const auto todos = read();
    for (const auto& c : cycles) {
        for (int i = 0; i < c.length; ++i) {
            const auto& task = todos.at(c.first + i);
            EXPECT_EQ(task.effective_context_project_id, c.context_at ? std::optional<std::int64_t>(7) : std::nullopt)
                << task.id;
            EXPECT_EQ(task.own_time_seconds, 10) << task.id;
            EXPECT_EQ(task.rolled_up_time_seconds, 10 * c.length) << task.id;
        }
    }
}

// A task's logs come newest start first as the store orders the column, ties by id: a start
// that is not text ranks by its type first.
TEST_F(Summaries, TimeLogsInTheStoresOrderOfTheirStarts) {
    // SQLite ranks blobs above text, so in descending order X'41' and X'30' come first, then
    // 'garbage'. The start with .5 follows, since a dot sorts above a plus sign. The two equal
    // starts are next, higher id first, then the one of 4 January, and '2025' is last as a mere
    // prefix.
    const std::string starts[] = {"2025-01-05T00:00:00+00:00", "2025-01-05T00:00:00+00:00", "2025-01-04T23:59:59+00:00",
                                  "2025-01-05T00:00:00.5+00:00", "X'41'", "X'30'", "'garbage'", "'2025'"};
    for (const auto& start : starts) {
        // Entries that begin with a quote or X' are already SQL literals; the plain times still
        // need quoting.
        const std::string value = start.starts_with("X'") || start.starts_with("'") ? start : q(start);
        store.exec("INSERT INTO time_logs (todo_id, started_at, ended_at, duration_seconds, source, created_at, "
                   "updated_at) VALUES (2, " + value + ", NULL, 1, 'timer', 't', 't');");
    }
    std::vector<std::int64_t> want;
    {
        // The inner scope lets go of this lock before read() takes its own.
        auto lock = store.db().lock_conn();
        want = core::sql::query_all(lock.conn(),
                                    "SELECT id FROM time_logs WHERE todo_id = 2 ORDER BY started_at DESC, id DESC",
                                    core::sql::first_int64)
                   .value();
    }
    const auto todos = read();
    std::vector<std::int64_t> got;
    for (const auto& log : todos.at(2).time_logs) got.push_back(log.id);
    EXPECT_EQ(got, want);
    // Keeps the comparison from passing on two equally incomplete lists; task 2 has no logs from
    // the fixture.
    EXPECT_EQ(got.size(), std::size(starts));
}

TEST_F(Summaries, ArtifactTextPrefersTheFile) {
    const auto todos = read();
    struct Case {
        std::int64_t id;
        std::string text;
        std::string path;
    };
    // The file wins if it can be read as UTF-8, otherwise the stored column is used: task 5 has no
    // file, and the folder for task 10 does not exist. The path is shown in every case, whether or
    // not a file stands there.
    const Case cases[] = {
        {4, "from file\n", "~/artifacts/project-1/T-4.md"},
        {5, "stored", "~/artifacts/project-1/T-5.md"},
        {6, "", "~/artifacts/project-1/T-6.md"},  // not UTF-8: the (empty) column
        {10, "column 10", "~/artifacts/project-7/T-10.md"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(todos.at(c.id).artifact_markdown, c.text) << c.id;
        EXPECT_EQ(todos.at(c.id).artifact_markdown_path, c.path) << c.id;
    }
}

// A reader works out each project's folder once; every task's file and shown path must still be
// what the path rules give for that task alone, whatever the home folder is.
TEST(ArtifactFiles, LocatedAsThePathRulesNameThem) {
    // The homes cover an unset variable, a trailing slash, a home above, inside and equal to the
    // artifact location, one that is not UTF-8 and a relative one. An alias worked out once per
    // folder could go wrong where home is deeper than the data folder.
    const std::optional<std::string> homes[] = {
        std::nullopt,
        "/h",
        "/h/",
        "/h/data",
        "/h/data/artifacts/project-3",
        "/h/data/artifacts/project-3/T-4.md",  // one task's own file
        "/h/data/artifacts/project-3/x.md",
        "/h/\xff",
        "rel",
    };
    const std::string data_dirs[] = {"/h/data", "/h/data/", "/h/./data", "rel/data", "/"};
    // Some of these ids are awkward as file names: separators, dots, an empty string and bytes
    // that are not UTF-8. Where the path rules give no path, the reader must give none either.
    const std::string display_ids[] = {"T-4", "T-5", "x", "P1.5", "a/b", "..", "a\\b", "", "\xc3\xa9-1", "\xff-2"};
    for (const auto& home : homes) {
        test_support::ScopedEnv env("HOME", home);
        for (const auto& data_dir : data_dirs) {
            // One reader serves all projects and ids of a data folder, so whatever it remembers is
            // put to use. It is made after HOME is set for this round.
            const auto reader = core::read_models::folder_listing_reader();
            // Going back to 3 after 4 checks that a folder remembered for one project is not
            // handed out for another.
            for (const std::int64_t project_id : {3, 4, 3}) {
                for (const auto& display_id : display_ids) {
                    const std::string where = home.value_or("(none)") + " " + data_dir + " " +
                                              std::to_string(project_id) + " " + display_id;
                    const auto want = core::actions::todo_artifact_path(data_dir, project_id, display_id);
                    const auto got = reader->locate(data_dir, project_id, display_id);
                    ASSERT_EQ(got.has_value(), want.has_value()) << where;
                    if (!want) continue;
                    // Comparing the native text is stricter than comparing paths, which would
                    // accept a doubled separator as equal.
                    EXPECT_EQ((*got->folder / got->name).native(), want->native()) << where;
                    EXPECT_EQ(got->shown, core::actions::home_aliased_path(*want)) << where;
                }
            }
        }
    }
}

// The all-task read must give what the per-task functions give for each task.
TEST_F(Summaries, AgreesWithThePerTaskReads) {
    store.exec(log_sql(3, "2025-01-01T00:00:00+00:00", q("2025-01-01T01:00:00+00:00"), 0));
    store.exec(log_sql(6, "2025-01-01T00:00:00+00:00", q("2025-01-01T00:01:00+00:00"), 500));
    // Hangs task 10 below 6, giving task 1 a second branch that is two levels deep.
    store.exec("UPDATE todos SET parent_id = 6 WHERE id = 10;");
    // Newest by id, whatever the stored times say; the newest event need not be a state change.
    const auto at = base::now_instant();
    store.exec(event_sql(2, 4, "title_changed", ago(at, 60)));
    store.exec(event_sql(3, 5, "state_changed", ago(at, 3'600)));
    // This is the newest state change of task 5 by id, though its time lies far before that of id
    // 3. The title change after it is the newest event overall.
    store.exec(event_sql(4, 5, "state_changed", ago(at, 200'000)));
    store.exec(event_sql(5, 5, "title_changed", ago(at, 90'000)));
    const auto todos = read();
    auto lock = store.db().lock_conn();
    auto& conn = lock.conn();
    // Slightly later than the instant used inside the read. The logs here have all ended, so their
    // seconds do not depend on it.
    const auto now = base::now_instant();
    namespace rm = core::read_models;
    for (const auto& [id, s] : todos) {
        EXPECT_EQ(s.tags, rm::tags_for_todo(conn, id).value()) << id;
        EXPECT_EQ(s.subtasks, per_task::subtask_summaries(conn, id).value()) << id;
        EXPECT_EQ(s.dependencies, per_task::dependency_summaries(conn, id).value()) << id;
        EXPECT_EQ(s.linked_tasks, per_task::linked_task_summaries(conn, id).value()) << id;
        EXPECT_EQ(s.time_logs, per_task::time_log_summaries(conn, id).value()) << id;
        EXPECT_EQ(s.own_time_seconds, per_task::time_seconds_for_todo(conn, id, now).value()) << id;
        EXPECT_EQ(s.rolled_up_time_seconds, per_task::rolled_up_time_seconds(conn, id, now).value()) << id;
        EXPECT_EQ(s.stale, per_task::todo_stale(conn, id, s.state, s.updated_at, now).value()) << id;
        EXPECT_EQ(s.state_age_label, per_task::state_age_label(conn, id, now).value()) << id;
        // The all-task read leaves events empty, even for tasks 4 and 5, which have event rows.
        EXPECT_TRUE(s.events.empty());
    }
    // Task 3 lies two levels down and brings 3600. Task 6 brings its stored 500, which exceeds its
    // span of 60, and task 10 has no logs.
    EXPECT_EQ(todos.at(1).rolled_up_time_seconds, 3600 + 500 + 0);
}

TEST_F(Summaries, ATaskWithAnUnknownStoredStateIsLeftOutWithOneWarning) {
    // Task 2 is a subtask of 1 and a dependency of 4; task 5 is linked under 4.
    store.exec("UPDATE todos SET state = 'Nope' WHERE id = 2; UPDATE todos SET state = 'Later' WHERE id = 5;");
    // Capturing must begin before the read, since the warnings are written during it. Task 2 is
    // met as a task, a subtask and a dependency, yet is reported once.
    testing::internal::CaptureStderr();
    const auto todos = read();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warning: task T-2 (id 2) left out: its state \"Nope\" is not known to this version\n"
              "warning: task T-5 (id 5) left out: its state \"Later\" is not known to this version\n");
    std::vector<std::int64_t> ids;
    for (const auto& [id, summary] : todos) ids.push_back(id);
    // Task 3 stays in the list although its parent, task 2, is left out.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 3, 4, 6, 10}));
    ASSERT_EQ(todos.at(1).subtasks.size(), 1u);
    EXPECT_EQ(todos.at(1).subtasks[0].id, 6);
    ASSERT_EQ(todos.at(4).dependencies.size(), 1u);
    EXPECT_EQ(todos.at(4).dependencies[0].id, 10);
    ASSERT_EQ(todos.at(4).linked_tasks.size(), 1u);
    EXPECT_EQ(todos.at(4).linked_tasks[0].id, 10);

    // Alone, the task still fails with its state's text.
    const auto alone = store.db().get_todo(2);
    ASSERT_FALSE(alone);
    // The error gives the state in lower case, while the warning above quotes it as stored.
    EXPECT_EQ(alone.error().message(), "unknown todo state: nope");
}

TEST(TaskReads, GetTodoAndGetTodos) {
    seeded_store::Store store;
    store.exec(project_sql(1, "T", "/w"));
    // Stored forms are read leniently: "ready-to-test" becomes ReadyToTest and a starred value of
    // 5 becomes true.
    store.exec(todo_sql(3, 1, "ready-to-test", ", parent_id, worktree_name, starred", ", NULL, 'wt', 5"));
    store.exec(todo_sql(5, 1, "Doing", ", parent_id, context_project_id", ", 3, 1"));
    store.exec(todo_sql(6, 1, "Later"));

    const auto three = store.db().get_todo(3);
    ASSERT_TRUE(three);
    EXPECT_EQ(*three, (core::Todo{3, 1, 3, "T-3", "Task 3", "", core::TodoState::ReadyToTest, true, std::nullopt, "wt",
                                  std::nullopt, std::nullopt}));

    // A repeated id yields its task once, so three ids give two tasks.
    const std::vector<std::int64_t> ids = {3, 3, 5};
    const auto both = store.db().get_todos(ids);
    ASSERT_TRUE(both);
    ASSERT_EQ(both->size(), 2u);
    EXPECT_EQ((*both)[1].parent_id, 3);
    EXPECT_EQ((*both)[1].context_project_id, 1);

    struct Case {
        std::vector<std::int64_t> ids;
        std::string message;
    };
    // One bad id fails the whole call, even next to the valid 3. An id of 0 is refused as missing
    // instead of being reported as not found, and an empty list is an error, not an empty result.
    const Case failures[] = {
        {{3, 4}, "task 4 not found"},
        {{3, 6}, "unknown todo state: later"},
        {{3, 0}, "todo id is required"},
        {{}, "at least one todo id is required"},
    };
    for (const auto& c : failures) {
        const auto got = store.db().get_todos(c.ids);
        ASSERT_FALSE(got) << c.message;
        EXPECT_EQ(got.error().message(), c.message);
    }
    // An unknown state counts as a database error, since the fault lies in the stored row and not
    // in the request.
    EXPECT_TRUE(store.db().get_todo(6).error().is_database());
}

}  // namespace
