/*
 * Checks path searches over tasks and projects and the cycle checks for new relations. Tests of
 * the named relations run on one seeded graph, while tests of the search itself use in-memory
 * databases and hand in a neighbour query. That query gets the node to expand as its parameter and
 * returns the nodes one step further. A path lists the ids from start to target, both included; no
 * path is an empty success, not an error.
 */
#include "core/tasks/graph.h"

#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/db.h"
#include "core/store_support.h"
#include "support/temp_dir.h"

namespace {

using core::graph::Path;

// Tasks T-1 .. T-10 (id n has display id T-n) in project 1.
// Tree: T-2 and T-4 under T-1, T-3 under T-2. Dependencies: T-7 on T-8, T-8 on T-6, T-9 on T-10.
// Project 1 shows project 2 as a "link". T-5 is shown under T-1 through a task link.
constexpr const char* kGraphSql = R"sql(
INSERT INTO projects (id, name, working_directory, display_id_prefix, actions_directory, created_at, updated_at)
  VALUES (1, 'A', '~/a', 'T', 'actions', 't', 't'), (2, 'B', '~/b', 'B', 'actions', 't', 't'),
         (3, 'C', '~/c', 'C', 'actions', 't', 't');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10)
INSERT INTO todos (id, project_id, seq, display_id, title, state, created_at, updated_at)
  SELECT i, 1, i, 'T-' || i, 'task', 'To Do', 't', 't' FROM n;
UPDATE todos SET parent_id = 1 WHERE id IN (2, 4);
UPDATE todos SET parent_id = 2 WHERE id = 3;
INSERT INTO dependencies VALUES (7, 8, 't'), (8, 6, 't'), (9, 10, 't');
INSERT INTO project_links (parent_project_id, child_project_id, kind, created_at) VALUES (1, 2, 'link', 't');
INSERT INTO todo_links (source_todo_id, target_project_id, target_parent_todo_id, created_at) VALUES (5, 1, 1, 't');
)sql";

class Graph : public testing::Test {
protected:
    void SetUp() override {
        auto opened = core::AppDb::open_path(dir_ / "kestrovan.sqlite3");
        ASSERT_TRUE(opened);
        db_.emplace(std::move(*opened));
        // The lock is a temporary and is released at the end of this statement, so a test can take
        // it again.
        store_support::exec(db_->lock_conn().conn(), kGraphSql);
    }

    test_support::TempDir dir_;
    std::optional<core::AppDb> db_;
};

TEST_F(Graph, PathsFollowOnlyTheirOwnRelation) {
    using Search = base::Result<std::optional<Path>> (*)(core::sql::Connection&, std::int64_t, std::int64_t);
    struct Case {
        const char* name;
        Search search;
        std::int64_t start, target;
        std::optional<Path> want;
    };
    // Edges run one way: 1 reaches 3 through 2, but 3 does not reach 1. A start equal to its
    // target is a path of one node. An unknown start such as 404 has no path and is no error. Task
    // 2 is a child of 1, yet the dependency search finds nothing between them.
    const Case cases[] = {
        {"child", core::graph::child_path, 1, 3, Path{1, 2, 3}},
        {"child", core::graph::child_path, 1, 4, Path{1, 4}},
        {"child", core::graph::child_path, 3, 1, std::nullopt},
        {"child", core::graph::child_path, 1, 5, std::nullopt},  // task links are no edge
        {"child", core::graph::child_path, 6, 6, Path{6}},
        {"child", core::graph::child_path, 404, 1, std::nullopt},
        {"dependency", core::graph::dependency_path, 7, 6, Path{7, 8, 6}},
        {"dependency", core::graph::dependency_path, 6, 7, std::nullopt},
        {"dependency", core::graph::dependency_path, 2, 1, std::nullopt},
        {"dependency", core::graph::dependency_path, 9, 9, Path{9}},
        {"project", core::graph::subproject_path, 1, 2, Path{1, 2}},
        {"project", core::graph::subproject_path, 2, 1, std::nullopt},
        {"project", core::graph::subproject_path, 3, 3, Path{3}},
    };
    auto locked = db_->lock_conn();
    for (const auto& c : cases) {
        auto got = c.search(locked.conn(), c.start, c.target);
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(*got, c.want) << c.name << " " << c.start << " -> " << c.target;
    }
}

