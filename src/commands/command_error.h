#pragma once

#include <concepts>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/expected.h"
#include "core/store/models.h"

namespace commands {

template <typename E>
concept HasDisplayText = requires(const E& error) {
    { error.message() } -> std::convertible_to<std::string>;
};

// The text a failed command answers, which the window shows as a toast. It is a string, and it
// can be made from any error with a display text (the store's, the system's, the shell's), so
// one TRY carries a store or shell failure out of a command unchanged.
struct CommandError : std::string {
    using std::string::string;
    CommandError(std::string text) : std::string(std::move(text)) {}
    template <HasDisplayText E>
        requires(!std::convertible_to<const E&, std::string>)
    CommandError(const E& error) : std::string(error.message()) {}
};

// What a command answers: its value, or the text the window shows as a toast.
template <typename T>
using CommandResult = base::Expected<T, CommandError>;

// The error's display text and nothing else: no kind, no prefix, no line break.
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
