/*
 * Checks how events become JSON text and table rows, and that an event and the change it records
 * stand or fall together. The fixture opens a fresh database with one project and one task. Tests
 * insert while holding the store lock, then let it go before reading the rows back, because the
 * reading helper takes that lock itself.
 */
#include "core/store/events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/db.h"
#include "core/store_support.h"
#include "core/store/base_types.h"
#include "base/timestamp.h"
#include "support/temp_dir.h"

namespace {

using base::Json;

// Optional fields tell a NULL column from an empty string. The two JSON columns are plain strings,
// as an event without data stores "{}" there.
struct EventRow {
    std::string event_type, actor_type, actor_name;
    std::optional<std::string> conversation_id;
    std::string before_json, after_json;
    std::optional<std::string> message, link;
    std::string created_at;
};

class EventLog : public testing::Test {
protected:
    void SetUp() override {
        auto opened = core::AppDb::open_path(dir_ / "kestrovan.sqlite3");
        ASSERT_TRUE(opened);
        // The database is moved into an optional because it can be opened only here, after the
        // fixture has been constructed.
        db_.emplace(std::move(*opened));
        auto locked = db_->lock_conn();
        // The task starts as 'Doing', which is the state the rollback test expects to find again.
        store_support::exec(locked.conn(),
                            "INSERT INTO projects (id, name, working_directory, display_id_prefix, "
                            "actions_directory, created_at, updated_at) VALUES (1, 'A', '~/a', 'T', 'actions', "
                            "'t', 't');"
                            "INSERT INTO todos (id, project_id, seq, display_id, title, state, created_at, "
                            "updated_at) VALUES (1, 1, 1, 'T-1', 'x', 'Doing', 't', 't');");
    }

    // Returns the rows in the order they were inserted, since ids grow. A failed query marks the
    // test as failed and yields an empty list, so a caller that indexes rows has to check the size
    // first.
    std::vector<EventRow> events() {
        auto locked = db_->lock_conn();
        auto rows = core::sql::query_all(
            locked.conn(),
            "SELECT event_type, actor_type, actor_name, conversation_id, before_json, after_json, message, link, "
            "created_at FROM events ORDER BY id",
            [](const core::sql::Row& r) {
                // The initializer is positional: the column order of the query, the indexes here
                // and the field order of `EventRow` have to change together.
                return EventRow{r.text(0), r.text(1),          r.text(2),          r.optional_text(3), r.text(4),
                                r.text(5), r.optional_text(6), r.optional_text(7), r.text(8)};
            });
        EXPECT_TRUE(rows);
        return rows.value_or(std::vector<EventRow>{});
    }

    // Declared before the database so that it is destroyed after it: the file is closed by the
    // time its folder goes.
    test_support::TempDir dir_;
    std::optional<core::AppDb> db_;
};

TEST(EventJson, ValuesAreWrittenCompactWithSortedKeys) {
    struct Case {
        Json value;
        const char* text;
    };
    // Keys are sorted by byte value, so "Z" comes before "provider". -9007199254740993 lies just
    // beyond 2^53, and passing through a double would alter it. Valid UTF-8 stays as it is, quotes
    // and newlines are escaped, and the stray byte 0xff becomes the replacement character U+FFFD
    // instead of an error.
    const Case cases[] = {
        {Json::object(), "{}"},
        {{{"time_log_id", 7}, {"duration_seconds", 90}}, R"({"duration_seconds":90,"time_log_id":7})"},
        {{{"starred", true}, {"deadline", nullptr}}, R"({"deadline":null,"starred":true})"},
        {{{"sessionId", "a"}, {"provider", "omp"}, {"Z", -9007199254740993LL}},
         R"({"Z":-9007199254740993,"provider":"omp","sessionId":"a"})"},
        {{{"title", "é \"q\"\n"}}, R"({"title":"é \"q\"\n"})"},
        {{{"title", std::string("bad \xff byte")}}, "{\"title\":\"bad \xef\xbf\xbd byte\"}"},
    };
    for (const auto& c : cases) EXPECT_EQ(core::event_json_text(c.value), c.text);
}