TEST_F(Graph, CycleChecksAndTheirTexts) {
    using Check = base::Unit (*)(core::sql::Connection&, std::int64_t, std::int64_t);
    struct Case {
        const char* name;
        Check check;
        std::int64_t a, b;
        const char* refusal;  // empty when allowed
    };
    // A new edge from a to b closes a cycle when b already reaches a. For 6 on 7 the path 7, 8, 6
    // exists, and the text puts the new edge in front of it: T-6, T-7, T-8, T-6. The reverse, 7 on
    // 6, only repeats a connection that runs through 8 and is allowed. For parents and links, a is
    // the task placed under b, so 1 under 3 fails because 3 descends from 1.
    const Case cases[] = {
        {"dependency", core::graph::check_new_dependency, 6, 6, "would create cycle: self dependency"},
        {"dependency", core::graph::check_new_dependency, 6, 7, "would create cycle: T-6 -> T-7 -> T-8 -> T-6"},
        {"dependency", core::graph::check_new_dependency, 10, 9, "would create cycle: T-10 -> T-9 -> T-10"},
        {"dependency", core::graph::check_new_dependency, 7, 6, ""},
        {"link", core::graph::check_link_under_parent, 2, 2, "cannot link a task under itself"},
        {"link", core::graph::check_link_under_parent, 1, 3, "cannot link a task under its own descendant"},
        {"link", core::graph::check_link_under_parent, 1, 5, ""},
        {"parent", core::graph::check_new_parent, 4, 4, "cannot nest a task under itself"},
        {"parent", core::graph::check_new_parent, 1, 3, "would create parent cycle"},
        {"parent", core::graph::check_new_parent, 2, 4, ""},
        {"project", core::graph::check_project_link, 2, 2, "cannot link a project to itself"},
        {"project", core::graph::check_project_link, 2, 1, "would create a project cycle"},
        {"project", core::graph::check_project_link, 1, 3, ""},
    };
    auto locked = db_->lock_conn();
    for (const auto& c : cases) {
        auto got = c.check(locked.conn(), c.a, c.b);
        // An empty refusal marks an allowed pair; otherwise kind and message of the error must
        // both match.
        if (*c.refusal) {
            ASSERT_FALSE(got) << c.name << " " << c.a << ", " << c.b;
            EXPECT_EQ(got.error(), base::AppError::invalid_input(c.refusal));
        } else {
            EXPECT_TRUE(got) << c.name << " " << c.a << ", " << c.b << ": " << got.error().message();
        }
    }
}

TEST_F(Graph, DisplayPathAndProjectLookups) {
    auto locked = db_->lock_conn();
    auto& conn = locked.conn();
    const std::vector<std::int64_t> ids = {3, 10, 1};
    // The ids are rendered in the order given and need not be connected, as these three are not.
    // The fallback "?" keeps a failure from passing for the empty text expected from an empty
    // list.
    EXPECT_EQ(core::graph::display_path(conn, ids).value_or("?"), "T-3 -> T-10 -> T-1");
    EXPECT_EQ(core::graph::display_path(conn, std::vector<std::int64_t>{}).value_or("?"), "");
    const std::vector<std::int64_t> with_missing = {3, 404};
    auto missing = core::graph::display_path(conn, with_missing);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "task 404 not found");

    // A dependency through a task that no longer exists reports the lookup's error, not a cycle.
    store_support::exec(conn, "PRAGMA foreign_keys = OFF; INSERT INTO dependencies VALUES (6, 77, 't'), (77, 9, 't');"
                              "PRAGMA foreign_keys = ON;");
    // Foreign keys were off for the insert because task 77 does not exist. The new edge 9 to 6
    // meets the stored 6 to 77 to 9, so there is a cycle, but naming it needs the display id of 77
    // and that lookup fails.
    auto dangling = core::graph::check_new_dependency(conn, 9, 6);
    ASSERT_FALSE(dangling);
    EXPECT_EQ(dangling.error().message(), "task 77 not found");

    EXPECT_EQ(core::graph::project_id_for_todo(conn, 3).value_or(-1), 1);
    ASSERT_TRUE(core::sql::execute(conn, "DELETE FROM todos WHERE id = 3"));
    // The two lookups differ only for a missing task: this one reports an error, the `_conn` one
    // below succeeds with an empty value.
    auto gone = core::graph::project_id_for_todo(conn, 3);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "task 3 not found");
    auto gone_conn = core::graph::project_id_for_todo_conn(conn, 3);
    ASSERT_TRUE(gone_conn);
    EXPECT_EQ(*gone_conn, std::nullopt);
    EXPECT_EQ(core::graph::project_id_for_todo_conn(conn, 4).value_or(std::nullopt), 1);
}

