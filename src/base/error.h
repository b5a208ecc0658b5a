#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/expected.h"

namespace base {

// The error of every store operation. Callers show `message()` unchanged: it is the inner
// text alone, with no variant name, so command layers can pass it straight to the UI.
class AppError {
public:
    enum class Kind { Database, InvalidInput, Io };

    static AppError database(std::string message, int sqlite_code = 1) {
        return AppError(Kind::Database, std::move(message), sqlite_code);
    }
    static AppError invalid_input(std::string message) {
        return AppError(Kind::InvalidInput, std::move(message), 0);
    }
    static AppError io(std::string message) { return AppError(Kind::Io, std::move(message), 0); }
    static AppError io(const std::error_code& ec) { return io(ec.message()); }
    // An I/O error from a failed libc call: the text of errno as the system words it.
    static AppError io_errno(int err);

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    // SQLite's result code for a Database error, 0 otherwise.
    int sqlite_code() const { return sqlite_code_; }

    bool is_database() const { return kind_ == Kind::Database; }
    bool is_invalid_input() const { return kind_ == Kind::InvalidInput; }
    bool is_io() const { return kind_ == Kind::Io; }

    // Variant name and quoted inner text, e.g. InvalidInput("todo id is required").
    std::string debug_string() const;

    bool operator==(const AppError&) const = default;

private:
    AppError(Kind kind, std::string message, int sqlite_code)
        : kind_(kind), message_(std::move(message)), sqlite_code_(sqlite_code) {}

    Kind kind_;
    std::string message_;
    int sqlite_code_;
};

// The system's text for an errno value, e.g. "No such file or directory".
std::string errno_text(int err);

template <typename T>
using Result = Expected<T, AppError>;

using Unit = Result<void>;

inline std::unexpected<AppError> fail(AppError error) { return std::unexpected<AppError>(std::move(error)); }
inline std::unexpected<AppError> invalid_input(std::string message) {
    return fail(AppError::invalid_input(std::move(message)));
}

}  // namespace base

// Propagates the error of an expression of type std::expected<T, E>; yields the value otherwise
// (nothing for std::expected<void, E>). Only inside functions whose return type can be built
// from std::unexpected<E>.
#define TRY(expr)                                                                       \
    __extension__({                                                                     \
        auto kt_try_result_ = (expr);                                                   \
        if (!kt_try_result_) return std::unexpected(std::move(kt_try_result_).error()); \
        std::move(kt_try_result_).value();                                              \
    })
