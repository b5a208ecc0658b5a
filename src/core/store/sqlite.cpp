/*
 * Wraps SQLite's C handles in owning types and turns its return codes into results that carry an
 * AppError. Connection::open gives the handle, Statement::prepare compiles text against it, and
 * after binding, step tells whether a row is ready for Row to read. Transaction only borrows its
 * connection, which must stay in place and outlive it.
 */
#include "core/store/sqlite.h"

namespace core::sql {

AppError error_from(sqlite3* db, int rc) {
    // Without a handle (out of memory at open) only the code's generic text is known.
    const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return AppError::database(message != nullptr ? message : "unknown database error", rc);
}

AppError no_rows_error() { return AppError::database(std::string(kNoRowsMessage), SQLITE_DONE); }

bool is_no_rows(const AppError& error) { return error.is_database() && error.message() == kNoRowsMessage; }

// Connection

Connection::~Connection() {
    // The v2 close puts off the real closing until remaining statements are finalized, so
    // destruction order does not matter here.
    if (db_ != nullptr) sqlite3_close_v2(db_);
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        if (db_ != nullptr) sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Result<Connection> Connection::open(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The message belongs to the handle, so it is read before closing. SQLite can hand out a
        // handle even when opening fails.
        AppError error = error_from(db, rc);
        if (db != nullptr) sqlite3_close_v2(db);
        return fail(std::move(error));
    }
    Connection conn;
    conn.db_ = db;
    return conn;
}

Unit Connection::execute_batch(const std::string& sql) {
    char* raw_message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &raw_message);
    if (rc == SQLITE_OK) return {};
    std::string message = raw_message != nullptr ? raw_message : sqlite3_errstr(rc);
    sqlite3_free(raw_message);
    return fail(AppError::database(std::move(message), rc));
}

// Row

std::string Row::text(int col) const {
    const auto* data = sqlite3_column_text(stmt_, col);
    if (data == nullptr) return {};
    // Asked after the text call, which may convert the value; the size then counts the UTF-8
    // bytes, including embedded zeros.
    const int size = sqlite3_column_bytes(stmt_, col);
    return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
}

std::string_view Row::text_view(int col) const {
    const auto* data = sqlite3_column_text(stmt_, col);
    if (data == nullptr) return {};
    // Points into SQLite's own buffer, which is gone after the next step, reset or finalize.
    return std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::int64_t> Row::optional_int64(int col) const {
    if (is_null(col)) return std::nullopt;
    return int64(col);
}

std::optional<std::string> Row::optional_text(int col) const {
    if (is_null(col)) return std::nullopt;
    return text(col);
}

// Statement

Statement::~Statement() {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (stmt_ != nullptr) sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Result<Statement> Statement::prepare(Connection& conn, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // Compiles the first statement only; text with several belongs in execute_batch.
    const int rc = sqlite3_prepare_v2(conn.handle(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        if (stmt != nullptr) sqlite3_finalize(stmt);
        return fail(error_from(conn.handle(), rc));
    }
    // Text that holds only white space or comments prepares to nothing.
    if (stmt == nullptr) return fail(AppError::database("empty SQL statement", SQLITE_MISUSE));
    return Statement(stmt, conn.handle());
}

Unit Statement::check(int rc) const {
    if (rc == SQLITE_OK) return {};
    return fail(error_from(db_, rc));
}

Unit Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go before the step.
    return check(
        sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<bool> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(error_from(db_, rc));
}

Unit Statement::run() {
    while (TRY(step())) {
    }
    return {};
}

Unit Statement::reset() {
    // The result is ignored because it repeats the last step's error, which step has already
    // returned.
    sqlite3_reset(stmt_);
    return check(sqlite3_clear_bindings(stmt_));
}

// Transaction

Result<Transaction> Transaction::begin(Connection& conn) {
    // IMMEDIATE takes the write lock now, so what is read inside cannot be changed by another
    // writer before the commit.
    TRY(conn.execute_batch("BEGIN IMMEDIATE"));
    return Transaction(conn);
}

Transaction::~Transaction() {
    // The result is dropped: a destructor cannot report it, and SQLite may already have rolled
    // back by itself.
    if (conn_ != nullptr) (void)conn_->execute_batch("ROLLBACK");
}

Unit Transaction::commit() {
    if (conn_ == nullptr) return fail(AppError::database("transaction is no longer open", SQLITE_MISUSE));
    TRY(conn_->execute_batch("COMMIT"));
    // Cleared only after COMMIT succeeds, so a failed commit is still rolled back by the
    // destructor.
    conn_ = nullptr;
    return {};
}

}  // namespace core::sql
