#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/store/base_types.h"
#include "base/error.h"

namespace core {

class TodoState {
public:
    enum Value {
        Icebox,
        ToDo,
        Doing,
        Blocked,
        Delegated,
        Waiting,
        ReadyToTest,
        NeedsFeedback,
        Done,
        Archived,
    };

    constexpr TodoState(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)

    // Lenient: spaces, "-" and "_" are dropped wherever they stand and case is ignored.
    static Result<TodoState> from_label(std::string_view text);

    static const std::array<TodoState, 10>& all();

    constexpr Value value() const { return value_; }
    std::string_view label() const;
    bool is_review() const { return value_ == ReadyToTest || value_ == NeedsFeedback; }
    bool is_active() const { return value_ != Done && value_ != Archived; }

    constexpr bool operator==(const TodoState&) const = default;
    constexpr bool operator==(Value v) const { return value_ == v; }

private:
    Value value_;
};

// The key that state labels and priorities are matched by: spaces, "-" and "_" dropped, the
// rest lower-cased with full Unicode mapping. Tabs and line breaks stay.
std::string state_key(std::string_view text);

}  // namespace core
