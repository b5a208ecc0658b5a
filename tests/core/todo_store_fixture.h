/*
 * Gives each test its own database file and short helpers to fill and read it. SetUp opens the
 * store in a temporary directory, and db() then hands it to the helpers. create goes through the
 * AppDb operation, while exec and add_project write SQL directly, so a test can also set up rows
 * that the operations would not produce. group, events and the other readers query the tables
 * instead of relying on what an operation returned.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/db.h"
#include "core/store/base_types.h"
#include "base/json.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

// A fresh store in a temporary folder, with raw helpers to seed and inspect it.
namespace todo_store {

// One `events` row as tests compare it.
struct EventRow {
    std::string type;
    std::string actor_type;
    std::string actor_name;
    base::Json before;
    base::Json after;
    // In these three fields nullopt stands for SQL NULL, which is not equal to an empty string.
    std::optional<std::string> message;
    std::optional<std::string> conversation_id;
    std::optional<std::string> link;

    // Compares all the fields, so an expected row must spell out the null ones too.
    bool operator==(const EventRow&) const = default;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in EventRow's
// namespace to be used in failure messages.
inline void PrintTo(const EventRow& e, std::ostream* os) {
    *os << e.type << " " << e.actor_type << "/" << e.actor_name << " " << base::dump_compact(e.before) << " -> "
        << base::dump_compact(e.after) << " msg=" << e.message.value_or("<null>")
        << " conv=" << e.conversation_id.value_or("<null>") << " link=" << e.link.value_or("<null>");
}

inline const core::Actor kHuman{"human", "Alex"};
inline const core::Actor kSystem = core::Actor::system("Kestrovan");

class Store : public test_support::StoreFixture {
protected:
    void SetUp() override { open_store(db_, dir_ / "kestrovan.sqlite3"); }

    // Dereferences db_, so it must not be called before SetUp has filled it.
    core::AppDb& db() override { return *db_; }

    // A failed ASSERT_TRUE returns from exec only; the calling test is marked as failed but runs
    // on.
    void exec(const std::string& sql) {
        auto locked = db().lock_conn();
        auto done = locked.conn().execute_batch(sql);
        ASSERT_TRUE(done) << done.error().message() << "\nin: " << sql;
    }

    // last_seq is the last number already used: with 7, the project's first task gets 8. The new
    // row id is read while the connection is still locked for the insert.
    std::int64_t add_project(const std::string& name, const std::string& prefix, std::int64_t last_seq = 0) {
        auto locked = db().lock_conn();
        auto done = core::sql::execute(locked.conn(),
                                       "INSERT INTO projects (name, working_directory, display_id_prefix, "
                                       "actions_directory, last_seq, created_at, updated_at) "
                                       "VALUES (?1, '/tmp/' || ?1, ?2, 'actions', ?3, "
                                       "'2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')",
                                       name, prefix, last_seq);
        EXPECT_TRUE(done) << done.error().message();
        return locked.conn().last_insert_rowid();
    }

    // Returns -1 when creation fails. It uses EXPECT_TRUE because the ASSERT_ macros work only in
    // functions that return void.
    std::int64_t create(std::int64_t project_id, const std::string& title,
                        std::optional<std::int64_t> parent_id = std::nullopt,
                        std::optional<std::int64_t> position = std::nullopt) {
        auto todo = db().create_todo_with_position(project_id, title, "", parent_id, position);
        EXPECT_TRUE(todo) << todo.error().message();
        return todo ? todo->id : -1;
    }

    // Titles of a sibling group with their stored positions, in the group's order.
    std::vector<std::pair<std::string, std::int64_t>> group(std::int64_t project_id,
                                                            std::optional<std::int64_t> parent_id = std::nullopt) {
        // In SQL, NULL = NULL is not true, so both sides turn a missing parent into -1 to make
        // root tasks match. Equal positions are ordered by id.
        return rows_of(
            "SELECT title, position FROM todos WHERE project_id = ?1 AND IFNULL(parent_id, -1) = IFNULL(?2, -1) "
            "ORDER BY position, id",
            [](const core::sql::Row& row) { return std::pair(row.text(0), row.int64(1)); }, project_id, parent_id);
    }

    // The task's events, oldest first.
    std::vector<EventRow> events(std::int64_t todo_id) {
        return rows_of(
            "SELECT event_type, actor_type, actor_name, before_json, after_json, message, conversation_id, link "
            "FROM events WHERE todo_id = ?1 ORDER BY id",
            [](const core::sql::Row& row) {
                return EventRow{row.text(0),
                                row.text(1),
                                row.text(2),
                                base::Json::parse(row.text(3)),
                                base::Json::parse(row.text(4)),
                                row.optional_text(5),
                                row.optional_text(6),
                                row.optional_text(7)};
            },
            todo_id);
    }

    // Raw stored text of the before/after columns of the newest event of a task.
    std::pair<std::string, std::string> last_event_text(std::int64_t todo_id) {
        // For checks on the exact JSON text, which events() loses by parsing. Both strings are
        // empty if the task has no event.
        return {text_of("SELECT before_json FROM events WHERE todo_id = ?1 ORDER BY id DESC LIMIT 1", todo_id)
                    .value_or(""),
                text_of("SELECT after_json FROM events WHERE todo_id = ?1 ORDER BY id DESC LIMIT 1", todo_id)
                    .value_or("")};
    }

    std::int64_t count_events(std::int64_t todo_id) {
        return int_of("SELECT COUNT(*) FROM events WHERE todo_id = ?1", todo_id);
    }

    std::string updated_at(std::int64_t todo_id) {
        return text_of("SELECT updated_at FROM todos WHERE id = ?1", todo_id).value_or("");
    }

    // Must be declared before db_: members are destroyed in reverse order, so the database is
    // closed before its directory object goes away.
    test_support::TempDir dir_;
    std::optional<core::AppDb> db_;
};

inline base::Json j(const std::string& text) { return base::Json::parse(text); }

}  // namespace todo_store
