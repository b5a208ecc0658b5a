/*
 * Checks the functions that prepare a terminal's environment, recognise its program and build its
 * title and quoted text. Each test hands in the launch list and, where needed, a lookup standing
 * for the process environment, so it chooses what both sources contain. Environments are ordered
 * lists that may hold a name twice, so order and the first match matter in the expected values.
 */
#include "pty/pty_env.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

// The returned callable owns the map, so it stays valid after the caller's temporary is gone. An
// absent name gives nullopt, which differs from a variable set to an empty string.
pty::EnvLookup lookup_from(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        const auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

// Stops at the first match, so a later duplicate of the name is not seen.
std::optional<std::string> value_of(const pty::EnvList& env, std::string_view name) {
    for (const auto& [key, value] : env) {
        if (key == name) return value;
    }
    return std::nullopt;
}

TEST(PtyEnv, EnsureAndUpsertTouchOnlyTheFirstExactName) {
    // Entry A exists, so ensure_env leaves its "1" and only upsert_env changes it, to "z". The
    // second A and the lower-case a stay, and missing names go to the end in call order.
    pty::EnvList env = {{"A", "1"}, {"a", "2"}, {"A", "3"}};
    pty::ensure_env(env, "A", "x");
    pty::ensure_env(env, "B", "y");
    pty::upsert_env(env, "A", "z");
    pty::upsert_env(env, "C", "w");
    EXPECT_EQ(env, (pty::EnvList{{"A", "z"}, {"a", "2"}, {"A", "3"}, {"B", "y"}, {"C", "w"}}));
}

TEST(PtyEnv, LocaleRules) {
    struct Case {
        const char* name;
        pty::EnvList env;
        std::map<std::string, std::string> process;
        std::string var;
        std::optional<std::string> want;
    };
    // A UTF-8 locale in the launch list settles the matter: with LC_ALL set to de_DE.utf8 no LANG
    // is added, hence the nullopt. Otherwise the process's LC_ALL is tried before its LANG, and
    // en_US.UTF-8 is the last resort.
    const std::vector<Case> cases = {
        {"launch UTF-8 kept", {{"LANG", "C.UTF-8"}}, {}, "LANG", "C.UTF-8"},
        {"launch C replaced", {{"LANG", "C"}}, {}, "LANG", "en_US.UTF-8"},
        {"lower-case utf8 counts", {{"LC_ALL", "de_DE.utf8"}}, {}, "LANG", std::nullopt},
        {"process LC_ALL first", {}, {{"LC_ALL", "fr_FR.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "LC_ALL", "fr_FR.UTF-8"},
        {"process LANG when others are not UTF-8", {}, {{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, "LANG", "de_DE.UTF-8"},
        {"nothing usable", {}, {{"LANG", "POSIX"}}, "LANG", "en_US.UTF-8"},
    };
    for (const auto& c : cases) {
        const auto env = pty::terminal_env(c.env, lookup_from(c.process));
        EXPECT_EQ(value_of(env, c.var), c.want) << c.name;
    }
}

TEST(PtyEnv, TermColorAndPath) {
    // The launch PATH has an empty and a blank entry. Both are dropped before further directories
    // are appended, so the result starts with /a:/b:/opt/homebrew/bin:.
    const auto env = pty::terminal_env({{"TERM", "dumb"}, {"PATH", "/a::/b: "}, {"X", "1"}},
                                       lookup_from({{"PATH", "/ignored"}}));
    EXPECT_EQ(value_of(env, "TERM"), "dumb");
    EXPECT_EQ(value_of(env, "COLORTERM"), "truecolor");
    const auto path = value_of(env, "PATH").value_or("");
    EXPECT_EQ(path.rfind("/a:/b:/opt/homebrew/bin:", 0), 0u) << path;
    EXPECT_EQ(path.find("/ignored"), std::string::npos);
    EXPECT_EQ(env.front(), (std::pair<std::string, std::string>{"TERM", "dumb"}));

    const auto fresh = pty::terminal_env({}, lookup_from({{"PATH", "/from/process"}}));
    EXPECT_EQ(value_of(fresh, "TERM"), "xterm-256color");
    EXPECT_EQ(value_of(fresh, "PATH").value_or("").rfind("/from/process:", 0), 0u);
}

TEST(PtyEnv, ProviderDetection) {
    struct Case {
        const char* program;
        std::optional<std::string> want;
    };
    // The last path component is compared without regard to case after repeated .exe endings are
    // removed. A trailing slash leaves no component, so "/opt/claude/" matches nothing.
    const Case cases[] = {
        {"codex", "codex"},          {"/usr/local/bin/Codex.exe", "codex"}, {"CLAUDE", "claude"},
        {"claude.exe.exe", "claude"}, {"codex-beta", std::nullopt},          {"/opt/claude/", std::nullopt},
        {"bash", std::nullopt},      {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pty::provider_for_program(c.program), c.want) << c.program;
}

TEST(PtyEnv, DisplayIdAndTitle) {
    EXPECT_EQ(pty::display_id_from_env({{"KESTROVAN_TODO_DISPLAY_ID", "  KT-4 "}}), "KT-4");
    // The first entry decides even when it is blank; the usable KT-5 behind it is not consulted.
    EXPECT_EQ(pty::display_id_from_env({{"KESTROVAN_TODO_DISPLAY_ID", "  "}, {"KESTROVAN_TODO_DISPLAY_ID", "KT-5"}}),
              std::nullopt);
    EXPECT_EQ(pty::terminal_title(std::string("KT-4"), 7), "Plovendale KT-4");
    EXPECT_EQ(pty::terminal_title(std::nullopt, 7), "Plovendale PTY 7");
}

TEST(PtyEnv, ShellQuoteAndUtf8Locale) {
    // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped
    // quote added and the text reopened.
    EXPECT_EQ(pty::shell_quote("it's"), "'it'\\''s'");
    EXPECT_EQ(pty::shell_quote(""), "''");
    EXPECT_TRUE(pty::is_utf8_locale("en_US.utf-8"));
    EXPECT_FALSE(pty::is_utf8_locale(""));
    EXPECT_FALSE(pty::is_utf8_locale("C"));
}

}  // namespace
