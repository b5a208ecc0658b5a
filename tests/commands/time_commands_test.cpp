/*
 * Runs the time tracking commands against a store opened in a temporary folder and compares three
 * results: the rows in time_logs, the snapshot a command answers, and the events a fake app handle
 * collected. Commands come in two forms. Those ending in _in_db take just the store and serve here
 * for setup and refusals, while those given an app handle also announce the change. The fixture is
 * rebuilt for each test, so row counts and newest-id lookups depend only on what that test did
 * before them.
 */
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_store.h"
#include "support/app_handle_fake.h"
#include "commands/time_commands.h"

namespace {

using namespace command_store;
using commands::FakeAppHandle;

class TimeCommands : public ::testing::Test {
protected:
    // Declaration order matters: members are initialised from top to bottom, so the folder exists
    // before the store opens in it and the project before its tasks. Destruction runs the other
    // way, which ends the store before its folder goes.
    test_support::TempDir dir;
    core::AppDb db = open_store(dir);
    std::int64_t project = seed_project(db, "alpha", "AL");
    std::int64_t task_a = create_todo(db, project, "A");
    std::int64_t task_b = create_todo(db, project, "B");

    // A log without ended_at is a running timer, so this gives 1 while the task is being timed and
    // 0 otherwise.
    std::int64_t open_logs(std::int64_t todo) {
        return int_of(db,
                      "SELECT count(*) FROM time_logs WHERE ended_at IS NULL AND todo_id = " + std::to_string(todo));
    }
    std::int64_t logs(std::int64_t todo) {
        return int_of(db, "SELECT count(*) FROM time_logs WHERE todo_id = " + std::to_string(todo));
    }
};

TEST_F(TimeCommands, TimerMovesBetweenTasksAndEachChangeNamesItsTask) {
    FakeAppHandle app;
    ASSERT_TRUE(commands::start_timer(app, db, {task_a}).has_value());
    auto switched = commands::start_timer(app, db, {task_b});
    ASSERT_TRUE(switched.has_value()) << switched.error();
    EXPECT_EQ(open_logs(task_a), 0);
    EXPECT_EQ(open_logs(task_b), 1);
    EXPECT_EQ(events_of(db, task_a).back().event_type, "timer_stopped");
    ASSERT_TRUE(switched->running_timer().has_value());
    EXPECT_EQ(switched->running_timer()->todo_id, task_b);
    EXPECT_EQ(switched->selected_todo_id, task_b);

    // Starting the task that is already running is not ignored. Its open row is closed and a
    // second one opened, which gives two logs for the task with one of them still open.
    ASSERT_TRUE(commands::start_timer(app, db, {task_b}).has_value());
    EXPECT_EQ(logs(task_b), 2);
    EXPECT_EQ(open_logs(task_b), 1);

    auto stopped = commands::stop_timer(app, db);
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_FALSE(stopped->running_timer().has_value());
    EXPECT_EQ(stopped->selected_todo_id, task_b);

    // Four calls give four events. Moving the timer from task_a to task_b emits only for task_b,
    // although task_a also got a timer_stopped entry in its history; a listener learns of the stop
    // from the snapshot, not from an event of its own.
    const std::vector<FakeAppHandle::Emitted> want = {
        {"todos:changed", todos_changed(task_a, "timer_changed")},
        {"todos:changed", todos_changed(task_b, "timer_changed")},
        {"todos:changed", todos_changed(task_b, "timer_changed")},
        {"todos:changed", todos_changed(task_b, "timer_changed")},
    };
    EXPECT_EQ(app.emitted(), want);

    // Nothing runs: the fresh snapshot, nothing selected by the command, no event.
    FakeAppHandle idle;
    // The pair holds the snapshot and the task whose timer was stopped. An empty second part means
    // success with nothing changed, not a failure.
    auto again = commands::stop_timer_with_changed_todo(db);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->second, std::nullopt);
    ASSERT_TRUE(commands::stop_timer(idle, db).has_value());
    EXPECT_TRUE(idle.emitted().empty());
}

