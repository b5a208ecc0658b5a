#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/db.h"

namespace test_support {

// Raw reads for fixtures over a store. The fixture owns the store and the folder it lives in,
// so it closes the store before the folder goes.
class StoreFixture : public ::testing::Test {
protected:
    virtual core::AppDb& db() = 0;

    static void open_store(std::optional<core::AppDb>& into, const std::filesystem::path& path) {
        auto opened = core::AppDb::open_path(path);
        ASSERT_TRUE(opened) << opened.error().message();
        into.emplace(std::move(*opened));
    }

    template <typename... Args>
    std::int64_t int_of(const std::string& sql, const Args&... args) {
        auto locked = db().lock_conn();
        auto value = core::sql::query_one(locked.conn(), sql, core::sql::first_int64, args...);
        EXPECT_TRUE(value) << value.error().message() << "\nin: " << sql;
        return value.value_or(-999);
    }

    template <typename... Args>
    std::optional<std::string> text_of(const std::string& sql, const Args&... args) {
        auto locked = db().lock_conn();
        auto value = core::sql::query_one(locked.conn(), sql, core::sql::first_optional_text, args...);
        EXPECT_TRUE(value) << value.error().message() << "\nin: " << sql;
        return value.value_or(std::optional<std::string>("<error>"));
    }

    // Every row the query answers, each read by `read_row`; none when it fails.
    template <typename ReadRow, typename... Args>
    auto rows_of(const std::string& sql, ReadRow read_row, const Args&... args) {
        auto locked = db().lock_conn();
        auto rows = core::sql::query_all(locked.conn(), sql, read_row, args...);
        EXPECT_TRUE(rows) << rows.error().message();
        return rows.value_or(typename decltype(rows)::value_type{});
    }
};

}  // namespace test_support
