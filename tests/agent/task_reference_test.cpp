#include "agent/task_reference.h"

#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "agent/project_scope.h"
#include "base/text.h"
#include "cli/options.h"
#include "cli/store_access.h"
#include "core/db.h"
#include "mcp/tool_arguments.h"
#include "support/temp_dir.h"

namespace {

using Resolution = std::expected<std::int64_t, std::string>;

// The search as it was before the indexed statement: the full snapshot, walked project by
// project (most recently used first) through each project's tasks. Kept here as the reference
// the statement must agree with.
Resolution walk(core::AppDb& store, std::string_view reference) {
    if (auto id = cli::read_i64(reference)) return *id;
    auto snapshot = store.app_snapshot(std::nullopt, std::nullopt);
    if (!snapshot) return std::unexpected(snapshot.error().message());
    for (const auto& project : snapshot->projects) {
        for (const core::TodoSummary* todo : agent::project_tasks(*snapshot, project.id)) {
            if (base::text::ascii_iequals(todo->display_id, reference)) return todo->id;
        }
    }
    return std::unexpected("task " + std::string(reference) + " not found");
}

// Projects, most recently used first: Parent (prefix P, with Legacy as its subproject), Kite
// (K), Kayak (KA), Legacy (Q), Long (ABCDEFGHIJ). Display ids are unique byte for byte, but
// an old file can hold ones that differ in letter case alone: Legacy's first task is "k-1"
// beside Kite's "K-1", and its second "É-2".
class TaskReference : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = core::AppDb::open_path(dir_ / "kestrovan.sqlite3");
        ASSERT_TRUE(opened) << opened.error().message();
        store_.emplace(std::move(*opened));
        parent_ = project("Parent", "P", std::nullopt, "2026-01-05T00:00:00Z");
        kite_ = project("Kite", "K", std::nullopt, "2026-01-04T00:00:00Z");
        kayak_ = project("Kayak", "KA", std::nullopt, "2026-01-03T00:00:00Z");
        legacy_ = project("Legacy", "Q", parent_, "2026-01-02T00:00:00Z");
        long_ = project("Long", "ABCDEFGHIJ", std::nullopt, "2026-01-01T00:00:00Z");
        for (int i = 0; i < 10; ++i) kite_tasks_.push_back(task(kite_));  // K-1 .. K-10
        kayak_1_ = task(kayak_);
        legacy_1_ = task(legacy_);
        legacy_2_ = task(legacy_);
        long_1_ = task(long_);
        raw("UPDATE todos SET display_id = 'k-1' WHERE id = ?1", legacy_1_);
        raw("UPDATE todos SET display_id = '\u00c9-2' WHERE id = ?1", legacy_2_);
    }

    std::int64_t project(const std::string& name, const std::string& prefix, std::optional<std::int64_t> parent,
                         const std::string& used_at) {
        auto created = db().create_project(core::NewProject{name, "", prefix, "", parent, false});
        EXPECT_TRUE(created) << created.error().message();
        raw("UPDATE projects SET last_used_at = ?2 WHERE id = ?1", created->id, used_at);
        return created->id;
    }
    std::int64_t task(std::int64_t project_id) {
        auto created = db().create_todo_with_position(project_id, "task", "", std::nullopt, std::nullopt);
        EXPECT_TRUE(created) << created.error().message();
        return created->id;
    }
    template <typename... Args>
    void raw(const std::string& sql, const Args&... args) {
        auto locked = db().lock_conn();
        ASSERT_TRUE(core::sql::execute(locked.conn(), sql, args...));
    }
    core::AppDb& db() { return *store_; }

    test_support::TempDir dir_;
    std::optional<core::AppDb> store_;
    std::int64_t parent_ = 0, kite_ = 0, kayak_ = 0, legacy_ = 0, long_ = 0;
    std::vector<std::int64_t> kite_tasks_;
    std::int64_t kayak_1_ = 0, legacy_1_ = 0, legacy_2_ = 0, long_1_ = 0;
};