TEST_F(EventLog, RowsCarryEveryColumnAsGiven) {
    {
        auto locked = db_->lock_conn();
        // The first event leaves out the conversation, message and link, the second gives all
        // three, so both NULL and filled columns are covered.
        ASSERT_TRUE(core::insert_event_tx(locked.conn(), 1, core::event_types::kTimerStopped,
                                          core::Actor::system(core::kSystemActorName), std::nullopt,
                                          {{"time_log_id", 7}}, {{"time_log_id", 7}, {"duration_seconds", 90}},
                                          std::nullopt, std::nullopt));
        ASSERT_TRUE(core::insert_event_tx(locked.conn(), 1, "message_received", core::Actor{"external", "MCP"},
                                          "conv-1", Json::object(), Json::object(), "hello", "https://example.test"));
    }
    const auto rows = events();
    ASSERT_EQ(rows.size(), 2u);
    // Expected values are written out instead of taken from the constants, so a changed constant,
    // and with it a changed stored text, shows up here.
    EXPECT_EQ(rows[0].event_type, "timer_stopped");
    EXPECT_EQ(rows[0].actor_type, "system");
    EXPECT_EQ(rows[0].actor_name, "Kestrovan");
    EXPECT_EQ(rows[0].conversation_id, std::nullopt);
    EXPECT_EQ(rows[0].before_json, R"({"time_log_id":7})");
    EXPECT_EQ(rows[0].after_json, R"({"duration_seconds":90,"time_log_id":7})");
    EXPECT_EQ(rows[0].message, std::nullopt);
    EXPECT_EQ(rows[0].link, std::nullopt);
    EXPECT_TRUE(base::parse_rfc3339(rows[0].created_at)) << rows[0].created_at;
    // The stamp is UTC and spelled "+00:00", not "Z". One spelling throughout is what makes
    // comparing stamps as text meaningful.
    EXPECT_THAT(rows[0].created_at, testing::EndsWith("+00:00"));
    EXPECT_EQ(rows[1].actor_type, "external");
    EXPECT_EQ(rows[1].actor_name, "MCP");
    EXPECT_EQ(rows[1].conversation_id, "conv-1");
    EXPECT_EQ(rows[1].message, "hello");
    EXPECT_EQ(rows[1].link, "https://example.test");
    // Text order equals time order for stamps of one format and zone. Equality is allowed, since
    // both inserts can fall within the clock's resolution.
    EXPECT_LE(rows[0].created_at, rows[1].created_at);
}

TEST_F(EventLog, MarkedDoneOnlyWhenEnteringDone) {
    struct Case {
        const char* previous;
        const char* next;
        bool written;
    };
    // An event is written when the next state is exactly "Done" and the previous one is not.
    // Coming from "Archived" counts, staying in "Done" does not, and lower-case "done" is no
    // match.
    const Case cases[] = {
        {"Doing", "Done", true},  {"Done", "Done", false},   {"Done", "Doing", false},
        {"To Do", "Archived", false}, {"Archived", "Done", true}, {"Doing", "done", false},
    };
    for (const auto& c : cases) {
        {
            auto locked = db_->lock_conn();
            // Emptied for each case, so that index 0 below is the row this case wrote.
            store_support::exec(locked.conn(), "DELETE FROM events");
            // Success is expected in every case: having nothing to write is not an error.
            ASSERT_TRUE(core::insert_marked_done_event_if_needed(locked.conn(), 1, core::Actor{"human", "Me"}, "c-9",
                                                                 c.previous, c.next, "works now", "L"));
        }
        const auto rows = events();
        ASSERT_EQ(rows.size(), c.written ? 1u : 0u) << c.previous << " -> " << c.next;
        if (!c.written) continue;
        EXPECT_EQ(rows[0].event_type, "marked_done");
        // For the first case this builds {"state":"Doing"}: the event keeps the state that was
        // left as well as the one entered.
        EXPECT_EQ(rows[0].before_json, std::string(R"({"state":")") + c.previous + "\"}");
        EXPECT_EQ(rows[0].after_json, R"({"state":"Done"})");
        EXPECT_EQ(rows[0].actor_type, "human");
        EXPECT_EQ(rows[0].actor_name, "Me");
        EXPECT_EQ(rows[0].conversation_id, "c-9");
        EXPECT_EQ(rows[0].message, "works now");
        EXPECT_EQ(rows[0].link, "L");
    }
}

TEST_F(EventLog, FailedInsertUndoesTheChangeItRecords) {
    {
        auto locked = db_->lock_conn();
        // The task's change and its event share one transaction, which is what ties them together.
        auto tx = core::sql::Transaction::begin(locked.conn());
        ASSERT_TRUE(tx);
        // This update succeeds and is visible inside the transaction, so the final check can pass
        // only if it is undone.
        ASSERT_TRUE(core::sql::execute(tx->connection(), "UPDATE todos SET state = 'Done' WHERE id = 1"));
        // A task that does not exist fails the foreign key.
        auto inserted = core::insert_event_tx(tx->connection(), 42, "state_changed", core::Actor{"human", "Me"},
                                              std::nullopt, {{"state", "Doing"}}, {{"state", "Done"}}, std::nullopt,
                                              std::nullopt);
        ASSERT_FALSE(inserted);
        EXPECT_TRUE(inserted.error().is_database());
        EXPECT_EQ(inserted.error().message(), "FOREIGN KEY constraint failed");
    }
    // The block above ends without a commit, so the transaction rolls back when it is destroyed.
    // It was declared after the lock and so ends first, while the lock is still held. The checks
    // then run under a lock of their own.
    auto locked = db_->lock_conn();
    EXPECT_EQ(store_support::text_of(locked.conn(), "SELECT state FROM todos WHERE id = ?1", 1), "Doing");
    EXPECT_EQ(store_support::int_of(locked.conn(), "SELECT COUNT(*) FROM events"), 0);
}

}  // namespace
