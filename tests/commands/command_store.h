/*
 * Sets up and reads back a SQLite-backed store for tests. A test opens the store, seeds rows
 * through raw SQL or the store's own call, runs the code it checks, and then compares numbers,
 * events or snapshot entries. The helpers that run SQL take the connection lock for the length of
 * their own call. A failed statement is recorded as a test failure and a fallback value is
 * returned, so the test runs on.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/app_handle_fake.h"
#include "core/db.h"
#include "core/store/sqlite.h"
#include "support/temp_dir.h"

// A store in a temporary folder with one project, seeded the way the windows find it.
namespace command_store {

// The return type has no room for an error, so a failed open records the message and aborts the
// whole test program, not just one test. Keep `dir` alive as long as the store, whose file lies in
// it.
inline core::AppDb open_store(const test_support::TempDir& dir) {
    auto db = core::AppDb::open_path(dir / "kestrovan.sqlite3");
    if (!db) {
        ADD_FAILURE() << db.error().message();
        std::abort();
    }
    return std::move(*db);
}

inline void exec(core::AppDb& db, const std::string& sql) {
    auto locked = db.lock_conn();
    auto done = locked.conn().execute_batch(sql);
    if (!done) ADD_FAILURE() << done.error().message() << "\nin: " << sql;
}

// A failed query returns -999 besides recording the failure; a fallback of 0 could pass for a real
// count.
inline std::int64_t int_of(core::AppDb& db, const std::string& sql) {
    auto locked = db.lock_conn();
    auto value = core::sql::query_one(locked.conn(), sql, core::sql::first_int64);
    if (!value) ADD_FAILURE() << value.error().message() << "\nin: " << sql;
    return value.value_or(-999);
}

inline std::int64_t seed_project(core::AppDb& db, const std::string& name, const std::string& prefix,
                                 const std::string& last_used_at = "2026-01-01T00:00:00Z") {
    // The values are pasted into the SQL text, so they must not contain a single quote. The name
    // also forms the folder: `alpha` gives /tmp/alpha, which is not created here.
    exec(db,
         "INSERT INTO projects (name, working_directory, display_id_prefix, actions_directory, created_at, "
         "updated_at, last_used_at) VALUES ('" +
             name + "', '/tmp/" + name + "', '" + prefix + "', 'actions', '2026-01-01T00:00:00Z', " +
             "'2026-01-01T00:00:00Z', '" + last_used_at + "')");
    // Takes the highest id as the new one, under a second lock, so no other project may be added
    // in between.
    return int_of(db, "SELECT max(id) FROM projects");
}

inline std::int64_t create_todo(core::AppDb& db, std::int64_t project_id, const std::string& title,
                                std::optional<std::int64_t> parent_id = std::nullopt) {
    auto todo = db.create_todo_with_position(project_id, title, "", parent_id, std::nullopt);
    if (!todo) {
        ADD_FAILURE() << todo.error().message();
        return 0;
    }
    return todo->id;
}

// A running agent session row; `pty_id` 0 leaves it without a terminal.
inline void seed_session(core::AppDb& db, const std::string& id, std::int64_t todo_id,
                         const std::string& conversation_id, std::int64_t pty_id, const std::string& updated_at,
                         const std::string& state = "running", const std::string& provider = "Codex") {
    const std::string pty = pty_id == 0 ? "NULL" : std::to_string(pty_id);
    // One timestamp fills started_at, created_at and updated_at; the command stays `codex`
    // whatever the provider.
    exec(db,
         "INSERT INTO agent_sessions (id, todo_id, conversation_id, provider, pty_id, command, state, "
         "working_directory, last_activity, started_at, created_at, updated_at) VALUES ('" +
             id + "', " + std::to_string(todo_id) + ", '" + conversation_id + "', '" + provider + "', " + pty +
             ", 'codex', '" + state + "', '/tmp', 'session started', '" + updated_at + "', '" + updated_at + "', '" +
             updated_at + "')");
}

struct EventRow {
    std::string event_type;
    std::string actor_type;
    std::string actor_name;
    std::string before;
    std::string after;
    std::optional<std::string> message;

    bool operator==(const EventRow&) const = default;
};

inline std::vector<EventRow> events_of(core::AppDb& db, std::int64_t todo_id) {
    auto locked = db.lock_conn();
    auto rows = core::sql::query_all(
        locked.conn(),
        "SELECT event_type, actor_type, actor_name, before_json, after_json, message FROM events "
        "WHERE todo_id = ?1 ORDER BY id",
        [](const core::sql::Row& row) -> base::Result<EventRow> {
            // Filled by position: the column order of the SELECT has to match the order of the
            // fields in EventRow.
            return EventRow{row.text(0), row.text(1), row.text(2), row.text(3), row.text(4), row.optional_text(5)};
        },
        todo_id);
    if (!rows) ADD_FAILURE() << rows.error().message();
    return rows.value_or(std::vector<EventRow>{});
}

// A half's answer, one task of it as a record (none when it is not listed).
inline std::optional<core::TodoSummary> find_todo(const core::SnapshotAnswer& snapshot, std::int64_t todo_id) {
    return snapshot.todo(todo_id);
}

inline const core::TodoSummary* find_todo(const core::AppSnapshot& snapshot, std::int64_t todo_id) {
    for (const auto& todo : snapshot.todos) {
        if (todo.id == todo_id) return &todo;
    }
    return nullptr;
}

inline std::string todos_changed(std::int64_t todo_id, std::string_view change_type) {
    return R"({"todoId":)" + std::to_string(todo_id) + R"(,"changeType":")" + std::string(change_type) + R"("})";
}

inline std::string projects_changed(std::int64_t project_id, std::string_view change_type) {
    return R"({"projectId":)" + std::to_string(project_id) + R"(,"changeType":")" + std::string(change_type) + R"("})";
}

}  // namespace command_store
