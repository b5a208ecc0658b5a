/*
 * Opens a database in a temporary folder and gives tests short ways to fill it and look into it.
 * The free functions only build SQL text and touch no database; a test joins their results and
 * runs them, through the store or on a connection it has locked itself.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/db.h"
#include "core/store_support.h"
#include "core/store/base_types.h"
#include "base/timestamp.h"
#include "support/temp_dir.h"

// A store in a temporary data folder, seeded with rows written straight into its tables.
namespace seeded_store {

// The folder is declared before the database, so it exists when the file is opened and is
// destroyed after the database is.
class Store {
public:
    Store() {
        auto db = core::AppDb::open_path(dir_ / "kestrovan.sqlite3");
        if (!db) ADD_FAILURE() << db.error().message();
        db_.emplace(std::move(*db));
    }

    core::AppDb& db() { return *db_; }
    const std::filesystem::path& dir() const { return dir_.path(); }

    // Takes the lock for this one call, as the two readers below do.
    void exec(const std::string& sql) {
        auto lock = db_->lock_conn();
        store_support::exec(lock.conn(), sql);
    }
    std::int64_t int_of(const std::string& sql) {
        auto lock = db_->lock_conn();
        return store_support::int_of(lock.conn(), sql);
    }
    // A failed query marks the test as failed but does not stop it; the caller gets "<error>"
    // back.
    std::string text_of(const std::string& sql) {
        auto lock = db_->lock_conn();
        auto value = core::sql::query_one(lock.conn(), sql, core::sql::first_text);
        if (!value) ADD_FAILURE() << value.error().message() << "\nin: " << sql;
        return value.value_or("<error>");
    }

private:
    test_support::TempDir dir_;
    std::optional<core::AppDb> db_;
};

// Adds the quotes and nothing else, so the text must not contain a single quote.
inline std::string q(const std::string& text) { return "'" + text + "'"; }

inline std::string project_sql(std::int64_t id, const std::string& prefix, const std::string& working_directory) {
    return "INSERT INTO projects (id, name, working_directory, display_id_prefix, actions_directory, last_used_at, "
           "created_at, updated_at) VALUES (" +
           std::to_string(id) + ", 'Project " + std::to_string(id) + "', " + q(working_directory) + ", " + q(prefix) +
           ", 'actions', 't', 't', 't');";
}

// A task T-<id> with `seq` = id in project `project_id`.
inline std::string todo_sql(std::int64_t id, std::int64_t project_id, const std::string& state,
                            const std::string& extra_columns = "", const std::string& extra_values = "") {
    // The extra pieces are appended directly, so each must start with a comma and both must list
    // the same number of items.
    return "INSERT INTO todos (id, project_id, seq, display_id, title, state, created_at, updated_at" + extra_columns +
           ") VALUES (" + std::to_string(id) + ", " + std::to_string(project_id) + ", " + std::to_string(id) + ", 'T-" +
           std::to_string(id) + "', 'Task " + std::to_string(id) + "', " + q(state) + ", 'c', 'u'" + extra_values +
           ");";
}

// Tests pass in one fixed `now`, so several ages are measured from the same moment.
inline std::string ago(base::Instant now, std::int64_t seconds) {
    return base::format_timestamp(now.plus_seconds(-seconds));
}

}  // namespace seeded_store
