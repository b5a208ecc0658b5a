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
        store_.emplace(std::move(*db));
        app_ = std::make_shared<commands::FakeAppHandle>(dir_.path(), &*store_);
    }

    // Waits up to `limit` for at least `count` events.
    std::vector<commands::FakeAppHandle::Emitted> wait_for(std::size_t count, std::chrono::milliseconds limit = 3s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (app_->emitted().size() < count && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
        return app_->emitted();
    }

    void append(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::app) << "x";
    }

    test_support::TempDir dir_;
    std::optional<core::AppDb> store_;
    std::shared_ptr<commands::FakeAppHandle> app_;
};

TEST_F(WatcherFixture, ABurstOfDatabaseWritesIsToldAtOnceAndOnceMoreWhenQuiet) {
    auto watcher = shell::spawn_database_watcher(app_, 150ms);
    ASSERT_TRUE(watcher) << watcher.error().message();
    ASSERT_TRUE(*watcher);
    // Writes keep coming faster than the quiet period: the first notice must not wait for them.
    const auto until = std::chrono::steady_clock::now() + 3s;
    int writes = 0;
    while (app_->emitted().empty() && std::chrono::steady_clock::now() < until) {
        append(dir_ / "kestrovan.sqlite3-wal");
        ++writes;
        std::this_thread::sleep_for(30ms);
    }
    ASSERT_EQ(app_->emitted().size(), 1u) << "no notice while the burst went on";
    for (int i = 0; i < 5; ++i) {
        append(dir_ / "kestrovan.sqlite3-wal");
        std::this_thread::sleep_for(30ms);
    }
    const auto events = wait_for(2);
    ASSERT_EQ(events.size(), 2u) << "after " << writes << " writes";
    for (const auto& event : events) {
        EXPECT_EQ(event.event, "todos:changed");
        EXPECT_EQ(event.payload, R"({"changeType":"database_file_changed"})");
    }
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(app_->emitted().size(), 2u);
}

TEST(Watchers, ADatabaseBurstIsToldAtItsFirstChangeAndWhenQuiet) {
    // 'd' a database file changed, 'o' another file, 'q' the burst went quiet; the notices as
    // '!' after the step that sends one.
    struct Case {
        std::string steps;
        std::string told;
    };
    const std::vector<Case> cases = {
        {"dq", "d!q!"},
        {"ddddq", "d!dddq!"},
        {"oq", "oq"},
        {"odoq", "od!oq!"},
        {"dqdq", "d!q!d!q!"},
        {"dqoq", "d!q!oq"},
        {"qq", "qq"},
    };
    for (const auto& c : cases) {
        shell::DatabaseBurst burst;
        std::string told;
        for (const char step : c.steps) {
            told += step;
            const bool now = step == 'q' ? burst.quiet() : burst.changed(step == 'd');
            if (now) told += '!';
        }
        EXPECT_EQ(told, c.told) << c.steps;
    }
}

TEST_F(WatcherFixture, OtherFilesOfTheDataFolderAreNotTheDatabase) {
    auto watcher = shell::spawn_database_watcher(app_, 100ms);
    ASSERT_TRUE(watcher && *watcher);
    append(dir_ / "notes.txt");
    append(dir_ / "logs" / "kestrovan.sqlite3");  // a subfolder is not watched
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(app_->emitted().empty());
    append(dir_ / "kestrovan.sqlite3.bak");
    EXPECT_EQ(wait_for(2).size(), 2u);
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
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "artifacts"));
    const auto folder = dir_ / "artifacts" / ("project-" + std::to_string(created->id));
    // The project folder is new: the recursive watch must follow it.
    append(folder / (todo->display_id + ".md"));
    append(folder / (todo->display_id + ".md"));
    append(folder / "notes" / (todo->display_id + ".md"));
    append(folder / "NOPE-9.md");
    const auto events = wait_for(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, R"({"todoId":)" + std::to_string(todo->id) + R"(,"changeType":"artifact_file_changed"})");
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(app_->emitted().size(), 1u);
}

TEST_F(WatcherFixture, NoStoreNoWatcher) {
    auto app = std::make_shared<commands::FakeAppHandle>(dir_.path(), nullptr);
    auto database = shell::spawn_database_watcher(app);
    auto artifacts = shell::spawn_artifact_watcher(app);
    ASSERT_TRUE(database && artifacts);
    EXPECT_FALSE(*database);
    EXPECT_FALSE(*artifacts);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "artifacts"));
}

}  // namespace
