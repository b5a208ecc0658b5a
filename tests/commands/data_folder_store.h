/*
 * Gives tests a base fixture with an open store, a fake app handle and a temporary data folder
 * behind both. SetUp opens the database first and then builds the handle with a pointer to it, so
 * a subclass that overrides SetUp must call this one before it adds rows. Failed inserts and
 * queries mark the test as failed but let it run on.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/app_handle_fake.h"
#include "core/db.h"
#include "core/store/sqlite.h"
#include "support/temp_dir.h"

// A store in a temporary data folder and a recording shell handle that reports that folder.
namespace data_folder_store {

class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = core::AppDb::open_path(dir_ / "kestrovan.sqlite3");
        ASSERT_TRUE(opened) << opened.error().message();
        db_.emplace(std::move(*opened));
        app_.emplace(dir_.path(), &*db_);
    }

    core::AppDb& db() { return *db_; }
    commands::FakeAppHandle& app() { return *app_; }
    const std::filesystem::path& data_dir() const { return dir_.path(); }

    std::int64_t add_project(const std::string& name, const std::string& prefix, const std::string& working_directory) {
        auto locked = db().lock_conn();
        auto done = core::sql::execute(locked.conn(),
                                       "INSERT INTO projects (name, working_directory, display_id_prefix, "
                                       "actions_directory, last_seq, created_at, updated_at) "
                                       "VALUES (?1, ?2, ?3, 'actions', 0, "
                                       "'2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')",
                                       name, working_directory, prefix);
        EXPECT_TRUE(done) << done.error().message();
        // Read under the same lock as the insert, since another insert on this connection would
        // change the value.
        return locked.conn().last_insert_rowid();
    }

    core::Todo add_todo(std::int64_t project_id, const std::string& title, const std::string& description = "") {
        auto todo = db().create_todo_with_position(project_id, title, description, std::nullopt, std::nullopt);
        EXPECT_TRUE(todo) << todo.error().message();
        return todo.value_or(core::Todo{});
    }

    std::int64_t count(const std::string& sql) {
        auto locked = db().lock_conn();
        auto value = core::sql::query_one(locked.conn(), sql, core::sql::first_int64);
        EXPECT_TRUE(value) << value.error().message();
        // A count cannot be -1, so a comparison after a failed query fails too.
        return value.value_or(-1);
    }

    // Members are destroyed in reverse order: the handle goes before the store it points to, and
    // the folder goes last.
    test_support::TempDir dir_;
    std::optional<core::AppDb> db_;
    std::optional<commands::FakeAppHandle> app_;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // Replaces an existing file; binary mode keeps line ends as given.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

using test_support::read_file;

}  // namespace data_folder_store
