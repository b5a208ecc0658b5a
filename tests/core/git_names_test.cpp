/*
 * Checks which texts pass as a worktree branch name and which as a git ref, and the message each
 * refusal gives. Both functions trim first and then judge. Refs may hold slashes between parts,
 * worktree names may not.
 */
#include "core/worktrees/git_names.h"

#include <gtest/gtest.h>

namespace {

using core::worktrees::git_branch_ref;
using core::worktrees::worktree_branch_name;

constexpr const char* kSeparators = "worktree name cannot contain path separators or traversal";
constexpr const char* kDot = "worktree name cannot start or end with a dot";
constexpr const char* kCharacters = "worktree name can only contain letters, numbers, dots, dashes, and underscores";

TEST(GitNames, WorktreeBranchName) {
    struct Case {
        const char* input;
        const char* want;   // the accepted name, or nullptr
        const char* error;  // the refusal text otherwise
    };
    // Where several rules apply, the message shows which check runs first: "..x" also starts with
    // a dot but is reported as traversal. A dash is allowed inside a name but not in front, where
    // git would read it as an option.
    const Case cases[] = {
        {"  feature_x.2 \t", "feature_x.2", nullptr},
        {"Fix-Login", "Fix-Login", nullptr},
        {"a/b", nullptr, kSeparators},
        {"a\\b", nullptr, kSeparators},
        {"..x", nullptr, kSeparators},
        {"x..y", nullptr, kSeparators},
        {".hidden", nullptr, kDot},
        {"x.", nullptr, kDot},
        {"ä", nullptr, kCharacters},
        {"a b", nullptr, kCharacters},
        {"-b", nullptr, kCharacters},
        {"--force", nullptr, kCharacters},
        {"   ", nullptr, "worktree name is required"},
        {"", nullptr, "worktree name is required"},
    };
    for (const auto& c : cases) {
        const auto got = worktree_branch_name(c.input);
        if (c.want) {
            ASSERT_TRUE(got) << c.input << ": " << got.error().message();
            EXPECT_EQ(*got, c.want);
        } else {
            ASSERT_FALSE(got) << c.input;
            EXPECT_TRUE(got.error().is_invalid_input());
            EXPECT_EQ(got.error().message(), c.error) << c.input;
        }
    }
}

TEST(GitNames, GitBranchRef) {
    for (const char* good : {"main", "release/1.0", " feature/x_y-z ", "v1.2.3"}) {
        const auto got = git_branch_ref("main branch", good);
        ASSERT_TRUE(got) << good;
    }
    EXPECT_EQ(*git_branch_ref("main branch", " release/1.0 "), "release/1.0");
    // In git "~" and "^" walk to ancestors and ".." makes a range, so these texts would name
    // something other than a branch. Empty parts, as in "a//b" or "main/", are refused too.
    for (const char* bad : {"main~1", "a..b", "/main", "main/", "a//b", "main.", "ma in", "ma^in", "a\\b", "ä",
                            "-main", "--upload-pack=x"}) {
        const auto got = git_branch_ref("main branch", bad);
        ASSERT_FALSE(got) << bad;
        EXPECT_EQ(got.error().message(), "main branch is not a valid git ref") << bad;
    }
    EXPECT_EQ(git_branch_ref("main branch", "  ").error().message(), "main branch is required");
}

}  // namespace