TEST_F(TimeCommands, ManualLogsAndCorrectionsKeepTheirLimits) {
    struct Case {
        std::int64_t seconds;
        std::string want_error;  // empty: accepted
    };
    // The limits are inclusive: 30 days are 30 * 86400 = 2592000 seconds, which is accepted, and
    // one second more is refused. The refused values come first, so task_a has no log until the
    // fourth case.
    const Case cases[] = {
        {0, "duration must be greater than zero"},
        {-5, "duration must be greater than zero"},
        {2592001, "duration must be 30 days or less"},
        {2592000, ""},
        {1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        FakeAppHandle app;
        auto added = commands::add_manual_time_log(app, db, {task_a, c.seconds});
        if (c.want_error.empty()) {
            ASSERT_TRUE(added.has_value()) << added.error();
            EXPECT_EQ(added->selected_todo_id, task_a);
            EXPECT_EQ(
                app.emitted(),
                (std::vector<FakeAppHandle::Emitted>{{"todos:changed", todos_changed(task_a, "time_log_added")}}));
        } else {
            ASSERT_FALSE(added.has_value());
            EXPECT_EQ(added.error(), c.want_error);
            EXPECT_TRUE(app.emitted().empty());
        }
        // During the three refused cases max(id) has no row to find, yet the duration text is
        // still expected. The duration is therefore judged before the log is looked up.
        auto corrected = commands::update_time_log_duration_in_db(db, {int_of(db, "SELECT max(id) FROM time_logs WHERE todo_id = " + std::to_string(task_a)), c.seconds});
        EXPECT_EQ(corrected.has_value(), c.want_error.empty());
        if (!corrected) {
            EXPECT_EQ(corrected.error(), c.want_error);
        }
    }

    ASSERT_TRUE(commands::start_timer_in_db(db, {task_b}).has_value());
    // There is no task filter, so this relies on the manual logs above having an end time; the
    // timer just started is then the only open row.
    const std::int64_t running = int_of(db, "SELECT id FROM time_logs WHERE ended_at IS NULL");
    auto refused = commands::update_time_log_duration_in_db(db, {running, 60});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "cannot edit a running time log");
    EXPECT_FALSE(commands::add_manual_time_log_in_db(db, {4242, 60}).has_value());
    EXPECT_FALSE(commands::delete_time_log_in_db(db, {4242}).has_value());
}

TEST_F(TimeCommands, LogCommandsNameTheLogsTask) {
    ASSERT_TRUE(commands::add_manual_time_log_in_db(db, {task_a, 60}).has_value());
    const std::int64_t log = int_of(db, "SELECT max(id) FROM time_logs");
    struct Case {
        std::string change_type;
        std::function<commands::CommandResult<core::SnapshotAnswer>(commands::AppHandle&)> run;
    };
    // Both cases work on the same log, so the update has to come before the deletion. The commands
    // receive only a log id, and the task named in the answer and in the event has to be found
    // from that log, even when it is the one being deleted.
    const std::vector<Case> cases = {
        {"time_log_updated",
         [&](auto& app) {
             return commands::update_time_log_duration(app, db, {log, 120});
         }},
        {"time_log_deleted", [&](auto& app) { return commands::delete_time_log(app, db, {log}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change_type);
        FakeAppHandle app;
        auto answer = c.run(app);
        ASSERT_TRUE(answer.has_value()) << answer.error();
        EXPECT_EQ(answer->selected_todo_id, task_a);
        EXPECT_EQ(app.emitted(),
                  (std::vector<FakeAppHandle::Emitted>{{"todos:changed", todos_changed(task_a, c.change_type)}}));
    }
    EXPECT_EQ(logs(task_a), 0);
    EXPECT_EQ(events_of(db, task_a).back().event_type, "time_log_deleted");

    // A failed emission turns the answer into an error but does not undo the insert: the task goes
    // from 0 logs to 1.
    FakeAppHandle broken;
    broken.fail_emit_with = "closed";
    auto answer = commands::add_manual_time_log(broken, db, {task_a, 30});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "closed");
    EXPECT_EQ(logs(task_a), 1);
}

}  // namespace
