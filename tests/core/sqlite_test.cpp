/*
 * Runs the SQLite wrapper against real databases to pin down how values are bound and read, what
 * the query functions return, which errors they carry and when a transaction keeps its work. Most
 * tests start from a fresh in-memory table t and call the free functions of core::sql, whose
 * failures arrive as Result values and are checked there. The tests of a failed open and of
 * locking between two connections work in a temporary folder instead.
 */
#include "core/store/sqlite.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/store_support.h"
#include "support/temp_dir.h"

namespace {

using base::Result;
using core::sql::Connection;
using core::sql::Row;

// A ":memory:" database belongs to its one connection, so each test that calls this gets its own
// empty table and leaves nothing behind for the next.
Connection memory_db() {
    auto conn = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    EXPECT_TRUE(conn);
    store_support::exec(*conn, "CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, s TEXT)");
    // The value inside the Result is an lvalue, so without the explicit move this return would ask
    // for a copy.
    return std::move(*conn);
}

TEST(Sqlite, ValuesRoundTripThroughBindAndRead) {
    auto conn = memory_db();
    struct Case {
        std::optional<std::int64_t> n;
        std::optional<std::string> s;
    };
    // The cases keep apart values that are easily merged: NULL and 0, NULL and empty text, and
    // text before and after an embedded NUL. That string needs its length of 10 (3 + 1 + 6),
    // because building it from the literal alone would stop after 3 characters. The quoted SQL
    // must come back as plain data.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {0, ""},
        {INT64_MIN, "é – 日本"},
        {INT64_MAX, std::string("nul\0inside", 10)},
        {-1, "'); DROP TABLE t; --"},
    };
    for (const auto& c : cases) {
        auto changed = core::sql::execute(conn, "INSERT INTO t (n, s) VALUES (?1, ?2)", c.n, c.s);
        ASSERT_TRUE(changed) << changed.error().message();
        EXPECT_EQ(*changed, 1);
        // The insert gives no id, so SQLite assigns one. As id is the INTEGER PRIMARY KEY,
        // last_insert_rowid is that id and finds the row just written.
        auto back = core::sql::query_one(
            conn, "SELECT n, s FROM t WHERE id = ?1",
            [](const Row& row) { return Case{row.optional_int64(0), row.optional_text(1)}; }, conn.last_insert_rowid());
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_EQ(back->n, c.n);
        EXPECT_EQ(back->s, c.s);
    }
    // Plain readers, and the other kinds of argument a caller passes.
    ASSERT_TRUE(core::sql::execute(conn, "INSERT INTO t (n, s) VALUES (?1, ?2)", true, std::string_view("view")));
    ASSERT_TRUE(core::sql::execute(conn, "INSERT INTO t (n, s) VALUES (?1, ?2)", nullptr, std::string("str")));
    // The bound true is stored as 1, and the plain int64 reader turns the NULL bound from nullptr
    // into 0, which gives "1view" and "0str".
    auto rows = core::sql::query_all(conn, "SELECT n, s FROM t WHERE s IN ('view', 'str') ORDER BY id",
                                     [](const Row& row) { return std::to_string(row.int64(0)) + row.text(1); });
    ASSERT_TRUE(rows);
    EXPECT_THAT(*rows, testing::ElementsAre("1view", "0str"));
}

TEST(Sqlite, QueryShapes) {
    auto conn = memory_db();
    store_support::exec(conn, "INSERT INTO t (id, n, s) VALUES (1, 10, 'a'), (2, 20, 'b'), (3, 30, 'c')");

    // query_one treats a missing row as an error of the database kind; is_no_rows lets a caller
    // tell it from other failures.
    auto missing = core::sql::query_one(conn, "SELECT n FROM t WHERE id = ?1", core::sql::first_int64, 9);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_database());
    EXPECT_EQ(missing.error().message(), "Query returned no rows");
    EXPECT_TRUE(core::sql::is_no_rows(missing.error()));

    // Here a missing row is a success, so there are two layers to check: the Result holds a value,
    // and that value is an empty optional.
    auto none = core::sql::query_optional(conn, "SELECT n FROM t WHERE id = ?1", core::sql::first_int64, 9);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);
    auto some = core::sql::query_optional(conn, "SELECT n FROM t WHERE id = ?1", core::sql::first_int64, 2);
    ASSERT_TRUE(some);
    EXPECT_EQ(*some, 20);

    auto all = core::sql::query_all(conn, "SELECT s FROM t WHERE n > ?1 ORDER BY id", core::sql::first_text, 15);
    ASSERT_TRUE(all);
    EXPECT_THAT(*all, testing::ElementsAre("b", "c"));

    // A reader's own refusal stops the query and comes back unchanged.
    auto refused = core::sql::query_all(conn, "SELECT n FROM t ORDER BY id", [](const Row& row) -> Result<int> {
        // The row with 10 has been accepted by the time 20 is refused, so the caller gets the
        // error and no partial list.
        if (row.int64(0) == 20) return base::invalid_input("twenty");
        return 1;
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), base::AppError::invalid_input("twenty"));
}

