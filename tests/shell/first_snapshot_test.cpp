/*
 * Tests a snapshot read that start launches on another thread and that take or take_if_done hands
 * over at most once. The answer is withheld when the read failed, when the database file is
 * missing, or when the store was written after the read. The fixture keeps a real store open on
 * the same file, so tests can write to it between the read and the take. Tests that depend on that
 * order go through start_and_wait.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <string>

#include "core/db.h"
#include "core/projects/project_links.h"
#include "shell/first_snapshot.h"
#include "support/temp_dir.h"

namespace {

using shell::Answer;

// A store with one project, and a read that answers its project names.
class FirstSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto db = core::AppDb::open_path(path_);
        ASSERT_TRUE(db) << db.error().message();
        store_.emplace(std::move(*db));
        add_project("one");
    }

    void add_project(const std::string& name) {
        // The prefix is the first two letters of the name, so "one" gives "on" and "two" gives
        // "tw", keeping the projects of one test apart.
        auto project = store_->create_project(core::NewProject{name, "/tmp", name.substr(0, 2), "acts", std::nullopt, false});
        ASSERT_TRUE(project) << project.error().message();
    }

    // Starts the read and waits until it has finished, so that what the test does next comes
    // after it.
    void start_and_wait(shell::FirstSnapshot& first, Answer (*read)(core::AppDb&) = &project_names) {
        // The promise lives on this stack frame and is captured by reference, so the function has
        // to wait before it returns. The wait has no time limit: the path must be one whose read
        // really gets called, which is why the missing-file test calls start directly.
        std::promise<void> read_done;
        auto done = read_done.get_future();
        first.start(path_, [&read_done, read](core::AppDb& reader) {
            auto answer = read(reader);
            read_done.set_value();
            return answer;
        });
        done.wait();
    }

    static Answer project_names(core::AppDb& reader) {
        auto snapshot = reader.app_snapshot(std::nullopt, std::nullopt);
        if (!snapshot) return std::unexpected(snapshot.error().message());
        std::string names;
        for (const auto& project : snapshot->projects) names += project.name + ";";
        return names;
    }

    test_support::TempDir dir_;
    std::filesystem::path path_ = dir_ / "kestrovan.sqlite3";
    std::optional<core::AppDb> store_;
};

TEST_F(FirstSnapshotTest, AnswersOnceWhenNothingWasWrittenSince) {
    shell::FirstSnapshot first;
    start_and_wait(first);
    const auto taken = first.take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->answer, Answer("one;"));
    EXPECT_FALSE(taken->packed.has_value());
    // The first take used the answer up, although the store is still unchanged.
    EXPECT_FALSE(first.take().has_value());
}

// The packer runs on the read's own thread, once, on a successful answer only; what it gives
// comes with the answer.
TEST_F(FirstSnapshotTest, AGivenPackerPacksTheAnswerBesideIt) {
    // Counted across both snapshots below: the successful read adds one and the failed read adds
    // none, so the total stays at 1.
    int packed_calls = 0;
    const auto pack = [&packed_calls](const std::string& text) -> std::optional<std::string> {
        ++packed_calls;
        return "packed " + text;
    };
    shell::FirstSnapshot first;
    first.start(path_, &project_names, pack);
    // No separate wait is needed, because take itself waits for a read that is still running.
    const auto taken = first.take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->answer, Answer("one;"));
    EXPECT_EQ(taken->packed, std::optional<std::string>("packed one;"));

    shell::FirstSnapshot failed;
    failed.start(path_, [](core::AppDb&) -> Answer { return std::unexpected("disk I/O error"); }, pack);
    EXPECT_FALSE(failed.take().has_value());
    EXPECT_EQ(packed_calls, 1);
}

TEST_F(FirstSnapshotTest, AWriteAfterTheReadMakesItStale) {
    // Through the application's own store, and through another program's connection.
    for (const bool other_program : {false, true}) {
        shell::FirstSnapshot first;
        start_and_wait(first);
        if (other_program) {
            // A second connection to the same file, so the write does not pass through store_ and
            // staleness has to be noticed from the database itself.
            auto other = core::AppDb::connect_path(path_);
            ASSERT_TRUE(other) << other.error().message();
            ASSERT_TRUE(other->create_project(core::NewProject{"cli", "/tmp", "cl", "acts", std::nullopt, false}));
        } else {
            add_project("two");
        }
        EXPECT_FALSE(first.take().has_value()) << other_program;
    }
}

TEST_F(FirstSnapshotTest, AFailedReadOrAMissingFileIsNotServed) {
    shell::FirstSnapshot failed;
    start_and_wait(failed, [](core::AppDb&) -> Answer { return std::unexpected("disk I/O error"); });
    EXPECT_FALSE(failed.take().has_value());

    shell::FirstSnapshot missing;
    // Stays false if the callback is never entered. That separates a read that was skipped from
    // one that ran and failed, and the last check makes sure the attempt did not create the file.
    bool read = false;
    missing.start(dir_ / "absent.sqlite3", [&read](core::AppDb&) -> Answer {
        read = true;
        return "never";
    });
    EXPECT_FALSE(missing.take().has_value());
    EXPECT_FALSE(read);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "absent.sqlite3"));
}

TEST_F(FirstSnapshotTest, NothingStartedAnswersNothing) {
    shell::FirstSnapshot first;
    EXPECT_FALSE(first.take().has_value());
}

}  // namespace

TEST_F(FirstSnapshotTest, ARunningReadIsLeftForTakeAndAFinishedOneIsTakenAtOnce) {
    shell::FirstSnapshot running;
    std::promise<void> gate;
    // A shared future can be copied, so the lambda that captures it by value can be copied too.
    auto opened = gate.get_future().share();
    running.start(path_, [opened](core::AppDb& reader) {
        opened.wait();
        return project_names(reader);
    });
    // The gate is still closed, so the read cannot have finished. The empty result must leave the
    // read in place for the take below, and the gate has to open before that take or it would wait
    // forever.
    EXPECT_FALSE(running.take_if_done().has_value());
    gate.set_value();
    const auto taken = running.take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->answer, Answer("one;"));

    shell::FirstSnapshot finished;
    finished.start(path_, &project_names);
    std::optional<shell::FirstSnapshot::Taken> answer;
    // Polls every 2 ms for up to 10 seconds, so a read that never finishes fails the test instead
    // of hanging it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!answer && std::chrono::steady_clock::now() < give_up) {
        answer = finished.take_if_done();
        if (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->answer, Answer("one;"));
    // take_if_done consumes the answer just as take does.
    EXPECT_FALSE(finished.take().has_value());
}
