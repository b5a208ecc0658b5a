#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "core/store/base_types.h"
#include "base/error.h"

// Thin RAII layer over the SQLite C API. SQL is always constant text with positional
// parameters; values only ever reach SQLite through the bind calls below.
namespace core::sql {

// The text of the Database error for a query that had to return a row and returned none.
inline constexpr std::string_view kNoRowsMessage = "Query returned no rows";

// SQLite's message for the connection's last failure, as a Database error carrying `rc`.
AppError error_from(sqlite3* db, int rc);
AppError no_rows_error();
bool is_no_rows(const AppError& error);

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens (and with SQLITE_OPEN_CREATE creates) the file; a failure closes the handle again.
    static Result<Connection> open(const std::string& path, int flags);

    sqlite3* handle() const { return db_; }
    explicit operator bool() const { return db_ != nullptr; }

    // Runs one or more statements that take no parameters and return nothing of interest.
    Unit execute_batch(const std::string& sql);

    std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
    std::int64_t changes() const { return sqlite3_changes64(db_); }
    bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

private:
    sqlite3* db_ = nullptr;
};

// The current row of a stepped statement. Non-optional readers read NULL as 0 or "".
class Row {
public:
    explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

    bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }
    bool boolean(int col) const { return int64(col) != 0; }
    double real(int col) const { return sqlite3_column_double(stmt_, col); }
    std::string text(int col) const;
    // The same text without a copy, valid until the statement steps again.
    std::string_view text_view(int col) const;
    std::optional<std::int64_t> optional_int64(int col) const;
    std::optional<std::string> optional_text(int col) const;
    int column_count() const { return sqlite3_column_count(stmt_); }

private:
    sqlite3_stmt* stmt_;
};

class Statement {
public:
    Statement() = default;
    ~Statement();
    Statement(Statement&& other) noexcept
        : stmt_(std::exchange(other.stmt_, nullptr)), db_(std::exchange(other.db_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    static Result<Statement> prepare(Connection& conn, std::string_view sql);

    // Parameters are 1-based, matching ?1, ?2 ... in the SQL text. Text is copied by SQLite.
    template <std::integral T>
    Unit bind(int index, T value) {
        return check(sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(value)));
    }
    Unit bind(int index, double value) { return check(sqlite3_bind_double(stmt_, index, value)); }
    Unit bind(int index, std::string_view value);
    Unit bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Unit bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Unit bind(int index, std::nullptr_t) { return bind_null(index); }
    Unit bind(int index, std::nullopt_t) { return bind_null(index); }
    template <typename T>
    Unit bind(int index, const std::optional<T>& value) {
        if (!value) return bind_null(index);
        return bind(index, *value);
    }
    Unit bind_null(int index) { return check(sqlite3_bind_null(stmt_, index)); }

    // Binds every argument in order, starting at ?1.
    template <typename... Args>
    Unit bind_all(const Args&... args) {
        int index = 1;
        Unit result;
        (void)((result = bind(index++, args), result.has_value()) && ...);
        return result;
    }

    // True when a row is ready, false when the statement has finished.
    Result<bool> step();
    // Steps until the statement has finished.
    Unit run();
    Unit reset();

    Row row() const { return Row(stmt_); }
    sqlite3_stmt* handle() const { return stmt_; }

private:
    Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
    Unit check(int rc) const;

    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
};

namespace detail {

template <typename F>
using reader_result_t = std::invoke_result_t<F&, const Row&>;

// What a row reader yields: its value type, also when it returns Result<T> itself.
template <typename F, typename R = reader_result_t<F>>
struct row_value {
    using type = R;
};
template <typename F, typename T>
struct row_value<F, std::expected<T, AppError>> {
    using type = T;
};
template <typename F, typename T>
struct row_value<F, Result<T>> {
    using type = T;
};

template <typename F>
Result<typename row_value<F>::type> read_row(F& read, const Row& row) {
    return read(row);
}

template <typename... Args>
Result<Statement> prepare_bound(Connection& conn, std::string_view sql, const Args&... args) {
    auto stmt = TRY(Statement::prepare(conn, sql));
    TRY(stmt.bind_all(args...));
    return stmt;
}

}  // namespace detail

// Row readers for the common one-column queries.
inline constexpr auto first_int64 = [](const Row& row) { return row.int64(0); };
inline constexpr auto first_text = [](const Row& row) { return row.text(0); };
inline constexpr auto first_optional_int64 = [](const Row& row) { return row.optional_int64(0); };
inline constexpr auto first_optional_text = [](const Row& row) { return row.optional_text(0); };

// Runs a statement that returns no rows of interest; yields the number of rows changed.
template <typename... Args>
Result<std::int64_t> execute(Connection& conn, std::string_view sql, const Args&... args) {
    auto stmt = TRY(detail::prepare_bound(conn, sql, args...));
    TRY(stmt.run());
    return conn.changes();
}

// The first row, read by `read`; no row is the "Query returned no rows" Database error.
template <typename F, typename... Args>
Result<typename detail::row_value<F>::type> query_one(Connection& conn, std::string_view sql, F read,
                                                      const Args&... args) {
    auto stmt = TRY(detail::prepare_bound(conn, sql, args...));
    if (!TRY(stmt.step())) return fail(no_rows_error());
    return detail::read_row(read, stmt.row());
}

// The first row if there is one.
template <typename F, typename... Args>
Result<std::optional<typename detail::row_value<F>::type>> query_optional(Connection& conn, std::string_view sql,
                                                                          F read, const Args&... args) {
    using T = typename detail::row_value<F>::type;
    auto stmt = TRY(detail::prepare_bound(conn, sql, args...));
    if (!TRY(stmt.step())) return std::optional<T>();
    return std::optional<T>(TRY(detail::read_row(read, stmt.row())));
}

// Every row, in the order SQLite returns them.
template <typename F, typename... Args>
Result<std::vector<typename detail::row_value<F>::type>> query_all(Connection& conn, std::string_view sql, F read,
                                                                   const Args&... args) {
    using T = typename detail::row_value<F>::type;
    auto stmt = TRY(detail::prepare_bound(conn, sql, args...));
    std::vector<T> rows;
    while (TRY(stmt.step())) rows.push_back(TRY(detail::read_row(read, stmt.row())));
    return rows;
}

// A writing transaction. It starts with "BEGIN IMMEDIATE": taking the write lock up front lets
// a second process wait on the busy time-out, where a deferred transaction that read first
// would fail at once with "database is locked" when it tries to write. Without `commit()` the
// destructor rolls back; a failing rollback is ignored.
class Transaction {
public:
    static Result<Transaction> begin(Connection& conn);

    ~Transaction();
    Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    Unit commit();
    Connection& connection() { return *conn_; }

private:
    explicit Transaction(Connection& conn) : conn_(&conn) {}

    Connection* conn_;  // null once committed or moved from
};

// Runs `body` (taking the transaction's connection) in one writing transaction: committed when
// it succeeds, rolled back when it or the commit fails. Yields the body's value.
template <typename F>
auto in_transaction(Connection& conn, F body) -> std::invoke_result_t<F&, Connection&> {
    auto tx = TRY(Transaction::begin(conn));
    auto result = body(tx.connection());
    if (!result) return result;
    TRY(tx.commit());
    return result;
}

}  // namespace core::sql