TEST_F(TaskReference, TheIndexedSearchAnswersAsTheProjectWalk) {
    struct Case {
        std::string reference;
        std::optional<std::int64_t> want;  // none: "task {reference} not found"
    };
    const Case kCases[] = {
        // Numbers are ids without a lookup, whether or not a task has them.
        {"42", 42},
        {"+7", 7},
        {"-3", -3},
        {"9223372036854775808", std::nullopt},
        {" 7", std::nullopt},
        {"7.0", std::nullopt},
        // Shared prefixes: the whole text must match, length included.
        {"K-10", kite_tasks_[9]},
        {"k-10", kite_tasks_[9]},
        {"KA-1", kayak_1_},
        {"kA-1", kayak_1_},
        {"K-11", std::nullopt},
        {"KA-2", std::nullopt},
        {"K-", std::nullopt},
        {"K-1 ", std::nullopt},
        {"", std::nullopt},
        // Two tasks match K-1: Legacy's k-1 comes first, seen through its parent project,
        // which was used more recently than Kite.
        {"K-1", legacy_1_},
        {"k-1", legacy_1_},
        // Only ASCII letters fold.
        {"\u00c9-2", legacy_2_},
        {"\u00e9-2", std::nullopt},
        // More letters than are spelt out in both cases.
        {"abcdefghij-1", long_1_},
        {"AbCdEfGhIj-1", long_1_},
        {"abcdefghi_-1", std::nullopt},
        {"abcdefghik-1", std::nullopt},
    };
    for (const auto& c : kCases) {
        const Resolution want =
            c.want ? Resolution(*c.want) : std::unexpected("task " + c.reference + " not found");
        EXPECT_EQ(walk(db(), c.reference), want) << "walk: " << c.reference;
        EXPECT_EQ(cli::resolve_todo_id(db(), c.reference), want) << "query: " << c.reference;
    }
}

TEST_F(TaskReference, MostRecentlyUsedProjectWinsATie) {
    // Kite used after Parent: its K-1 comes first now.
    raw("UPDATE projects SET last_used_at = ?2 WHERE id = ?1", kite_, "2026-02-01T00:00:00Z");
    EXPECT_EQ(walk(db(), "k-1"), kite_tasks_[0]);
    EXPECT_EQ(cli::resolve_todo_id(db(), "k-1"), kite_tasks_[0]);
    // Linked under a Legacy task, Kite's K-1 is in Legacy's scope too, and there it comes before
    // Legacy's own k-1 in task order.
    ASSERT_TRUE(db().link_todo_under_parent(kite_tasks_[0], legacy_2_, std::nullopt));
    raw("UPDATE projects SET last_used_at = ?2 WHERE id = ?1", legacy_, "2026-03-01T00:00:00Z");
    EXPECT_EQ(walk(db(), "K-1"), kite_tasks_[0]);
    EXPECT_EQ(cli::resolve_todo_id(db(), "K-1"), kite_tasks_[0]);
}

TEST_F(TaskReference, ATaskWithAnUnknownStateAnswersWithItsStatesError) {
    // A state written by a newer version: whole-store reads leave the task out.
    raw("UPDATE todos SET state = 'Parked' WHERE id = ?1", legacy_1_);
    // Kite's K-1 still matches and can be read, so it is the answer.
    EXPECT_EQ(cli::resolve_todo_id(db(), "K-1"), kite_tasks_[0]);
    // With both matches unreadable the reason is the state's, not "task not found".
    raw("UPDATE todos SET state = 'Parked' WHERE id = ?1", kite_tasks_[0]);
    EXPECT_EQ(cli::resolve_todo_id(db(), "K-1"), std::unexpected(std::string("unknown todo state: parked")));
    EXPECT_EQ(mcp::resolve_todo_id(db(), base::Json{{"taskId", "k-1"}}),
              std::unexpected(std::string("unknown todo state: parked")));
    // A lone match is taken without reading it; the read that follows gives the same error.
    raw("UPDATE todos SET state = 'Parked' WHERE id = ?1", kayak_1_);
    EXPECT_EQ(cli::resolve_todo_id(db(), "KA-1"), kayak_1_);
    EXPECT_EQ(cli::resolve_todo_id(db(), "KA-2"), std::unexpected(std::string("task KA-2 not found")));
}

TEST_F(TaskReference, McpTakesTheDisplayIdFromItsArgumentsInTheSameWords) {
    using base::Json;
    EXPECT_EQ(mcp::resolve_todo_id(db(), Json{{"taskId", "ka-1"}}), kayak_1_);
    EXPECT_EQ(mcp::resolve_todo_id(db(), Json{{"displayId", "K-10"}}), kite_tasks_[9]);
    // A number under "taskId" is text to search, not an id.
    EXPECT_EQ(mcp::resolve_todo_id(db(), Json{{"taskId", std::to_string(kayak_1_)}}),
              std::unexpected("task " + std::to_string(kayak_1_) + " not found"));
    EXPECT_EQ(mcp::resolve_todo_id(db(), Json{{"taskId", "Z-1"}}), std::unexpected(std::string("task Z-1 not found")));
}

}  // namespace
