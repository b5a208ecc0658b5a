#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace base {

// Text put together while compiling, so a constant spelled once can also stand inside other
// constant text (a column's default inside the schema's SQL) without a second copy to keep equal.
template <std::size_t N>
struct ConstantText {
    // One more for the terminating NUL, so the text can also be handed on as a C string.
    std::array<char, N + 1> chars{};
    constexpr std::string_view view() const { return {chars.data(), N}; }
};

// `Parts` (a constant array of string views) joined in order.
template <const auto& Parts>
constexpr auto joined_text() {
    constexpr std::size_t size = [] {
        std::size_t total = 0;
        for (const std::string_view part : Parts) total += part.size();
        return total;
    }();
    ConstantText<size> out;
    std::size_t at = 0;
    for (const std::string_view part : Parts) {
        for (const char c : part) out.chars[at++] = c;
    }
    return out;
}

}  // namespace base
