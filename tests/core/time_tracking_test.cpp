/*
 * Exercises the timer and time-log operations through the value they return, the row in time_logs
 * and the event recorded for the task. The fixture supplies two tasks and can plant log rows by
 * SQL, so tests can begin with several open logs or an unreadable start. A log is open while its
 * ended_at is NULL. Starting a timer closes the open logs before adding its own, while stopping
 * closes one; refused calls are expected to leave rows and events as they were.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/store/base_types.h"
#include "base/timestamp.h"
#include "todo_store_fixture.h"

namespace {

using todo_store::EventRow;
using todo_store::j;

class TimeTracking : public todo_store::Store {
protected:
    void SetUp() override {
        Store::SetUp();
        const auto p = add_project("P", "T");
        a_ = create(p, "a");
        b_ = create(p, "b");
    }

    // A log written straight into the table, as an earlier run or another process left it.
    std::int64_t seed_log(std::int64_t todo_id, const std::string& started_at,
                          std::optional<std::string> ended_at = std::nullopt, std::int64_t duration = 0) {
        // The lock is held over the insert and the rowid read, because last_insert_rowid belongs
        // to the connection and another insert in between would change it. It is released on
        // return, before a test calls the store again.
        auto locked = db().lock_conn();
        auto done = core::sql::execute(locked.conn(),
                                       "INSERT INTO time_logs (todo_id, started_at, ended_at, duration_seconds, "
                                       "source, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 'timer', ?2, ?2)",
                                       todo_id, started_at, ended_at, duration);
        // EXPECT and not ASSERT: a failing ASSERT does a plain return, which won't compile in a
        // function that returns a value.
        EXPECT_TRUE(done) << done.error().message();
        return locked.conn().last_insert_rowid();
    }

    std::int64_t open_logs() { return int_of("SELECT COUNT(*) FROM time_logs WHERE ended_at IS NULL"); }

    // Borrows a second when the millisecond part exceeds the current nanos. At 1000.5 s,
    // ago(125'700) first gives 875 s and -200'000'000 ns, then 874 s and 800'000'000 ns, which is
    // 874.8 s. millis must not be negative, since nanos above one second are not carried.
    static std::string ago(std::int64_t millis) {
        const auto now = base::now_instant();
        std::int64_t seconds = now.unix_seconds - millis / 1000;
        std::int64_t nanos = now.nanos - (millis % 1000) * 1'000'000;
        if (nanos < 0) {
            nanos += 1'000'000'000;
            seconds -= 1;
        }
        return base::format_timestamp(base::Instant{seconds, static_cast<std::int32_t>(nanos)});
    }

    std::int64_t a_ = 0;
    std::int64_t b_ = 0;
};

TEST_F(TimeTracking, StartingATimerClosesEveryOpenLogFirst) {
    // Begun 125.7 s back, so the whole-second duration is 125 as long as the timer starts within
    // 300 ms.
    const auto b_log = seed_log(b_, ago(125'700));
    const auto a_old = seed_log(a_, "not a time");

    auto started = db().start_timer(a_);
    ASSERT_TRUE(started) << started.error().message();
    EXPECT_EQ(started->todo_id, a_);
    EXPECT_EQ(started->ended_at, std::nullopt);
    EXPECT_EQ(started->duration_seconds, 0);
    EXPECT_EQ(started->source, "timer");
    EXPECT_TRUE(base::parse_rfc3339(started->started_at));

    // Both old logs end at the new start; the unparseable start counts as now.
    EXPECT_EQ(text_of("SELECT ended_at FROM time_logs WHERE id = ?1", b_log), started->started_at);
    EXPECT_EQ(int_of("SELECT duration_seconds FROM time_logs WHERE id = ?1", b_log), 125);
    EXPECT_EQ(text_of("SELECT ended_at FROM time_logs WHERE id = ?1", a_old), started->started_at);
    EXPECT_EQ(int_of("SELECT duration_seconds FROM time_logs WHERE id = ?1", a_old), 0);
    EXPECT_EQ(open_logs(), 1);

    const EventRow b_stopped{"timer_stopped", "system", "Kestrovan", base::Json{{"time_log_id", b_log}},
                             base::Json{{"duration_seconds", 125}, {"time_log_id", b_log}}, {}, {}, {}};
    EXPECT_EQ(events(b_).back(), b_stopped);
    const auto a_events = events(a_);
    ASSERT_GE(a_events.size(), 2U);
    // Closing the task's own old log is recorded before the new start, so that event sits second
    // to last. The size check above keeps the index from wrapping below zero.
    EXPECT_EQ(a_events[a_events.size() - 2],
              (EventRow{"timer_stopped", "system", "Kestrovan", base::Json{{"time_log_id", a_old}},
                        base::Json{{"duration_seconds", 0}, {"time_log_id", a_old}}, {}, {}, {}}));
    EXPECT_EQ(a_events.back(), (EventRow{"timer_started", "system", "Kestrovan", j("{}"),
                                         base::Json{{"time_log_id", started->id}}, {}, {}, {}}));

    // Starting again on the same task closes its own log and opens a second one.
    auto again = db().start_timer(a_);
    ASSERT_TRUE(again);
    EXPECT_NE(again->id, started->id);
    EXPECT_EQ(open_logs(), 1);
}

TEST_F(TimeTracking, StartingOnAMissingTaskKeepsTheRunningTimer) {
    auto running = db().start_timer(b_);
    ASSERT_TRUE(running);
    const auto events_before = int_of("SELECT COUNT(*) FROM events");
    auto refused = db().start_timer(9999);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "task 9999 not found");
    // The refusal must not leave the other timer stopped: closing the open logs and opening the
    // new one take effect together or not at all.
    EXPECT_EQ(text_of("SELECT ended_at FROM time_logs WHERE id = ?1", running->id), std::nullopt);
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM events"), events_before);
}

TEST_F(TimeTracking, StoppingClosesTheNewestOpenLog) {
    const auto events_before = int_of("SELECT COUNT(*) FROM events");
    // With no open log the call still succeeds and holds an empty optional, so the result is
    // checked first and its content second.
    auto none = db().stop_running_timer();
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);
    EXPECT_EQ(int_of("SELECT COUNT(*) FROM events"), events_before);

    const auto older = seed_log(a_, ago(5'000));
    // Month 13 makes this start unparseable, yet the log added last is still the one that gets
    // closed.
    const auto newer = seed_log(b_, "2025-13-40T00:00:00+00:00");
    auto stopped = db().stop_running_timer();
    ASSERT_TRUE(stopped) << stopped.error().message();
    ASSERT_TRUE(*stopped);
    EXPECT_EQ((*stopped)->id, newer);
    EXPECT_EQ((*stopped)->duration_seconds, 0);  // a malformed start stops at 0
    EXPECT_TRUE((*stopped)->ended_at);
    // Unlike start_timer, stopping closes a single log, so the older one stays open.
    EXPECT_EQ(text_of("SELECT ended_at FROM time_logs WHERE id = ?1", older), std::nullopt);
    EXPECT_EQ(events(b_).back().type, "timer_stopped");
}

TEST_F(TimeTracking, DurationsMustLieBetweenOneSecondAndThirtyDays) {
    // Already ended, because a running log would be refused for that reason and not for its
    // duration.
    const auto finished = seed_log(a_, "2025-03-04T09:00:00+00:00", "2025-03-04T09:01:00+00:00", 60);
    struct Case {
        std::int64_t seconds;
        std::optional<std::string> refusal;
    };
    // Both limits are inclusive: 1 is accepted, and so is 30 * 86'400 = 2'592'000, while one
    // second more is refused.
    const Case cases[] = {
        {0, "duration must be greater than zero"},
        {-5, "duration must be greater than zero"},
        {2'592'001, "duration must be 30 days or less"},
        {2'592'000, std::nullopt},
        {1, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto events_before = int_of("SELECT COUNT(*) FROM events");
        auto added = db().add_manual_time_log(a_, c.seconds);
        auto updated = db().update_time_log_duration(finished, c.seconds);
        if (c.refusal) {
            ASSERT_FALSE(added);
            ASSERT_FALSE(updated);
            EXPECT_EQ(added.error().message(), *c.refusal);
            EXPECT_EQ(updated.error().message(), *c.refusal);
            EXPECT_EQ(int_of("SELECT COUNT(*) FROM events"), events_before);
            continue;
        }
        ASSERT_TRUE(added) << added.error().message();
        ASSERT_TRUE(updated) << updated.error().message();
        EXPECT_EQ(added->duration_seconds, c.seconds);
        EXPECT_EQ(updated->duration_seconds, c.seconds);
    }
}

TEST_F(TimeTracking, ManualLogsEndNowAndStartTheirDurationEarlier) {
    auto log = db().add_manual_time_log(a_, 5'400);
    ASSERT_TRUE(log) << log.error().message();
    EXPECT_EQ(log->source, "manual");
    ASSERT_TRUE(log->ended_at);
    const auto start = base::parse_rfc3339(log->started_at);
    const auto end = base::parse_rfc3339(*log->ended_at);
    ASSERT_TRUE(start && end);
    // The start is the end less a whole number of seconds: 5'400 s apart with equal nanos, which
    // two separate clock readings would hardly give.
    EXPECT_EQ(end->instant.unix_seconds - start->instant.unix_seconds, 5'400);
    EXPECT_EQ(end->instant.nanos, start->instant.nanos);
    EXPECT_EQ(events(a_).back(), (EventRow{"time_log_added", "system", "Kestrovan", j("{}"),
                                           base::Json{{"duration_seconds", 5'400}, {"time_log_id", log->id}}, {},
                                           {}, {}}));
    auto missing = db().add_manual_time_log(9999, 60);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "task 9999 not found");
}

TEST_F(TimeTracking, EditingMovesTheEndAndKeepsTheStart) {
    struct Case {
        std::string started_at;
        std::optional<std::string> want_end;  // none: "now"
    };
    // 5'400 s is 1 h 30 min, counted from the stored start and not from the old end. The second
    // case crosses midnight and keeps its .250 fraction, the third writes Z as +00:00 in the end,
    // and the fourth keeps its +01:00 offset. A start that can't be parsed gives nothing to add
    // to, so the end becomes the current time.
    const Case cases[] = {
        {"2025-03-04T09:00:00+00:00", "2025-03-04T10:30:00+00:00"},
        {"2025-03-04T23:00:00.250+00:00", "2025-03-05T00:30:00.250+00:00"},
        {"2025-03-04T09:00:00Z", "2025-03-04T10:30:00+00:00"},
        {"2025-03-04T09:00:00+01:00", "2025-03-04T10:30:00+01:00"},
        {"yesterday", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto id = seed_log(a_, c.started_at, "2025-03-04T09:00:01+00:00", 1);
        auto edited = db().update_time_log_duration(id, 5'400);
        ASSERT_TRUE(edited) << edited.error().message();
        EXPECT_EQ(edited->started_at, c.started_at);
        ASSERT_TRUE(edited->ended_at);
        if (c.want_end) {
            EXPECT_EQ(*edited->ended_at, *c.want_end) << c.started_at;
        } else {
            const auto end = base::parse_rfc3339(*edited->ended_at);
            ASSERT_TRUE(end) << *edited->ended_at;
            // The clock moves on between the edit and this reading, so a difference of up to 5 s
            // is allowed.
            EXPECT_LE(std::abs(end->instant.unix_seconds - base::now_instant().unix_seconds), 5);
        }
        EXPECT_EQ(events(a_).back(), (EventRow{"time_log_updated", "system", "Kestrovan",
                                               base::Json{{"duration_seconds", 1}, {"time_log_id", id}},
                                               base::Json{{"duration_seconds", 5'400}, {"time_log_id", id}}, {}, {},
                                               {}}));
    }

    const auto running = seed_log(b_, "2025-03-04T09:00:00+00:00");
    auto refused = db().update_time_log_duration(running, 60);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "cannot edit a running time log");
    // A missing log surfaces the database's own no-row text, unlike a missing task, which is
    // reported by its id.
    auto missing = db().update_time_log_duration(9999, 60);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Query returned no rows");
}

TEST_F(TimeTracking, DeletingARunningLogStopsNothingElse) {
    auto running = db().start_timer(b_);
    ASSERT_TRUE(running);
    // Deletion returns the id of the task that owned the log, not the id of the log.
    auto owner = db().delete_time_log(running->id);
    ASSERT_TRUE(owner) << owner.error().message();
    EXPECT_EQ(*owner, b_);
    EXPECT_EQ(open_logs(), 0);
    // The deleted log goes into the before side with its stored duration of 0; the time it had
    // been running is not worked out on deletion.
    EXPECT_EQ(events(b_).back(), (EventRow{"time_log_deleted", "system", "Kestrovan",
                                           base::Json{{"duration_seconds", 0}, {"time_log_id", running->id}},
                                           j("{}"), {}, {}, {}}));
    // Deleting the row leaves no running state behind, so a stop finds nothing to close.
    auto none = db().stop_running_timer();
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);
    auto missing = db().delete_time_log(running->id);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Query returned no rows");
}

}  // namespace
