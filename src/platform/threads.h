#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace platform {

// The system keeps this many bytes of a thread's name.
inline constexpr std::size_t kThreadNameBytes = 15;

// `name` as the system keeps it: cut to its first 15 bytes, never inside a UTF-8 sequence.
std::string system_thread_name(std::string_view name);

// Starts `body` on a thread named `name` (cut as above); the name is in place when this returns.
// An exception that escapes the body ends only the thread, with one "warning: {name} stopped"
// line on standard error. The caller joins or detaches the thread; the error is the system's
// when no thread can be started.
std::expected<std::thread, std::error_code> start_named_thread(std::string name, std::move_only_function<void()> body);

}  // namespace platform
