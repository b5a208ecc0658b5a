/*
 * Follows a terminal's row, keyed by its pty id, from recording through renaming to closing or
 * finishing. Refused input comes back as an error, while a pty without a row comes back as a
 * success holding nothing. Recording, renaming and closing leave the event log alone; finishing a
 * successful merge also stamps the task and logs that. The fixture gives each test a fresh task to
 * attach terminals to.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/sessions/execution_terminals.h"
#include "todo_store_fixture.h"

namespace {

using todo_store::EventRow;
using todo_store::j;

class ExecutionTerminals : public todo_store::Store {
protected:
    void SetUp() override {
        // The base class goes first, since adding the project and the task needs what it sets up.
        Store::SetUp();
        todo_ = create(add_project("P", "T"), "task");
    }
    std::int64_t todo_ = 0;
};

TEST(ExecutionTerminalKind, IsTrimmedLowerCasedAndChecked) {
    struct Case {
        std::string_view input;
        std::string_view want;
        bool ok;
    };
    // Input is trimmed and lower-cased before the lookup, so " Codex " passes. A refusal quotes
    // the cleaned form: "Shell" is reported as "shell", and blank input leaves nothing after the
    // colon. A dash does not stand in for the underscore.
    constexpr Case kCases[] = {
        {" Codex ", "codex", true},
        {"WORKTREE_MERGE", "worktree_merge", true},
        {"terminal", "terminal", true},
        {"Shell", "unknown execution terminal kind: shell", false},
        {"", "unknown execution terminal kind: ", false},
        {" \t", "unknown execution terminal kind: ", false},
        {"worktree-merge", "unknown execution terminal kind: worktree-merge", false},
    };
    for (const auto& c : kCases) {
        auto kind = core::execution_terminals::normalized_execution_terminal_kind(c.input);
        ASSERT_EQ(kind.has_value(), c.ok) << c.input;
        // `want` holds the normalized kind when `ok` is set and the error text otherwise.
        EXPECT_EQ(c.ok ? *kind : kind.error().message(), c.want) << c.input;
    }
}

TEST_F(ExecutionTerminals, RecordRenameAndCloseKeepOneRowPerPty) {
    // Setting up the task may have logged events already, so the final check compares with this
    // count and not with zero.
    const auto events_before = int_of("SELECT COUNT(*) FROM events");
    auto recorded = db().record_execution_terminal(todo_, 41, " Claude ", "  Agent  ");
    ASSERT_TRUE(recorded) << recorded.error().message();
    // Kind and label are both stored trimmed. A new terminal starts as "running" and has no exit
    // code yet.
    EXPECT_EQ(*recorded, (core::ExecutionTerminalSummary{todo_, 41, "Agent", "claude", "running", std::nullopt}));

    auto duplicate = db().record_execution_terminal(todo_, 41, "terminal", "Other");
    ASSERT_FALSE(duplicate);
    // The refusal comes from the table's unique constraint on `pty_id`. It does not overwrite the
    // row, so the first label is still there.
    EXPECT_EQ(duplicate.error().message(), "UNIQUE constraint failed: execution_terminals.pty_id");
    EXPECT_EQ(text_of("SELECT label FROM execution_terminals WHERE pty_id = 41"), "Agent");

    auto renamed = db().rename_execution_terminal(41, " Review ");
    ASSERT_TRUE(renamed);
    // The outer check is for an error, this one for a row that was found; a missing pty passes the
    // first and fails the second.
    ASSERT_TRUE(*renamed);
    EXPECT_EQ((*renamed)->label, "Review");
    auto renamed_missing = db().rename_execution_terminal(99, "x");
    ASSERT_TRUE(renamed_missing);
    EXPECT_EQ(*renamed_missing, std::nullopt);

    auto closed = db().close_execution_terminal_for_pty(41);
    ASSERT_TRUE(closed);
    ASSERT_TRUE(*closed);
    // Closing returns the row as it stood before it was deleted, with the label from the rename.
    EXPECT_EQ((*closed)->label, "Review");
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM execution_terminals"), 0);
    auto closed_again = db().close_execution_terminal_for_pty(41);
    ASSERT_TRUE(closed_again);
    EXPECT_EQ(*closed_again, std::nullopt);
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM events"), events_before);  // no event from any of them
}

TEST_F(ExecutionTerminals, RefusalsWriteNothing) {
    struct Case {
        const char* name;
        std::function<std::optional<base::AppError>()> call;
        std::string want;
    };
    // The calls return results of different value types. This generic lambda reduces each to its
    // error, so one table can hold them all.
    auto error_of = [](const auto& result) -> std::optional<base::AppError> {
        if (result) return std::nullopt;
        return result.error();
    };
    // The last case fixes the order of checks: the label is judged before the row is looked up.
    // The other way round, pty 99 would give an empty success, as in the test above.
    const Case cases[] = {
        {"missing task", [&] { return error_of(db().record_execution_terminal(9999, 1, "terminal", "x")); },
         "task 9999 not found"},
        {"bad kind", [&] { return error_of(db().record_execution_terminal(todo_, 1, "Shell", "x")); },
         "unknown execution terminal kind: shell"},
        {"blank label", [&] { return error_of(db().record_execution_terminal(todo_, 1, "terminal", "  ")); },
         "execution terminal label is required"},
        {"blank rename of a missing pty", [&] { return error_of(db().rename_execution_terminal(99, " ")); },
         "execution terminal label is required"},
    };
    for (const auto& c : cases) {
        const auto error = c.call();
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->message(), c.want) << c.name;
    }
    // The refused calls share pty 1, and none of them left a row behind.
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM execution_terminals"), 0);
}

TEST_F(ExecutionTerminals, FinishingRecordsTheOutcomeAndStampsMerges) {
    struct Case {
        const char* kind;
        std::int64_t exit_code;
        bool has_worktree;
        std::optional<std::string> earlier_stamp;
        const char* want_state;
        bool want_stamp;
    };
    // Exit code 0 gives "exited"; the others tried, 1 and -1, give "failed". The stamp needs three
    // things at once: the kind `worktree_merge`, exit code 0 and a worktree name on the task. A
    // stamp from an earlier merge is replaced.
    const Case cases[] = {
        {"terminal", 0, true, std::nullopt, "exited", false},
        {"codex", -1, true, std::nullopt, "failed", false},
        {"worktree_merge", 0, true, std::nullopt, "exited", true},
        {"worktree_merge", 0, true, "2025-01-01T00:00:00+00:00", "exited", true},
        {"worktree_merge", 0, false, std::nullopt, "exited", false},
        {"worktree_merge", 1, true, std::nullopt, "failed", false},
    };
    std::int64_t pty = 100;
    for (const auto& c : cases) {
        const std::string label = std::string(c.kind) + " " + std::to_string(c.exit_code);
        // `pty_id` is unique, so each case takes a new number, from 101 to 106.
        ++pty;
        // Resets the one task between cases. The text 'old' is no real time, so any later touch of
        // `updated_at` shows.
        exec(std::string("UPDATE todos SET updated_at = 'old', worktree_name = ") + (c.has_worktree ? "'wt'" : "NULL") +
             ", worktree_merged_at = " + (c.earlier_stamp ? "'" + *c.earlier_stamp + "'" : std::string("NULL")));
        ASSERT_TRUE(db().record_execution_terminal(todo_, pty, c.kind, "t"));
        // Counted after recording, so that a difference can come only from finishing.
        const auto events_before = count_events(todo_);

        auto finished = db().finish_execution_terminal_for_pty(pty, c.exit_code);
        ASSERT_TRUE(finished) << finished.error().message();
        ASSERT_TRUE(*finished) << label;
        EXPECT_EQ((*finished)->state, c.want_state) << label;
        EXPECT_EQ((*finished)->exit_code, c.exit_code) << label;

        const auto stamp = text_of("SELECT worktree_merged_at FROM todos WHERE id = ?1", todo_);
        if (!c.want_stamp) {
            // An unstamped case leaves the task as it was: the same stamp or none, the old
            // `updated_at` and no new event.
            EXPECT_EQ(stamp, c.earlier_stamp) << label;
            EXPECT_EQ(updated_at(todo_), "old") << label;
            EXPECT_EQ(count_events(todo_), events_before) << label;
            continue;
        }
        ASSERT_TRUE(stamp) << label;
        EXPECT_NE(stamp, c.earlier_stamp) << label;
        // The merge stamp and `updated_at` carry the same text, so both come from one reading of
        // the clock.
        EXPECT_EQ(updated_at(todo_), *stamp) << label;
        // Without an earlier merge the event's before value is JSON null, not a missing key.
        const base::Json before = {{"worktree_merged_at", c.earlier_stamp ? base::Json(*c.earlier_stamp) : nullptr}};
        EXPECT_EQ(events(todo_).back(), (EventRow{"worktree_merged", "system", "Kestrovan", before,
                                                  base::Json{{"worktree_merged_at", *stamp}}, {}, {}, {}}))
            << label;
    }
    auto missing = db().finish_execution_terminal_for_pty(9999, 0);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, std::nullopt);
}

}  // namespace
