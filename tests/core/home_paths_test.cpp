/*
 * Pins down how a leading "~/" turns into the home directory and back, with HOME as the only
 * outside input. Each direction runs over a table and once with HOME unset, when the text comes
 * back as it went in.
 */
#include "core/worktrees/home_paths.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using core::actions::expand_home_alias;
using core::actions::home_aliased_path;
using test_support::ScopedEnv;

TEST(HomePaths, ExpandHomeAlias) {
    ScopedEnv home("HOME", "/Users/a");
    struct Case {
        const char* input;
        const char* want;
    };
    // Only a leading "~/" expands. A bare "~", the "~bob" form and a tilde further in are kept.
    const Case cases[] = {
        {"~/src", "/Users/a/src"}, {"~", "~"},     {"~bob/x", "~bob/x"}, {"", ""},
        {"/abs/~/x", "/abs/~/x"},  {"~/", "/Users/a/"}, {"rel/path", "rel/path"},
    };
    for (const auto& c : cases) EXPECT_EQ(expand_home_alias(c.input).string(), c.want) << c.input;
}

TEST(HomePaths, ExpandWithoutHomeKeepsText) {
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(expand_home_alias("~/src").string(), "~/src");
}

TEST(HomePaths, HomeAliasedPath) {
    ScopedEnv home("HOME", "/Users/a");
    struct Case {
        const char* input;
        const char* want;
    };
    // Whole components are compared, so "/Users/ab" is no match, while the doubled slash in
    // "/Users//a" does not prevent one.
    const Case cases[] = {
        {"/Users/a/src", "~/src"},     {"/Users/ab", "/Users/ab"}, {"/Users/a", "~/"},
        {"/Users/a/", "~/"},           {"/Users//a/x/y", "~/x/y"}, {"/Users/b/a", "/Users/b/a"},
        {"Users/a/x", "Users/a/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(home_aliased_path(c.input), c.want) << c.input;
}

TEST(HomePaths, AliasedPathWithoutHomeIsUnchanged) {
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(home_aliased_path("/Users/a/src"), "/Users/a/src");
}

}  // namespace