TEST(Sqlite, ErrorsCarrySqliteMessages) {
    auto conn = memory_db();
    store_support::exec(conn, "INSERT INTO t (id) VALUES (1)");
    struct Case {
        const char* sql;
        const char* message;
        int code;
    };
    // The codes are SQLite's primary ones, such as SQLITE_CONSTRAINT, not the extended codes for a
    // key conflict. SQLite compiles blank text to no statement without reporting an error, so the
    // last message and code have to come from the wrapper.
    const Case cases[] = {
        {"INSERT INTO t (id) VALUES (1)", "UNIQUE constraint failed: t.id", SQLITE_CONSTRAINT},
        {"SELECT nope FROM t", "no such column: nope", SQLITE_ERROR},
        {"INSERT INTO missing VALUES (1)", "no such table: missing", SQLITE_ERROR},
        {"  ", "empty SQL statement", SQLITE_MISUSE},
    };
    for (const auto& c : cases) {
        auto done = core::sql::execute(conn, c.sql);
        ASSERT_FALSE(done) << c.sql;
        EXPECT_TRUE(done.error().is_database());
        EXPECT_EQ(done.error().message(), c.message);
        EXPECT_EQ(done.error().sqlite_code(), c.code) << c.sql;
    }
    test_support::TempDir dir;
    // SQLITE_OPEN_CREATE makes a missing file but not the folders above it, so this open must
    // fail.
    auto unopened = Connection::open((dir / "no/such/folder/db").native(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_FALSE(unopened);
    EXPECT_EQ(unopened.error().message(), "unable to open database file");
}

TEST(Sqlite, TransactionCommitsOnlyWhenAsked) {
    test_support::TempDir dir;
    auto conn = store_support::raw_connection(dir / "db.sqlite3");
    store_support::exec(conn, "CREATE TABLE t (id INTEGER PRIMARY KEY)");
    {
        // The block sets the lifetime of tx: leaving it without a commit must undo the insert and
        // end the transaction on conn.
        auto tx = core::sql::Transaction::begin(conn);
        ASSERT_TRUE(tx);
        EXPECT_TRUE(conn.in_transaction());
        ASSERT_TRUE(core::sql::execute(tx->connection(), "INSERT INTO t (id) VALUES (1)"));
    }  // dropped without commit
    EXPECT_FALSE(conn.in_transaction());
    EXPECT_EQ(store_support::int_of(conn, "SELECT COUNT(*) FROM t"), 0);
    {
        auto tx = core::sql::Transaction::begin(conn);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(core::sql::execute(tx->connection(), "INSERT INTO t (id) VALUES (2)"));
        ASSERT_TRUE(tx->commit());
    }
    // The one row is id 2; the insert of id 1 was rolled back.
    EXPECT_EQ(store_support::int_of(conn, "SELECT COUNT(*) FROM t"), 1);

    // The write lock is taken at the start: a second connection cannot begin meanwhile.
    auto other = store_support::raw_connection(dir / "db.sqlite3");
    // held stays in scope to the end of the test, so its lock is still in place when the other
    // connection tries to begin.
    auto held = core::sql::Transaction::begin(conn);
    ASSERT_TRUE(held);
    auto blocked = core::sql::Transaction::begin(other);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(), "database is locked");
}

TEST(Sqlite, InTransactionKeepsAllOrNothing) {
    auto conn = memory_db();
    struct Case {
        bool body_fails;
        std::int64_t rows_after;
    };
    // Both rounds expect 2 rows: the first commits ids 1 and 2, the second inserts 3 and 4 and
    // then refuses, so both of those must vanish.
    const Case cases[] = {{false, 2}, {true, 2}};
    // Counts on across the rounds. Restarting at 1 would hit the committed ids, and the second
    // round would fail on the key instead of on its own refusal.
    std::int64_t next_id = 1;
    for (const auto& c : cases) {
        auto got = core::sql::in_transaction(conn, [&](Connection& tx) -> Result<std::int64_t> {
            TRY(core::sql::execute(tx, "INSERT INTO t (id) VALUES (?1)", next_id++));
            TRY(core::sql::execute(tx, "INSERT INTO t (id) VALUES (?1)", next_id++));
            if (c.body_fails) return base::invalid_input("refused");
            return tx.last_insert_rowid();
        });
        EXPECT_EQ(got.has_value(), !c.body_fails);
        if (c.body_fails) {
            EXPECT_EQ(got.error().message(), "refused");
        }
        // Holds after success and after refusal alike: the connection is free for the next round.
        EXPECT_FALSE(conn.in_transaction());
        EXPECT_EQ(store_support::int_of(conn, "SELECT COUNT(*) FROM t"), c.rows_after);
    }
}

}  // namespace
