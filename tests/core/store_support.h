/*
 * Shortens the core::sql calls that tests need for opening, seeding and reading back a store. A
 * failed call is recorded with ADD_FAILURE, which marks the test as failed but lets it run on, and
 * the helpers that return something then give a fallback value.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/store/sqlite.h"

// Helpers for tests that seed or inspect a store file directly.
namespace store_support {

// Creates the file if it is missing and sets up no tables. After a failed open the caller holds a
// default-constructed Connection.
inline core::sql::Connection raw_connection(const std::filesystem::path& path) {
    auto conn = core::sql::Connection::open(path.native(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!conn) {
        ADD_FAILURE() << conn.error().message();
        return {};
    }
    return std::move(*conn);
}

inline void exec(core::sql::Connection& conn, const std::string& sql) {
    auto done = conn.execute_batch(sql);
    if (!done) ADD_FAILURE() << done.error().message() << "\nin: " << sql;
}

// The folder comes from a compile-time macro, so the working directory does not matter. A missing
// file yields an empty string.
inline std::string read_fixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(KESTROVAN_SOURCE_DIR) / "tests/core/fixtures" / name);
    if (!in) ADD_FAILURE() << "missing fixture " << name;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes a database file from an SQL script.
inline void write_fixture_db(const std::filesystem::path& path, const std::string& script) {
    auto conn = raw_connection(path);
    exec(conn, script);
}

inline std::vector<std::string> column_names(core::sql::Connection& conn, const std::string& table) {
    auto names = core::sql::query_all(conn, "SELECT name FROM pragma_table_info(?1)", core::sql::first_text, table);
    if (!names) ADD_FAILURE() << names.error().message();
    return names.value_or(std::vector<std::string>{});
}

// The statement must have one parameter, which receives id, and give text in its first column.
inline std::string text_of(core::sql::Connection& conn, const std::string& sql, std::int64_t id) {
    auto value = core::sql::query_one(conn, sql, core::sql::first_text, id);
    if (!value) ADD_FAILURE() << value.error().message() << "\nin: " << sql;
    return value.value_or("<error>");
}

inline std::int64_t int_of(core::sql::Connection& conn, const std::string& sql) {
    auto value = core::sql::query_one(conn, sql, core::sql::first_int64);
    if (!value) ADD_FAILURE() << value.error().message() << "\nin: " << sql;
    // A count can never be -999, so a failed query cannot pass for a real count.
    return value.value_or(-999);
}

// Every object definition and every row of every table, as text: two files with equal dumps
// hold the same schema and data.
inline std::string dump(core::sql::Connection& conn) {
    std::string out;
    // Indexes that SQLite makes for constraints have a NULL sql column, hence the IFNULL. The
    // fixed order keeps creation order out of the dump.
    auto objects = core::sql::query_all(
        conn, "SELECT type, name, IFNULL(sql, '') FROM sqlite_master ORDER BY type, name",
        [](const core::sql::Row& row) { return std::vector<std::string>{row.text(0), row.text(1), row.text(2)}; });
    if (!objects) {
        ADD_FAILURE() << objects.error().message();
        return out;
    }
    for (const auto& object : *objects) {
        out += object[0] + " " + object[1] + ": " + object[2] + "\n";
        if (object[0] != "table") continue;
        // Ordering by rowid makes the row order repeatable.
        auto stmt = core::sql::Statement::prepare(conn, "SELECT * FROM \"" + object[1] + "\" ORDER BY rowid");
        if (!stmt) {
            ADD_FAILURE() << stmt.error().message();
            continue;
        }
        while (stmt->step().value_or(false)) {
            const auto row = stmt->row();
            // Values are quoted and NULL is bare, so the text NULL and a real NULL differ: a row
            // of 1 and NULL becomes '1'|NULL|.
            out += "  ";
            for (int c = 0; c < row.column_count(); ++c)
                out += (row.is_null(c) ? std::string("NULL") : "'" + row.text(c) + "'") + "|";
            out += "\n";
        }
    }
    return out;
}

}  // namespace store_support
