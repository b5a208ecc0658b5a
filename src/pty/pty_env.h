#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pty {

using EnvList = std::vector<std::pair<std::string, std::string>>;

// Reads a variable of the desktop process; tests pass their own.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;
EnvLookup process_env();

// Appends (name, value) unless some entry already has exactly that name.
void ensure_env(EnvList& env, std::string_view name, std::string_view value);
// Replaces the value of the first entry named exactly `name`, else appends.
void upsert_env(EnvList& env, std::string_view name, std::string_view value);
// "UTF-8" or "UTF8" in any letter case; an empty value is not.
bool is_utf8_locale(std::string_view value);
// The text in single quotes, each quote inside written as '\''.
std::string shell_quote(std::string_view text);

// The launch's entries plus what every terminal gets: the extended PATH, TERM, COLORTERM and a
// UTF-8 locale when the entries do not already choose one.
EnvList terminal_env(EnvList env, const EnvLookup& lookup);

// "codex" or "claude" when the program is one of those CLIs (any folder, any case, ".exe"s
// dropped), so their session ids can be discovered; nothing otherwise.
std::optional<std::string> provider_for_program(std::string_view program);
// The trimmed value of the first KESTROVAN_TODO_DISPLAY_ID entry, nothing when blank or absent.
std::optional<std::string> display_id_from_env(const EnvList& env);
// The window title of the terminal's external views.
std::string terminal_title(const std::optional<std::string>& display_id, std::int64_t pty_id);

}  // namespace pty
