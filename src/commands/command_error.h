#pragma once

#include <concepts>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/store/models.h"

namespace commands {

// What a command answers: its value, or the text the window shows as a toast.
template <typename T>
using CommandResult = std::expected<T, std::string>;

template <typename E>
concept HasDisplayText = requires(const E& error) {
    { error.message() } -> std::convertible_to<std::string>;
};

// The error's display text and nothing else: no kind, no prefix, no line break. Store errors,
// system errors (std::error_code), the opener's and the shell's errors all qualify.
template <HasDisplayText E>
std::string command_error(const E& error) {
    return std::string(error.message());
}

// Converts a failed result into the command's answer, keeping a value as it is.
template <typename T, typename E>
CommandResult<T> as_command_result(std::expected<T, E> result) {
    if (!result) return std::unexpected(command_error(result.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

// The name recorded for the desktop user's edits when a record names nobody.
inline constexpr std::string_view kDesktopUserName = "You";

// The actor of a user's edit from a window: the record's name exactly as sent (an empty name
// stays empty), else the desktop user's name.
inline core::Actor human_actor(const std::optional<std::string>& actor_name) {
    return core::Actor{"human", actor_name ? *actor_name : std::string(kDesktopUserName)};
}

}  // namespace commands
