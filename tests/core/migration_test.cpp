/*
 * Opens database files of different ages and checks, over a separate raw connection, what opening
 * made of them. A case usually writes an SQL fixture into a temporary directory, lets AppDb open
 * the path so that the schema steps run, and then reads columns and rows back. The same path can
 * be opened again to show that the steps are repeatable, that an interrupted one leaves nothing
 * half done, and that a current file needs no write lock. The constraint test works on the
 * connection AppDb itself holds.
 */
#include "core/store/migration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/db.h"
#include "core/projects/terminal_openers.h"
#include "core/store/schema.h"
#include "core/store_support.h"
#include "support/temp_dir.h"

namespace {

using store_support::column_names;
using store_support::int_of;
using store_support::raw_connection;
using store_support::text_of;
using testing::ElementsAreArray;

// The columns are compared in sequence, so a column in the wrong place fails just like a missing
// one.
struct TableColumns {
    const char* table;
    std::vector<std::string> columns;
};

// Splits on white space. The literals passed in are joined by the compiler, so each one that is
// continued must end in a blank; without it the last name of one line and the first of the next
// would become a single word.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

TEST(Migration, NewFileGetsEveryTableWithItsColumnsInOrder) {
    test_support::TempDir dir;
    // The opened database is a temporary that is gone at the end of this statement, so the raw
    // connection below reads what was really written to the file.
    ASSERT_TRUE(core::AppDb::open_path(dir / "kestrovan.sqlite3"));
    auto conn = raw_connection(dir / "kestrovan.sqlite3");

    const TableColumns expected[] = {
        {"projects",
         words("id name client working_directory display_id_prefix actions_directory project_folder_open_app "
               "main_branch terminal_wsl_enabled background_image_path last_seq notes_markdown notes_updated_at "
               "last_used_at ai_default_include_project_notes ai_default_provider ai_task_description_mode "
               "created_at updated_at status inherit_parent")},
        {"todos",
         words("id project_id seq display_id title description_markdown journal_markdown artifact_markdown "
               "artifact_updated_at description_panel_hidden execution_panel_hidden description_toc_hidden "
               "artifact_toc_hidden state starred priority deadline worktree_name worktree_path "
               "worktree_created_at worktree_merged_at omp_session_id parent_id context_project_id created_at "
               "updated_at position")},
        {"events",
         words("id todo_id event_type actor_type actor_name conversation_id before_json after_json message link "
               "created_at")},
        {"todo_message_reads", words("todo_id last_read_event_id updated_at")},
        {"todo_provider_state", words("todo_id provider session_id updated_at")},
        {"dependencies", words("todo_id depends_on_todo_id created_at")},
        {"todo_tags", words("todo_id name")},
        {"time_logs", words("id todo_id started_at ended_at duration_seconds source created_at updated_at")},
        {"agent_sessions",
         words("id todo_id conversation_id provider provider_session_id provider_session_name "
               "provider_session_link pty_id command state working_directory last_activity started_at ended_at "
               "created_at updated_at")},
        {"action_runs",
         words("id project_id todo_id action_file_name action_title runtime pty_id command working_directory "
               "state exit_code last_activity_at started_at ended_at created_at updated_at")},
        {"execution_terminals", words("pty_id todo_id label kind state exit_code created_at updated_at")},
        {"app_settings",
         words("id mcp_enabled mcp_port mcp_token theme claude_path codex_path task_titler deep_link_fallback "
               "home_project_id task_details_rail_hidden task_list_width task_detail_description_width "
               "markdown_editor_mode markdown_editor_font_family markdown_editor_font_size "
               "markdown_editor_max_image_height markdown_toc_hidden markdown_description_toc_width "
               "markdown_artifact_toc_width project_accent_border_width slowdown_profiler_enabled "
               "terminal_tmux_enabled external_terminal_openers folder_open_app app_context_markdown created_at "
               "updated_at")},
        {"project_links", words("parent_project_id child_project_id kind created_at position")},
        {"todo_links",
         words("id source_todo_id target_project_id target_parent_todo_id position created_at")},
    };
    // Ties the list above to the schema's own table list, so a table added there without its
    // columns here fails the test.
    ASSERT_EQ(std::size(expected), core::schema::table_names().size());
    for (const auto& t : expected) EXPECT_THAT(column_names(conn, t.table), ElementsAreArray(t.columns)) << t.table;

    // Exactly the two partial unique indexes besides the automatic ones, and no row anywhere.
    auto indexes = core::sql::query_all(
        conn, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name",
        core::sql::first_text);
    // SQLite keeps NULL as the sql text of the indexes it makes for PRIMARY KEY and UNIQUE
    // constraints, so the filter in the query leaves only those declared by a CREATE INDEX
    // statement.
    ASSERT_TRUE(indexes);
    EXPECT_THAT(*indexes, ElementsAreArray({"idx_todo_links_unique_parent_mount", "idx_todo_links_unique_root_mount"}));
    for (const auto table : core::schema::table_names())
        EXPECT_EQ(int_of(conn, "SELECT COUNT(*) FROM " + std::string(table)), 0) << table;
    // There is no filter on type, so an index or view of this name would count as well as a table.
    EXPECT_EQ(int_of(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'opencode_tabs'"), 0);
    // Column numbers start at 0, so 4 is theme, after id, mcp_enabled, mcp_port and mcp_token.
    // SQLite reports a default as the SQL expression it was declared with, which is why the quotes
    // belong to the expected value.
    EXPECT_EQ(text_of(conn, "SELECT dflt_value FROM pragma_table_info('app_settings') WHERE cid = ?1", 4),
              "'system'");
}

// SQLite can only append a column to an existing table, so an upgraded file and a new one differ
// in order for good. In projects, created_at is the fourth column here but the eighteenth in a new
// file; a statement that relies on column positions instead of names would read the wrong values
// from one of them.
TEST(Migration, OldestFileGetsMissingColumnsAppendedWithTheStepDefaults) {
    test_support::TempDir dir;
    const auto path = dir / "old.sqlite3";
    // The fixture has to be in place before the open, which would otherwise find no file and
    // create a current one.
    store_support::write_fixture_db(path, store_support::read_fixture("oldest_store.sql"));
    ASSERT_TRUE(core::AppDb::open_path(path));
    auto conn = raw_connection(path);

    // The file keeps its own column order; the legacy column is gone and the rest follow in
    // step order.
    EXPECT_THAT(column_names(conn, "projects"),
                ElementsAreArray(words("id name working_directory created_at updated_at client display_id_prefix "
                                       "actions_directory project_folder_open_app main_branch terminal_wsl_enabled "
                                       "background_image_path last_seq notes_markdown notes_updated_at "
                                       "last_used_at ai_default_include_project_notes ai_default_provider "
                                       "ai_task_description_mode status inherit_parent")));
    EXPECT_THAT(column_names(conn, "todos"),
                ElementsAreArray(words("id project_id seq display_id title description_markdown state priority "
                                       "deadline parent_id created_at updated_at position journal_markdown "
                                       "artifact_markdown artifact_updated_at worktree_name worktree_path "
                                       "worktree_created_at worktree_merged_at omp_session_id "
                                       "description_panel_hidden execution_panel_hidden description_toc_hidden "
                                       "artifact_toc_hidden starred context_project_id")));
    // For these two tables only the end of the list is checked, which is where a column added by a
    // step lands.
    EXPECT_EQ(column_names(conn, "project_links").back(), "position");
    EXPECT_EQ(column_names(conn, "agent_sessions").back(), "command");
    EXPECT_EQ(int_of(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'opencode_tabs'"), 0);
    EXPECT_EQ(int_of(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'todo_links'"), 1);

    struct Case {
        const char* sql;
        std::int64_t id;
        std::string_view want;
    };
    // Values are read as text whatever their column type, hence "8787" for the port and "1" for a
    // flag. The table mixes several tables and row ids because each statement carries its own
    // WHERE clause with one bound id.
    const Case cases[] = {
        {"SELECT display_id_prefix FROM projects WHERE id = ?1", 1, "T"},
        {"SELECT actions_directory FROM projects WHERE id = ?1", 1, "actions"},
        {"SELECT status FROM projects WHERE id = ?1", 2, "Active"},
        {"SELECT last_used_at FROM projects WHERE id = ?1", 1, "2024-02-01T00:00:00+00:00"},
        {"SELECT main_branch FROM projects WHERE id = ?1", 2, "main"},
        {"SELECT theme FROM app_settings WHERE id = ?1", 1, "light"},
        {"SELECT mcp_token FROM app_settings WHERE id = ?1", 1, ""},
        {"SELECT mcp_port FROM app_settings WHERE id = ?1", 1, "8787"},
        {"SELECT external_terminal_openers FROM app_settings WHERE id = ?1", 1,
         core::kDefaultExternalTerminalOpeners},
        {"SELECT description_toc_hidden FROM todos WHERE id = ?1", 1, "1"},
        {"SELECT state FROM todos WHERE id = ?1", 6, "To Do"},
        {"SELECT state FROM todos WHERE id = ?1", 10, "To Do"},
        {"SELECT conversation_id FROM agent_sessions WHERE rowid = ?1", 1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(conn, c.sql, c.id), c.want) << c.sql << " " << c.id;
}

TEST(Migration, FirstNumberingOrdersEverySiblingGroup) {
    test_support::TempDir dir;
    const auto path = dir / "old.sqlite3";
    store_support::write_fixture_db(path, store_support::read_fixture("oldest_store.sql"));
    ASSERT_TRUE(core::AppDb::open_path(path));
    auto conn = raw_connection(path);

    // (task id, position): review state, priority, deadline first, newest change first.
    const std::pair<std::int64_t, std::int64_t> want[] = {{3, 0}, {2, 1}, {5, 2}, {4, 3}, {7, 4},
                                                          {6, 5}, {1, 6}, {9, 0}, {8, 1}, {10, 0}};
    // The position starts again at 0 for tasks 3, 9 and 10, so there are three sibling groups, of
    // seven, two and one tasks. Each group is numbered without gaps; a single count over the whole
    // table would have given task 9 the position 7.
    for (const auto& [id, position] : want)
        EXPECT_EQ(text_of(conn, "SELECT position FROM todos WHERE id = ?1", id), std::to_string(position))
            << "task " << id;
}

TEST(Migration, InboxStateIsRewrittenOnlyWhereItIsTheTopLevelState) {
    test_support::TempDir dir;
    const auto path = dir / "old.sqlite3";
    store_support::write_fixture_db(path, store_support::read_fixture("oldest_store.sql"));
    // Unparsable text from another program does not stop the open; the row stays as it is.
    ASSERT_TRUE(core::AppDb::open_path(path));
    auto conn = raw_connection(path);

    struct Case {
        std::int64_t id;
        const char* before;
        const char* after;
    };
    // Rows 4 to 7 hold near misses that must stay: "inbox" in lower case, a state one level down,
    // the key in capitals, an array with both words, a number as state, and broken text. The
    // uneven blanks in the before text of row 2 must survive too, so JSON that needs no change is
    // not written out again.
    const Case cases[] = {
        {1, R"({"state":"To Do"})", R"({"state":"To Do"})"},
        {2, R"({"state": "Doing", "x":1})", R"({"state":"Blocked"})"},
        {3, R"({"state":"To Do","x":2})", "{}"},
        {4, "{}", R"({"state":"inbox"})"},
        {5, "{}", R"({"nested":{"state":"Inbox"}})"},
        {6, R"({"state": broken)", R"({"STATE":"Inbox"})"},
        {7, R"(["state","Inbox"])", R"({"state":7})"},
        {8, R"({"state":"To Do"})", R"({"state":"Doing"})"},
    };
    for (const auto& c : cases) {
        // The two columns are checked apart, since one side of an event can need a rewrite while
        // the other does not.
        EXPECT_EQ(text_of(conn, "SELECT before_json FROM events WHERE id = ?1", c.id), c.before) << c.id;
        EXPECT_EQ(text_of(conn, "SELECT after_json FROM events WHERE id = ?1", c.id), c.after) << c.id;
    }
}

TEST(Migration, LegacyOmpSessionsAndLastUsedAreBackfilled) {
    test_support::TempDir dir;
    const auto path = dir / "omp.sqlite3";
    store_support::write_fixture_db(path, store_support::read_fixture("omp_store.sql"));
    ASSERT_TRUE(core::AppDb::open_path(path));
    auto conn = raw_connection(path);

    auto rows = core::sql::query_all(
        conn, "SELECT todo_id, provider, session_id, updated_at FROM todo_provider_state ORDER BY todo_id",
        [](const core::sql::Row& row) {
            // Joining the fields into one string lets a single matcher check values, order and row
            // count. A backfilled row for a third task would therefore fail the test as surely as
            // a wrong session id.
            return std::to_string(row.int64(0)) + " " + row.text(1) + " " + row.text(2) + " " + row.text(3);
        });
    ASSERT_TRUE(rows);
    EXPECT_THAT(*rows, ElementsAreArray({"2 omp abc 2024-03-02T00:00:00+00:00", "3 omp newer 2024-04-01T00:00:00+00:00"}));
    // Both values are fixed dates and differ by project, so they must come from each project's
    // stored data and not from the moment the file was opened.
    EXPECT_EQ(text_of(conn, "SELECT last_used_at FROM projects WHERE id = ?1", 1), "2024-06-01T00:00:00+00:00");
    EXPECT_EQ(text_of(conn, "SELECT last_used_at FROM projects WHERE id = ?1", 2), "2024-02-02T00:00:00+00:00");
}

// Compares full dumps from before and after a second open, so a step that is not idempotent shows
// up wherever it writes, not just in columns a test thought to name.
TEST(Migration, SecondOpenChangesNothing) {
    struct Case {
        const char* name;
        const char* fixture;  // empty for a new file
    };
    const Case cases[] = {{"new", ""}, {"oldest", "oldest_store.sql"}, {"omp", "omp_store.sql"}};
    for (const auto& c : cases) {
        test_support::TempDir dir;
        const auto path = dir / "db.sqlite3";
        // An empty fixture name has the terminating zero as its first character, so nothing is
        // written and the open below creates the file.
        if (*c.fixture) store_support::write_fixture_db(path, store_support::read_fixture(c.fixture));
        ASSERT_TRUE(core::AppDb::open_path(path)) << c.name;
        std::string first;
        {
            // The inner scope closes this connection before the second open, so that open does not
            // share the file with it.
            auto conn = raw_connection(path);
            // Positions the task operations maintain later must survive another open.
            store_support::exec(conn,
                                "INSERT INTO projects (name, working_directory, display_id_prefix, "
                                "actions_directory, last_used_at, created_at, updated_at) VALUES ('P', '~/p', 'P', "
                                "'actions', 't', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00');"
                                "INSERT INTO todos (project_id, seq, display_id, title, state, priority, position, "
                                "created_at, updated_at) SELECT MAX(id), 1, 'P-1', 'x', 'To Do', 'Urgent', 9, "
                                "'2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00' FROM projects;");
            // The dump is taken after the inserts, otherwise the new rows themselves would count
            // as a difference.
            first = store_support::dump(conn);
        }
        ASSERT_TRUE(core::AppDb::open_path(path)) << c.name;
        auto conn = raw_connection(path);
        EXPECT_EQ(store_support::dump(conn), first) << c.name;
    }
}

// Adding the position column and filling it must succeed or fail as one. The presence of the
// column is what would tell a later open that the step is done, so a column left without its
// numbers would keep the tasks unordered.
TEST(Migration, ColumnAndFirstNumberingAreAddedTogether) {
    test_support::TempDir dir;
    const auto path = dir / "old.sqlite3";
    store_support::write_fixture_db(path, store_support::read_fixture("oldest_store.sql"));
    {
        auto conn = raw_connection(path);
        // Adding a column does not fire an UPDATE trigger, but writing positions does, so the
        // failure comes after the column exists. ABORT undoes just the failing statement and
        // leaves the transaction open, so the column disappears only if the migration rolls back
        // as a whole.
        store_support::exec(conn,
                            "CREATE TRIGGER block_updates BEFORE UPDATE ON todos "
                            "BEGIN SELECT RAISE(ABORT, 'numbering interrupted'); END;");
    }
    // The numbering fails part-way: the column must not stay behind without it.
    auto failed = core::AppDb::open_path(path);
    ASSERT_FALSE(failed);
    // The trigger's own text comes through unchanged, which shows that the open failed at the
    // intended place and not for some other reason.
    EXPECT_EQ(failed.error().message(), "numbering interrupted");
    {
        auto conn = raw_connection(path);
        EXPECT_THAT(column_names(conn, "todos"), testing::Not(testing::Contains("position")));
        // The trigger is part of the file, so it would stop the next open in the same way if it
        // stayed.
        store_support::exec(conn, "DROP TRIGGER block_updates");
    }
    // The retry starts from a file without the column and numbers the tasks in full: 3 comes first
    // with 0 and 1 last with 6, as in a migration that was never interrupted.
    ASSERT_TRUE(core::AppDb::open_path(path));
    auto conn = raw_connection(path);
    EXPECT_EQ(text_of(conn, "SELECT position FROM todos WHERE id = ?1", 3), "0");
    EXPECT_EQ(text_of(conn, "SELECT position FROM todos WHERE id = ?1", 1), "6");
}

TEST(Migration, EnsureColumnAddedComparesNamesExactly) {
    test_support::TempDir dir;
    auto conn = raw_connection(dir / "db.sqlite3");
    store_support::exec(conn, "CREATE TABLE t (a TEXT)");
    struct Case {
        const char* column;
        bool added;
        const char* error;  // empty when the call succeeds
    };
    // Names are compared byte for byte, so "A" is not taken for "a"; SQLite then refuses it.
    const Case cases[] = {{"a", false, ""}, {"b", true, ""}, {"b", false, ""}, {"A", false, "duplicate column name: A"}};
    // The cases share one table and depend on their order: the first "b" adds the column and
    // returns true, the second finds it and returns false. For "A" the check finds no equal name
    // and tries to add it, but SQLite ignores case in column names and reports a duplicate.
    for (const auto& c : cases) {
        auto added = core::schema::ensure_column_added(conn, "t", c.column, "INTEGER");
        if (*c.error) {
            ASSERT_FALSE(added) << c.column;
            EXPECT_EQ(added.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(added) << added.error().message();
        EXPECT_EQ(*added, c.added) << c.column;
    }
    // The refused "A" has left no trace, and "b" is there once.
    EXPECT_THAT(column_names(conn, "t"), ElementsAreArray({"a", "b"}));
}

TEST(Schema, ConstraintsAndCascades) {
    test_support::TempDir dir;
    auto db = core::AppDb::open_path(dir / "db.sqlite3");
    ASSERT_TRUE(db);
    // The lock object has to stay alive as long as conn is used, since conn is only a reference
    // obtained from it.
    auto locked = db->lock_conn();
    auto& conn = locked.conn();
    // The rows are laid out so that deleting task 1 reaches every kind of reference: task 2 is its
    // child, both links start from it, the event is its own, and the run names it while belonging
    // to project 2. Explicit ids let the statements below refer to them directly.
    store_support::exec(conn,
                        "INSERT INTO projects (id, name, working_directory, display_id_prefix, actions_directory, "
                        "created_at, updated_at) VALUES (1, 'A', '~/a', 'A', 'actions', 't', 't'), "
                        "(2, 'B', '~/b', 'B', 'actions', 't', 't');"
                        "INSERT INTO todos (id, project_id, seq, display_id, title, state, parent_id, created_at, "
                        "updated_at) VALUES (1, 1, 1, 'A-1', 'x', 'To Do', NULL, 't', 't'), "
                        "(2, 1, 2, 'A-2', 'y', 'To Do', 1, 't', 't'), (3, 2, 1, 'B-1', 'z', 'To Do', NULL, 't', 't');"
                        "INSERT INTO todo_links (source_todo_id, target_project_id, target_parent_todo_id, "
                        "created_at) VALUES (1, 2, 3, 't'), (1, 2, NULL, 't');"
                        "INSERT INTO action_runs (project_id, todo_id, action_file_name, action_title, runtime, "
                        "working_directory, state, last_activity_at, started_at, created_at, updated_at) VALUES "
                        "(2, 1, 'a.sh', 'A', 'shell', '~/b', 'running', 't', 't', 't', 't');"
                        "INSERT INTO events (todo_id, event_type, actor_type, actor_name, before_json, after_json, "
                        "created_at) VALUES (1, 'created', 'system', 'Kestrovan', '{}', '{}', 't');");

    struct Refused {
        const char* sql;
        const char* message;
    };
    // The third case names project 1 instead of 2 and still collides, because under a parent task
    // only source and parent count. The fourth has no parent; SQLite treats NULLs as distinct in a
    // unique index, so links at the top of a project need an index of their own, over source and
    // project.
    const Refused refused[] = {
        {"INSERT INTO app_settings (id, mcp_token, created_at, updated_at) VALUES (2, '', 't', 't')",
         "CHECK constraint failed: id = 1"},
        {"INSERT INTO project_links (parent_project_id, child_project_id, kind, created_at) VALUES (1, 2, 'child', 't')",
         "CHECK constraint failed: kind IN ('subproject','link')"},
        {"INSERT INTO todo_links (source_todo_id, target_project_id, target_parent_todo_id, created_at) "
         "VALUES (1, 1, 3, 't')",
         "UNIQUE constraint failed: todo_links.source_todo_id, todo_links.target_parent_todo_id"},
        {"INSERT INTO todo_links (source_todo_id, target_project_id, target_parent_todo_id, created_at) "
         "VALUES (1, 2, NULL, 't')",
         "UNIQUE constraint failed: todo_links.source_todo_id, todo_links.target_project_id"},
        {"INSERT INTO todos (project_id, seq, display_id, title, state, created_at, updated_at) "
         "VALUES (9, 1, 'Z-1', 'x', 'To Do', 't', 't')",
         "FOREIGN KEY constraint failed"},
    };
    for (const auto& r : refused) {
        auto done = core::sql::execute(conn, r.sql);
        ASSERT_FALSE(done) << r.sql;
        EXPECT_TRUE(done.error().is_database());
        // The texts are SQLite's own, and for a CHECK they quote the expression. Rewording a
        // constraint in the schema changes the message even if its meaning stays the same.
        EXPECT_EQ(done.error().message(), r.message);
    }

    // Deleting a task keeps its child (parent cleared) and the action run (task cleared).
    ASSERT_TRUE(core::sql::execute(conn, "DELETE FROM todos WHERE id = 1"));
    EXPECT_EQ(int_of(conn, "SELECT COUNT(*) FROM todos WHERE id = 2 AND parent_id IS NULL"), 1);
    EXPECT_EQ(int_of(conn, "SELECT COUNT(*) FROM action_runs WHERE todo_id IS NULL"), 1);
    // History and links have no use without their task and are removed with it. Both links had
    // task 1 as their source, so none remains.
    EXPECT_EQ(int_of(conn, "SELECT COUNT(*) FROM events"), 0);
    EXPECT_EQ(int_of(conn, "SELECT COUNT(*) FROM todo_links"), 0);
    // Deleting a project takes its tasks and runs along.
    ASSERT_TRUE(core::sql::execute(conn, "DELETE FROM projects WHERE id = 2"));
    EXPECT_EQ(int_of(conn, "SELECT COUNT(*) FROM todos WHERE project_id = 2"), 0);
    // The run lost its task in the earlier delete but still belonged to project 2, and that
    // reference alone is enough to remove it here.
    EXPECT_EQ(int_of(conn, "SELECT COUNT(*) FROM action_runs"), 0);
}

}  // namespace

namespace {

// A file that needs no repair opens without the write lock, so a command-line read does not wait
// for whatever the desktop is writing at that moment.
TEST(Migration, AnUpToDateFileOpensWhileAnotherConnectionWrites) {
    struct Case {
        const char* name;
        const char* fixture;  // empty for a file made by this program
    };
    // Both kinds of file are opened once in full first, so what is tested is a file already
    // brought up to date, whether it started empty or from older data.
    const Case cases[] = {{"new", ""}, {"omp", "omp_store.sql"}};
    for (const auto& c : cases) {
        test_support::TempDir dir;
        const auto path = dir / "db.sqlite3";
        if (*c.fixture) store_support::write_fixture_db(path, store_support::read_fixture(c.fixture));
        ASSERT_TRUE(core::AppDb::open_path(path)) << c.name;  // the repairs happen here, once

        auto writer = raw_connection(path);
        // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write. From
        // here to the rollback, another connection to this file can read but can't start a write.
        // The zero timeout applies to this connection alone and makes it fail at once instead of
        // waiting.
        store_support::exec(writer, "PRAGMA busy_timeout = 0; BEGIN IMMEDIATE;");
        // The result is kept in a variable so that the error text can be printed. A repair
        // attempted at this point would need the lock held above and could not go through.
        const auto opened = core::AppDb::connect_path(path);
        EXPECT_TRUE(opened) << c.name << ": " << (opened ? "" : opened.error().message());
        // Ends the writer's transaction without having changed anything, before the connections
        // and the directory go away at the end of the pass.
        store_support::exec(writer, "ROLLBACK;");
    }
}

}  // namespace