// Counts how often the search expands each node, through a function the neighbour query calls.
void count_expansion(sqlite3_context* ctx, int, sqlite3_value** args) {
    // SQLite hands back the pointer given at registration, here the test's `counts` map.
    auto* counts = static_cast<std::map<std::int64_t, int>*>(sqlite3_user_data(ctx));
    const std::int64_t node = sqlite3_value_int64(args[0]);
    ++(*counts)[node];
    // Returns the argument unchanged, so that counting does not affect which edges the query
    // finds.
    sqlite3_result_int64(ctx, node);
}

TEST(GraphSearch, ExpandsEachNodeOnceInAscendingOrder) {
    auto opened = core::sql::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(opened);
    auto& conn = *opened;
    std::map<std::int64_t, int> counts;
    ASSERT_EQ(sqlite3_create_function(conn.handle(), "expand", 1, SQLITE_UTF8, &counts, count_expansion, nullptr,
                                      nullptr),
              SQLITE_OK);
    // A diamond 1 -> {3, 2} -> 4 -> 5 that also holds the cycle 4 -> 6 -> 4 and a loop on 2.
    store_support::exec(conn,
                        "CREATE TABLE edges (src INTEGER, dst INTEGER, PRIMARY KEY (src, dst));"
                        "INSERT INTO edges VALUES (1, 3), (1, 2), (2, 2), (2, 4), (3, 4), (4, 6), (6, 4), (4, 5);");
    // The table's primary key lets SQLite look `src` up in an index, so `expand` runs once per
    // query and not once per edge. A scan of the whole table could raise the counts without the
    // search expanding a node again.
    constexpr std::string_view kNeighbours = "SELECT dst FROM edges WHERE src = expand(?1)";

    struct Case {
        std::int64_t start, target;
        std::optional<Path> want;
    };
    // 1, 2, 4, 5 and 1, 3, 4, 5 are equally long, and the one through 2 is expected although the
    // edge to 3 was inserted first. From 6 the way leads back into the cycle through 4 and out to
    // 5.
    const Case cases[] = {
        {1, 5, Path{1, 2, 4, 5}},  // through the lower neighbour id
        {1, 9, std::nullopt},      // unreachable: ends although the data has cycles
        {6, 5, Path{6, 4, 5}},
        {5, 5, Path{5}},
    };
    for (const auto& c : cases) {
        // Cleared for each case, since every search starts afresh and may expand the same nodes
        // again.
        counts.clear();
        auto got = core::graph::find_path(conn, c.start, c.target, kNeighbours);
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(*got, c.want) << c.start << " -> " << c.target;
        for (const auto& [node, expansions] : counts) EXPECT_EQ(expansions, 1) << "node " << node;
    }
    counts.clear();
    // 9 is in no edge, so the search has to use up nodes 1 to 6 before it can give up; a reachable
    // target could end it early.
    ASSERT_TRUE(core::graph::find_path(conn, 1, 9, kNeighbours));
    EXPECT_EQ(counts.size(), 6u);  // every node reachable from 1, each once
}

TEST(GraphSearch, LongChainDoesNotExhaustTheStack) {
    auto opened = core::sql::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(opened);
    constexpr std::int64_t kLength = 60000;
    // The query reads no table: it makes a chain in which each node n leads to n + 1, up to 60000.
    // The number in the text has to match `kLength`. A search that called itself once per node
    // would go 60000 calls deep here.
    auto got = core::graph::find_path(*opened, 0, kLength, "SELECT ?1 + 1 WHERE ?1 < 60000");
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_TRUE(got->has_value());
    // One more than the number of steps, since the start node 0 is part of the path.
    EXPECT_EQ((*got)->size(), static_cast<size_t>(kLength + 1));
    EXPECT_EQ((*got)->back(), kLength);
}

TEST(GraphSearch, QueryErrorsEndTheSearch) {
    auto opened = core::sql::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(opened);
    // A new in-memory database has no tables, so the neighbour query itself fails. That must come
    // out as an error and not as "no path", which a cycle check would take for permission.
    auto got = core::graph::child_path(*opened, 1, 2);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "no such table: todos");
}

}  // namespace
