#pragma once

#include <expected>
#include <utility>

namespace base {

// std::expected that may not be dropped: GCC 12's std::expected is not [[nodiscard]], so an
// ignored error would pass silently. Everything else is std::expected's own behaviour.
template <typename T, typename E>
class [[nodiscard]] Expected : public std::expected<T, E> {
public:
    using Base = std::expected<T, E>;
    using Base::Base;

    Expected() = default;
    // From std::expected itself: what and_then, transform and library code answer.
    Expected(Base value) : Base(std::move(value)) {}
};

}  // namespace base
