/*
 * Tests the database and artifact watchers against real files in a temporary directory, and their
 * path and burst rules without any files. The fixture opens a store there and hands it to a fake
 * app handle; a spawned watcher reports through that handle, which records the events. Tests poll
 * the record with wait_for, then sleep past the quiet period to show that nothing more follows.
 * The burst table drives shell::DatabaseBurst step by step, with no clock involved.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/db.h"
#include "core/projects/project_links.h"
#include "shell/watchers.h"
#include "support/app_handle_fake.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

TEST(Watchers, ArtifactPathsNameAProjectAndADisplayId) {
    using Parsed = std::optional<std::pair<std::int64_t, std::string>>;
    struct Case {
        std::string path;
        Parsed parsed;
    };
    // The file must lie directly in a folder named "project-" plus a whole number and end in
    // lower-case ".md"; the id is trimmed and must not end up empty. "project--4" is the prefix
    // followed by -4. The twenty-digit number does not fit in 64 bits and is refused rather than
    // wrapped.
    const std::vector<Case> cases = {
        {"/d/artifacts/project-3/ABC-1.md", Parsed({3, "ABC-1"})},
        {"/d/artifacts/project-3/ ABC-1 .md", Parsed({3, "ABC-1"})},
        {"/d/artifacts/project--4/X.md", Parsed({-4, "X"})},
        {"/d/artifacts/project-3/notes/ABC-1.md", std::nullopt},
        {"/d/artifacts/project-x/ABC-1.md", std::nullopt},
        {"/d/artifacts/project-/ABC-1.md", std::nullopt},
        {"/d/artifacts/project-3/ABC-1.MD", std::nullopt},
        {"/d/artifacts/project-3/.md", std::nullopt},
        {"/d/artifacts/project-3/  .md", std::nullopt},
        {"/d/artifacts/project-3x/ABC-1.md", std::nullopt},
        {"/d/artifacts/project-99999999999999999999/A.md", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::parse_artifact_path(c.path), c.parsed) << c.path;
}

TEST(Watchers, DatabasePathsStartWithTheDatabaseName) {
    // Only the start of the file name counts, so the ".bak" copy passes as well. The path test
    // alone therefore cannot tell a commit from other writes; the commit version has to decide
    // that.
    for (const char* name : {"kestrovan.sqlite3", "kestrovan.sqlite3-wal", "kestrovan.sqlite3-shm", "kestrovan.sqlite3.bak"}) {
        EXPECT_TRUE(shell::is_database_path(std::filesystem::path("/d") / name)) << name;
    }
    for (const char* name : {"kestrovan.sqlite", "other.sqlite3", "x-kestrovan.sqlite3"}) {
        EXPECT_FALSE(shell::is_database_path(std::filesystem::path("/d") / name)) << name;
    }
}

class WatcherFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto db = core::AppDb::open_path(dir_ / "kestrovan.sqlite3");
        ASSERT_TRUE(db) << db.error().message();
        // The store must be in place before the handle is made, because the handle keeps a plain
        // pointer to the object inside store_. Emplacing it again later would pull that object
        // from under the handle.
        store_.emplace(std::move(*db));
        app_ = std::make_shared<commands::FakeAppHandle>(dir_.path(), &*store_);
    }

    // Waits up to `limit` for at least `count` events.
    std::vector<commands::FakeAppHandle::Emitted> wait_for(std::size_t count, std::chrono::milliseconds limit = 3s) {
        // On time-out the events seen so far are returned, possibly fewer than `count`, and a late
        // check can return more. Callers therefore assert the size themselves.
        const auto until = std::chrono::steady_clock::now() + limit;
        while (app_->emitted().size() < count && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
        return app_->emitted();
    }

    // Missing parent folders are created first, so a write into a new folder also exercises a
    // watcher's handling of fresh directories. Appending makes a second call on the same path a
    // real change.
    void append(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::app) << "x";
    }

    // Members are destroyed in reverse order: the fixture's share of the handle goes before the
    // store it points to, and the store before its directory.
    test_support::TempDir dir_;
    std::optional<core::AppDb> store_;
    std::shared_ptr<commands::FakeAppHandle> app_;
};

// Commits through a connection of its own, as the command line writes.
class OtherWriter {
public:
    // A constructor has no result to return, so a failed connection leaves db_ empty and shows up
    // as false from the first commit().
    explicit OtherWriter(const std::filesystem::path& path) {
        auto db = core::AppDb::connect_path(path);
        if (db) db_.emplace(std::move(*db));
    }
    bool commit() {
        if (!db_) return false;
        // Braced initializers run left to right, so ++count_ takes effect before the second use:
        // the first call gives "P1" twice, the next "P2". No two commits of one writer reuse a
        // name.
        const core::NewProject project{"P" + std::to_string(++count_), "/tmp", "P" + std::to_string(count_), "actions",
                                       std::nullopt, false};
        return db_->create_project(project).has_value();
    }

private:
    std::optional<core::AppDb> db_;
    int count_ = 0;
};

TEST_F(WatcherFixture, ABurstOfCommitsIsToldAtItsFirstCommitAndOnceMoreWhenQuiet) {
    auto watcher = shell::spawn_database_watcher(app_, 150ms);
    ASSERT_TRUE(watcher) << watcher.error().message();
    // The outer result says whether spawning worked; the inner value is empty when the handle has
    // no store.
    ASSERT_TRUE(*watcher);
    OtherWriter writer(dir_ / "kestrovan.sqlite3");
    // Commits keep coming faster than the quiet period: the first notice must not wait for them.
    const auto until = std::chrono::steady_clock::now() + 3s;
    int commits = 0;
    // Commits come about 30 ms apart against a quiet period of 150 ms, so the burst never goes
    // quiet in this loop. It ends at the first notice or after three seconds.
    while (app_->emitted().empty() && std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(writer.commit());
        ++commits;
        std::this_thread::sleep_for(30ms);
    }
    ASSERT_EQ(app_->emitted().size(), 1u) << "no notice while the burst went on";
    // These five commits fall within the same burst and must be merged: they add a single notice,
    // sent when the burst goes quiet, for two in total.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(writer.commit());
        std::this_thread::sleep_for(30ms);
    }
    const auto events = wait_for(2);
    ASSERT_EQ(events.size(), 2u) << "after " << commits << " commits";
    for (const auto& event : events) {
        EXPECT_EQ(event.event, "todos:changed");
        EXPECT_EQ(event.payload, R"({"changeType":"database_file_changed"})");
    }
    // More than two quiet periods pass here, long enough for a surplus third notice to show up.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(app_->emitted().size(), 2u);
}

TEST_F(WatcherFixture, TheStoresOwnCommitIsToldOnce) {
    auto watcher = shell::spawn_database_watcher(app_, 100ms);
    ASSERT_TRUE(watcher && *watcher);
    const core::NewProject project{"Own", "/tmp", "OW", "actions", std::nullopt, false};
    ASSERT_TRUE(store_->create_project(project));
    ASSERT_EQ(wait_for(1).size(), 1u);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(app_->emitted().size(), 1u) << "the quiet end has nothing newer to tell";
}

TEST(Watchers, ADatabaseBurstIsToldAtItsFirstVisibleCommitAndWhenQuiet) {
    // 'd' a database file changed with no new commit visible, 'c' one changed and a commit is
    // visible, 'o' another file, 'p' the version read again with nothing new, 'P' with a new
    // commit, 'q' the burst went quiet; '!' after the step that sends a notice. Without a
    // readable version, the first change and the quiet end are told.
    struct Case {
        bool readable;
        std::string steps;
        std::string told;
    };
    // In "cPq", c brings the version to 2 and is told, P brings it to 3 but is held back, and q
    // tells it because 3 is newer than the 2 last told. In "dppPq", the first visible commit comes
    // with P, so P is told and q has nothing left. Without a version, "oq" stays silent since no
    // database file changed.
    const std::vector<Case> cases = {
        {true, "dq", "dq"},
        {true, "cq", "c!q"},
        {true, "dppPq", "dppP!q"},
        {true, "cccq", "c!ccq!"},
        {true, "cPq", "c!Pq!"},
        {true, "oq", "oq"},
        {true, "ocoq", "oc!oq"},
        {true, "cqcq", "c!qc!q"},
        {true, "cqdq", "c!qdq"},
        {true, "qq", "qq"},
        {false, "dq", "d!q!"},
        {false, "ddddq", "d!dddq!"},
        {false, "dpq", "d!pq!"},
        {false, "oq", "oq"},
        {false, "odoq", "od!oq!"},
        {false, "dqdq", "d!q!d!q!"},
        {false, "dqoq", "d!q!oq"},
        {false, "qq", "qq"},
    };
    for (const auto& c : cases) {
        // The burst is constructed with this starting version, so a change that still reads 1
        // counts as nothing new.
        std::int64_t commits = 1;
        const auto version = [&]() -> std::optional<std::int64_t> {
            return c.readable ? std::optional(commits) : std::nullopt;
        };
        shell::DatabaseBurst burst(version());
        std::string told;
        for (const char step : c.steps) {
            told += step;
            // The count must rise before the step below reads the version, otherwise the commit
            // would be seen one step late.
            if (step == 'c' || step == 'P') ++commits;
            bool now = false;
            if (step == 'q')
                now = burst.quiet(version());
            else if (step == 'p' || step == 'P')
                now = burst.poll(version());
            else
                now = burst.changed(step != 'o', version());
            if (now) told += '!';
        }
        EXPECT_EQ(told, c.told) << c.readable << " " << c.steps;
    }
}

TEST_F(WatcherFixture, FilesThatCommitNothingAreNotTold) {
    auto watcher = shell::spawn_database_watcher(app_, 100ms);
    ASSERT_TRUE(watcher && *watcher);
    append(dir_ / "notes.txt");
    append(dir_ / "logs" / "kestrovan.sqlite3");  // a subfolder is not watched
    append(dir_ / "kestrovan.sqlite3.bak");       // a database name, but no commit
    // Five quiet periods pass, so both a notice at the first change and one at the quiet end would
    // have arrived.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(app_->emitted().empty());
    // Silence proves something only if the watcher is alive, so a real commit must still be told.
    OtherWriter writer(dir_ / "kestrovan.sqlite3");
    ASSERT_TRUE(writer.commit());
    EXPECT_EQ(wait_for(1).size(), 1u);
}

TEST_F(WatcherFixture, ArtifactChangesNameTheirTask) {
    core::NewProject project{"Shell", "/tmp", "SH", "actions", std::nullopt, false};
    auto created = store_->create_project(project);
    ASSERT_TRUE(created) << created.error().message();
    auto todo = store_->create_todo_with_position(created->id, "Window", "", std::nullopt, std::nullopt);
    ASSERT_TRUE(todo) << todo.error().message();

    auto watcher = shell::spawn_artifact_watcher(app_, 100ms);
    ASSERT_TRUE(watcher) << watcher.error().message();
    ASSERT_TRUE(*watcher);
    // Spawning the watcher creates the artifacts folder when it is missing; nothing in this test
    // made it before.
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "artifacts"));
    const auto folder = dir_ / "artifacts" / ("project-" + std::to_string(created->id));
    // The project folder is new: the recursive watch must follow it.
    append(folder / (todo->display_id + ".md"));
    // The second write to the same file falls within the quiet period and must merge with the
    // first. The next file is too deep for the path rule, and NOPE-9 parses but matches no task in
    // the store, so neither adds an event.
    append(folder / (todo->display_id + ".md"));
    append(folder / "notes" / (todo->display_id + ".md"));
    append(folder / "NOPE-9.md");
    const auto events = wait_for(1);
    ASSERT_EQ(events.size(), 1u);
    // The payload carries the task's numeric id, whereas the file name holds only its display id;
    // the watcher has to look the task up in the store.
    EXPECT_EQ(events[0].payload, R"({"todoId":)" + std::to_string(todo->id) + R"(,"changeType":"artifact_file_changed"})");
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(app_->emitted().size(), 1u);
}

TEST_F(WatcherFixture, NoStoreNoWatcher) {
    // The database file exists in this directory, so only the handle's null store decides the
    // outcome.
    auto app = std::make_shared<commands::FakeAppHandle>(dir_.path(), nullptr);
    auto database = shell::spawn_database_watcher(app);
    auto artifacts = shell::spawn_artifact_watcher(app);
    // A missing store is no error: both calls succeed with an empty watcher, and the artifacts
    // folder is not created either.
    ASSERT_TRUE(database && artifacts);
    EXPECT_FALSE(*database);
    EXPECT_FALSE(*artifacts);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "artifacts"));
}

}  // namespace
