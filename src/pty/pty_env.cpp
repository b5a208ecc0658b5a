// The environment and the names of a new terminal: the variables every child gets on top of
// what its starter chose, the provider whose session id can be discovered, and the title.
// Everything here is pure given the process environment lookup, so it is tested with tables.

#include "pty/pty_env.h"

#include <cstdlib>

#include "base/text.h"
#include "pty/cli_path.h"

namespace pty {

EnvLookup process_env() {
    return [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated string, which a string_view does not promise, hence the copy.
        // A value that is not UTF-8 counts as unset.
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr || !base::text::is_valid_utf8(value)) return std::nullopt;
        return std::string(value);
    };
}

void ensure_env(EnvList& env, std::string_view name, std::string_view value) {
    for (const auto& entry : env) {
        if (entry.first == name) return;
    }
    env.emplace_back(name, value);
}

void upsert_env(EnvList& env, std::string_view name, std::string_view value) {
    for (auto& entry : env) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    env.emplace_back(name, value);
}

bool is_utf8_locale(std::string_view value) {
    const auto upper = base::text::ascii_upper(value);
    return upper.find("UTF-8") != std::string::npos || upper.find("UTF8") != std::string::npos;
}

std::string shell_quote(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        // Nothing can be escaped inside single quotes, so a quote closes the text, adds an escaped
        // quote and opens it again: it's becomes 'it'\''s'.
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

EnvList terminal_env(EnvList env, const EnvLookup& lookup) {
    std::optional<std::string> path;
    // The launch's own PATH goes before the process's. The first entry is read because upsert_env
    // below replaces that same one.
    for (const auto& entry : env) {
        if (entry.first == "PATH") {
            path = entry.second;
            break;
        }
    }
    if (!path) path = lookup("PATH");
    upsert_env(env, "PATH", usable_cli_path(path ? std::optional<std::string_view>(*path) : std::nullopt));
    ensure_env(env, "TERM", "xterm-256color");
    ensure_env(env, "COLORTERM", "truecolor");

    bool has_utf8 = false;
    for (const auto& [name, value] : env) {
        if ((name == "LANG" || name == "LC_CTYPE" || name == "LC_ALL") && is_utf8_locale(value)) has_utf8 = true;
    }
    if (!has_utf8) {
        bool chosen = false;
        // The names are tried in the order in which locale lookup ranks them, and the first UTF-8
        // value is copied under its own name. With LANG=C from the launch and LC_ALL=en_GB.UTF-8
        // in the process, LC_ALL is added and LANG stays as it was.
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const auto value = lookup(name);
            if (value && is_utf8_locale(*value)) {
                upsert_env(env, name, *value);
                chosen = true;
                break;
            }
        }
        if (!chosen) upsert_env(env, "LANG", "en_US.UTF-8");
    }
    return env;
}

std::optional<std::string> provider_for_program(std::string_view program) {
    std::string_view name = program;
    if (const auto slash = name.find_last_of('/'); slash != std::string_view::npos) {
        const auto last = name.substr(slash + 1);
        // A path that ends in a slash has no last part and is then compared whole, so it matches
        // no provider.
        if (!last.empty()) name = last;
    }
    // "/usr/bin/Codex.EXE" ends as "codex". The loop also takes repeated endings, and a bare
    // ".exe" becomes empty and matches nothing.
    while (name.size() >= 4 && base::text::ascii_iequals(name.substr(name.size() - 4), ".exe")) {
        name.remove_suffix(4);
    }
    for (const char* provider : {"codex", "claude"}) {
        if (base::text::ascii_iequals(name, provider)) return std::string(provider);
    }
    return std::nullopt;
}

std::optional<std::string> display_id_from_env(const EnvList& env) {
    for (const auto& [name, value] : env) {
        if (name != "KESTROVAN_TODO_DISPLAY_ID") continue;
        const auto trimmed = base::text::trim(value);
        // A blank first entry settles the answer; later entries of the same name are not looked
        // at.
        if (trimmed.empty()) return std::nullopt;
        return std::string(trimmed);
    }
    return std::nullopt;
}

// Without a display id the pty id tells the titles apart, as in "Plovendale PTY 7".
std::string terminal_title(const std::optional<std::string>& display_id, std::int64_t pty_id) {
    if (display_id) return "Plovendale " + *display_id;
    return "Plovendale PTY " + std::to_string(pty_id);
}

}  // namespace pty
