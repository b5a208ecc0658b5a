/*
 * Gives a test its own SQLite file and lets it seed rows in plain SQL, without going through the
 * store's own methods. SetUp makes the folders and opens the store; add_project and add_todo then
 * insert through exec and query the new row's id. Event rows come back as comparable, printable
 * values, and two free functions write and read whole files for tests that touch the disk.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/db.h"
#include "core/store/base_types.h"
#include "base/json.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

// A fresh store in a temporary folder, with raw helpers to seed projects and tasks and to read
// rows back. HOME points into the folder, so "~/" paths stay inside it.
namespace project_store {

struct EventRow {
    std::string type;
    std::string actor_type;
    std::string actor_name;
    base::Json before;
    base::Json after;

    // Compares all five members, so whole lists of events can be checked with one EXPECT_EQ.
    bool operator==(const EventRow&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// EventRow.
inline void PrintTo(const EventRow& e, std::ostream* os) {
    *os << e.type << " " << e.actor_type << "/" << e.actor_name << " " << base::dump_compact(e.before) << " -> "
        << base::dump_compact(e.after);
}

// Replaces an existing file; the parent folder must already exist. Binary mode keeps line endings
// as given on every platform.
inline void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened reads as empty text.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ProjectStore : public test_support::StoreFixture {
protected:
    void SetUp() override {
        // SQLite creates a missing database file but not its folder, so this comes before
        // open_store.
        std::filesystem::create_directories(tmp_ / "data");
        std::filesystem::create_directories(home());
        open_store(db_, tmp_ / "data" / "kestrovan.sqlite3");
    }

    core::AppDb& db() override { return *db_; }
    std::filesystem::path home() const { return tmp_ / "home"; }

    template <typename... Args>
    void exec(const std::string& sql, const Args&... args) {
        // Holds the connection lock until the statement is done.
        auto locked = db().lock_conn();
        auto done = core::sql::execute(locked.conn(), sql, args...);
        // ASSERT_TRUE needs a void function and leaves just this one: the calling test runs on
        // after a failed statement.
        ASSERT_TRUE(done) << done.error().message() << "\nin: " << sql;
    }

    std::int64_t add_project(const std::string& working_directory, const std::string& actions_directory = "actions",
                             const std::string& main_branch = "main") {
        // The folder is bound once and used twice: "/w" gives the name "App /w".
        exec(
            "INSERT INTO projects (name, working_directory, display_id_prefix, actions_directory, main_branch, "
            "created_at, updated_at) VALUES ('App ' || ?1, ?1, 'T', ?2, ?3, '2025-01-01T00:00:00+00:00', "
            "'2025-01-01T00:00:00+00:00')",
            working_directory, actions_directory, main_branch);
        // Relies on ids growing with each insert.
        return int_of("SELECT MAX(id) FROM projects");
    }

    std::int64_t add_todo(std::int64_t project_id, const std::string& display_id,
                          std::optional<std::int64_t> context_project_id = std::nullopt) {
        // seq counts tasks across all projects, so the third task gets 3 whatever its project.
        exec(
            "INSERT INTO todos (project_id, seq, display_id, title, state, context_project_id, created_at, "
            "updated_at) VALUES (?1, (SELECT COUNT(*) + 1 FROM todos), ?2, 'Task ' || ?2, 'To Do', ?3, "
            "'2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')",
            project_id, display_id, context_project_id);
        // Finds the row by display id, so a test must not use the same one twice.
        return int_of("SELECT id FROM todos WHERE display_id = ?1", display_id);
    }

    std::vector<EventRow> events(std::int64_t todo_id) {
        return rows_of(
            "SELECT event_type, actor_type, actor_name, before_json, after_json FROM events WHERE todo_id = ?1 "
            "ORDER BY id",
            [](const core::sql::Row& row) {
                return EventRow{row.text(0), row.text(1), row.text(2), base::Json::parse(row.text(3)),
                                base::Json::parse(row.text(4))};
            },
            todo_id);
    }

    // Member order matters: home_env_ is built from tmp_, and db_ comes last so that the store
    // closes before the folder goes away.
    test_support::TempDir tmp_;
    test_support::ScopedEnv home_env_{"HOME", (tmp_ / "home").string()};
    std::optional<core::AppDb> db_;
};

}  // namespace project_store
