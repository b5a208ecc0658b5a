/*
 * Drives PtyState and the pty commands with running shells and checks what they return, what the
 * recording host receives and what the session holds. A typical test spawns a script, waits until
 * a marker such as "ready" shows up in the data events, acts on the terminal and then waits for
 * its exit event. Output and exits arrive from other threads, so a test has to wait for the
 * matching event before it checks their effect. Scripts block on read or sleep where the terminal
 * must still be alive for the next step.
 */
#include "pty/pty_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/base64.h"
#include "core/db.h"
#include "pty/pty_commands.h"
#include "support/pty_host_fake.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Events = std::vector<test_support::RecordingPtyHost::Event>;

// Real shells in real pseudo-terminals; every wait is generous and none asserts a duration.
class PtyStateTest : public ::testing::Test {
protected:
    pty::PtySpawnSpec shell(std::string script) {
        pty::PtySpawnSpec launch;
        launch.program = "sh";
        launch.args = {"-c", std::move(script)};
        launch.cwd = dir_.path().string();
        return launch;
    }

    // A failed spawn is reported as a non-fatal failure and gives -1, because ASSERT_TRUE cannot
    // be used in a function that returns a value.
    std::int64_t spawn(pty::PtySpawnSpec launch) {
        auto id = state_.spawn_process(host_, std::move(launch));
        EXPECT_TRUE(id) << id.error();
        return id.value_or(-1);
    }

    // Everything the terminal's data events carried so far.
    std::string output_of(std::int64_t id, const Events& events) const {
        std::string all;
        for (const auto& event : events) {
            if (event.name != "pty:data:" + std::to_string(id)) continue;
            // Each payload is decoded by itself and the bytes are joined afterwards. Data that
            // does not decode leaves a visible marker in the text instead of a silent gap.
            all += base::base64::decode(event.payload["data"].get<std::string>()).value_or("<bad base64>");
        }
        return all;
    }

    bool wait_for_output(std::int64_t id, std::string_view needle) {
        // The whole output is joined again on each check, so a needle split between two reads is
        // found, and one that arrived before this call counts too.
        return host_->wait_for([&](const Events& events) { return output_of(id, events).find(needle) != std::string::npos; });
    }

    // Gives nullopt when the wait ends without an exit event for this terminal, so comparing the
    // result with a number also catches a missing exit.
    std::optional<int> wait_for_exit(std::int64_t id) {
        std::optional<int> code;
        host_->wait_for([&](const Events& events) {
            for (const auto& event : events) {
                if (event.name == "pty:exit:" + std::to_string(id)) code = event.payload["exitCode"].get<int>();
            }
            return code.has_value();
        });
        return code;
    }

    // Members are destroyed in reverse order: the registry first, then this fixture's hold on the
    // host, and the temporary directory last.
    test_support::TempDir dir_;
    std::shared_ptr<test_support::RecordingPtyHost> host_ = std::make_shared<test_support::RecordingPtyHost>();
    pty::PtyState state_;
};

TEST_F(PtyStateTest, IdsStartAtOneAndAFailedSpawnUsesItsId) {
    pty::PtySpawnSpec missing;
    missing.program = "no-such-program-kt";
    auto failed = state_.spawn_process(host_, missing);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("no-such-program-kt"), std::string::npos);
    // The failed spawn used up id 1, so the first good one gets 2. Only the two good ones are
    // registered, and they count whether or not their shells have ended yet.
    EXPECT_EQ(spawn(shell("exit 0")), 2);
    EXPECT_EQ(spawn(shell("exit 0")), 3);
    EXPECT_EQ(state_.session_count(), 2u);
}

TEST_F(PtyStateTest, EchoRoundTripScrollbackAndExitCode) {
    // The shell blocks in read until the test writes a line, so the check that it has not exited
    // cannot race with its end.
    const auto id = spawn(shell("read line; echo \"got:$line\"; exit 3"));
    auto before = state_.scrollback(id);
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->exited);
    EXPECT_EQ(before->exit_code, std::nullopt);

    ASSERT_TRUE(state_.write_text(id, "hello\n"));
    ASSERT_TRUE(wait_for_output(id, "got:hello"));
    EXPECT_EQ(wait_for_exit(id), 3);

    auto after = state_.scrollback(id);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->exited);
    EXPECT_EQ(after->exit_code, 3);
    EXPECT_NE(base::base64::decode(after->data).value_or("").find("got:hello"), std::string::npos);
    // A find result of 0 means the text starts this way, which fixes ptyId and then data as the
    // first two members.
    EXPECT_EQ(base::dump_compact(after->to_json()).find("{\"ptyId\":" + std::to_string(id) + ",\"data\":"), 0u);
    // The ended terminal stays readable until it is closed.
    EXPECT_TRUE(state_.session(id));
}

TEST_F(PtyStateTest, ScrollbackOfASilentTerminal) {
    // The program prints nothing and keeps running, so the scrollback must be an empty string, not
    // null, while exitCode is null.
    const auto id = spawn(shell("exec sleep 600"));
    auto kept = pty::pty_scrollback(state_, id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(base::dump_compact(kept->to_json()),
              "{\"ptyId\":" + std::to_string(id) + ",\"data\":\"\",\"exited\":false,\"exitCode\":null}");
    ASSERT_TRUE(state_.close(id));
    EXPECT_TRUE(wait_for_exit(id));
}

TEST_F(PtyStateTest, EnvironmentAndTermReachTheProgram) {
    // TERM and COLORTERM are not in the launch list, so their values show the defaults being
    // filled in. The blank in "x y" shows that the value arrives in one piece.
    auto launch = shell("echo \"term=$TERM color=$COLORTERM v=$KT_VALUE\"");
    launch.env = {{"KT_VALUE", "x y"}};
    const auto id = spawn(launch);
    EXPECT_TRUE(wait_for_output(id, "term=xterm-256color color=truecolor v=x y"));
}

TEST_F(PtyStateTest, DeathBySignalIsReportedAsShellsDo) {
    const auto id = spawn(shell("kill -KILL $$"));
    // A program ended by a signal gets 128 plus the signal number, here 128 + 9 = 137 for SIGKILL.
    EXPECT_EQ(wait_for_exit(id), 137);
}

TEST_F(PtyStateTest, CloseHangsUpAndUnregistersAtOnce) {
    const auto id = spawn(shell("echo ready; exec sleep 600"));
    ASSERT_TRUE(wait_for_output(id, "ready"));
    ASSERT_TRUE(pty::pty_close(state_, id));
    // The id is unknown as soon as close returns, although the exit event may still be on its way.
    // That event carries the hang-up as 128 + 1 = 129.
    EXPECT_EQ(state_.write_text(id, "x").error(), "unknown pty session: " + std::to_string(id));
    EXPECT_EQ(state_.scrollback(id).error(), "unknown pty session: " + std::to_string(id));
    EXPECT_EQ(wait_for_exit(id), 128 + SIGHUP);
    // Closing is idempotent: a second close and a close of an id that was not handed out both
    // succeed.
    EXPECT_TRUE(state_.close(id));
    EXPECT_TRUE(state_.close(987654));
}

TEST_F(PtyStateTest, ChildIgnoringTheHangupIsKilledAndItsReaderEnds) {
    // The ignored SIGHUP is inherited by sleep, so the whole group ignores the hang-up.
    const auto id = spawn(shell("trap '' HUP; echo ready; while :; do sleep 1; done"));
    ASSERT_TRUE(wait_for_output(id, "ready"));
    // Fetched before the close, because afterwards the id can no longer be looked up. The held
    // session still gives access to the reader and process flags.
    auto session = state_.session(id);
    ASSERT_TRUE(session);
    ASSERT_TRUE(state_.close(id));
    // The status 128 + 9 = 137 shows that the close went on to SIGKILL after the hang-up had no
    // effect.
    EXPECT_EQ(wait_for_exit(id), 128 + SIGKILL);
    // The reader may end later than the exit event is sent, so its flag is polled for up to 1500
    // times 20 ms, about 30 seconds, and the loop stops once it is set.
    for (int i = 0; i < 1500 && !(*session)->reader_ended.load(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE((*session)->reader_ended.load());
    EXPECT_TRUE((*session)->killer.handle->reaped());
}

TEST_F(PtyStateTest, WriteToAChildThatStoppedReadingFailsAndSaysWhatWasLost) {
    // The sleep never reads, so written input piles up in the terminal until it takes no more.
    // Turning echo off keeps the flood from coming back as output, and "ready" is printed only
    // after the mode has changed.
    const auto id = spawn(shell("stty raw -echo; echo ready; exec sleep 600"));
    ASSERT_TRUE(wait_for_output(id, "ready"));
    // pty_write refuses a view that does not own the input, so without this claim the test would
    // meet the ownership error instead of the stalled write.
    ASSERT_TRUE(state_.claim_input(id, "view"));
    // 4 << 20 is 4194304 bytes, far more than a terminal's input queue holds. The error has to
    // name this total.
    const std::string flood(4 << 20, 'k');
    pty::PtyWriteRequest request{true, flood, {{"x-pty-id", std::to_string(id)}, {"x-pty-input-owner", "view"}}};
    auto written = pty::pty_write(state_, request);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("terminal " + std::to_string(id) + " is not reading its input"), std::string::npos)
        << written.error();
    EXPECT_NE(written.error().find("of 4194304 bytes were not written"), std::string::npos) << written.error();
    ASSERT_TRUE(state_.close(id));
    EXPECT_TRUE(wait_for_exit(id));
}

TEST_F(PtyStateTest, InputOwnershipBetweenTwoViews) {
    const auto id = spawn(shell("exec cat"));
    auto write_as = [&](const std::string& owner) {
        // The id header is spelled in mixed case here and in lower case elsewhere, so header names
        // must match in any case.
        return pty::pty_write(state_, {true, "k", {{"X-Pty-Id", std::to_string(id)}, {"x-pty-input-owner", owner}}});
    };
    const std::string refused = "pty_write: terminal view does not own focused input";
    // Nobody owns the input of a new terminal, so even its first writer is refused until it
    // claims.
    EXPECT_EQ(write_as("A").error(), refused);
    ASSERT_TRUE(pty::pty_claim_input(state_, id, "A"));
    // The latest claim wins without a release by the former owner. The later release by A changes
    // nothing, because B owns the input by then; after B's own release nobody may write.
    ASSERT_TRUE(pty::pty_claim_input(state_, id, "B"));
    EXPECT_EQ(write_as("A").error(), refused);
    EXPECT_TRUE(write_as("B"));
    ASSERT_TRUE(pty::pty_release_input(state_, id, "A"));
    EXPECT_TRUE(write_as("B"));
    ASSERT_TRUE(pty::pty_release_input(state_, id, "B"));
    EXPECT_EQ(write_as("A").error(), refused);
    EXPECT_EQ(write_as("B").error(), refused);

    // The owner is trimmed when claiming, so "  spaced  " and "spaced" are one view. A name that
    // is blank after trimming is refused by both the claim and the write.
    ASSERT_TRUE(pty::pty_claim_input(state_, id, "  spaced  "));
    EXPECT_TRUE(write_as("spaced"));
    EXPECT_EQ(write_as("   ").error(), "pty input owner is required");
    EXPECT_EQ(pty::pty_claim_input(state_, id, " \t").error(), "pty input owner is required");
    EXPECT_EQ(pty::pty_claim_input(state_, 987654, "A").error(), "unknown pty session: 987654");
    ASSERT_TRUE(state_.close(id));
}

TEST_F(PtyStateTest, WriteChecksHeadersThenBodyThenSession) {
    struct Case {
        const char* name;
        pty::PtyWriteRequest request;
        std::string want;
    };
    // No terminal is registered, so a request that passes the header and body checks ends in
    // "unknown pty session". A malformed id or owner gets the same text as an absent one. The
    // number in the last two messages is the parsed one: "+5" reads as 5 and "-0" as 0.
    const std::vector<Case> cases = {
        {"no id", {true, "x", {{"x-pty-input-owner", "A"}}}, "pty_write: missing x-pty-id header"},
        {"id with space", {true, "x", {{"x-pty-id", " 5"}, {"x-pty-input-owner", "A"}}}, "pty_write: missing x-pty-id header"},
        {"id with letter", {true, "x", {{"x-pty-id", "5a"}, {"x-pty-input-owner", "A"}}}, "pty_write: missing x-pty-id header"},
        {"no owner", {true, "x", {{"x-pty-id", "5"}}}, "pty_write: missing x-pty-input-owner header"},
        {"owner not ascii", {true, "x", {{"x-pty-id", "5"}, {"x-pty-input-owner", "\xc3\xa9"}}},
         "pty_write: missing x-pty-input-owner header"},
        {"json body", {false, "{}", {{"x-pty-id", "5"}, {"x-pty-input-owner", "A"}}}, "pty_write: expected raw body"},
        {"unknown", {true, "x", {{"x-pty-id", "+5"}, {"x-pty-input-owner", "A"}}}, "unknown pty session: 5"},
        {"negative zero", {true, "x", {{"x-pty-id", "-0"}, {"x-pty-input-owner", "A"}}}, "unknown pty session: 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(pty::pty_write(state_, c.request).error(), c.want) << c.name;

    struct IdCase {
        const char* value;
        std::optional<std::int64_t> want;
    };
    // One sign is allowed and blanks are not trimmed. The range is that of a signed 64-bit number:
    // its minimum is accepted, while 9223372036854775808 is one above the maximum and gives
    // nullopt.
    const IdCase ids[] = {{"+5", 5},     {"-0", 0},           {"-9223372036854775808", INT64_MIN},
                          {"+-5", {}},   {"", {}},            {"9223372036854775808", {}},
                          {"5\t", {}},   {"\t5", {}}};
    for (const auto& c : ids) EXPECT_EQ(pty::parse_pty_id_header(c.value), c.want) << c.value;
}

TEST_F(PtyStateTest, ResizeReachesTheProgramAndTheSameSizeIsANoOp) {
    // The first read holds stty back until both resizes are done. The second keeps the shell alive
    // while the stored size is examined.
    const auto id = spawn(shell("read a; stty size; read b"));
    ASSERT_TRUE(pty::pty_resize(state_, id, 100, 30));
    ASSERT_TRUE(pty::pty_resize(state_, id, 120, 40));
    ASSERT_TRUE(state_.write_text(id, "\n"));
    // stty prints rows before columns, while pty_resize takes columns first, so 120 by 40 reads
    // "40 120".
    EXPECT_TRUE(wait_for_output(id, "40 120"));
    auto session = state_.session(id);
    ASSERT_TRUE(session);
    {
        // The size is read under its own mutex, and the block ends the lock before the registry is
        // called again.
        std::lock_guard lock((*session)->size.mutex);
        EXPECT_EQ((*session)->size.value.cols, 120);
        EXPECT_EQ((*session)->size.value.rows, 40);
    }
    EXPECT_EQ(pty::pty_resize(state_, 987654, 1, 1).error(), "unknown pty session: 987654");
    ASSERT_TRUE(state_.close(id));
}

TEST_F(PtyStateTest, QueriesAreAnsweredThroughTheTerminal) {
    // The shell reads the answer in raw mode and prints its printable part.
    const auto id = spawn(shell("stty raw -echo; printf '\\033[c'; ans=$(dd bs=1 count=7 2>/dev/null | tr -d '\\033'); "
                                "stty sane; echo \"answer=$ans\""));
    EXPECT_TRUE(wait_for_output(id, "answer=[?1;2c"));
}

// The waiter finishes the store's rows after the exit event, in a fixed order.
TEST_F(PtyStateTest, ExitFinishesActionRunThenTerminalRow) {
    auto opened = core::AppDb::open_path(dir_.path() / "kestrovan.sqlite3");
    ASSERT_TRUE(opened) << opened.error().message();
    core::AppDb& db = *opened;
    // The default host of the fixture was made without a store. It is replaced before the spawn,
    // so the terminal's threads work with the one that knows this database.
    host_ = std::make_shared<test_support::RecordingPtyHost>(&db);
    auto project = db.create_project({"App", dir_.path().string(), "AP", "actions", std::nullopt, false});
    ASSERT_TRUE(project) << project.error().message();
    auto todo = db.create_todo_with_position(project->id, "Build", "", std::nullopt, std::nullopt);
    ASSERT_TRUE(todo) << todo.error().message();

    std::filesystem::create_directories(dir_.path() / "actions");
    std::ofstream(dir_.path() / "actions" / "build.sh") << "#!/bin/sh\n# title: Build\necho build\n";

    // The program waits for input until its action run is stored. Otherwise it could exit before
    // there is a row to finish.
    const auto id = spawn(shell("read go; exit 0"));
    auto run = db.record_action_run({project->id, todo->id, "build.sh", id, "./build.sh", "running", std::nullopt});
    ASSERT_TRUE(run) << run.error().message();
    ASSERT_TRUE(state_.write_text(id, "\n"));

    ASSERT_TRUE(host_->wait_for([](const Events& events) {
        for (const auto& e : events) {
            if (e.name == "todos:changed") return true;
        }
        return false;
    }));
    std::vector<std::string> order;
    // Data events and other names are left out, so the comparison does not depend on how the
    // output was split into reads.
    for (const auto& e : host_->events()) {
        if (e.name == "pty:exit:" + std::to_string(id)) order.push_back("exit " + base::dump_compact(e.payload));
        if (e.name == "projects:changed" || e.name == "todos:changed") {
            order.push_back(e.name + " " + e.payload["changeType"].get<std::string>());
        }
    }
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), "exit {\"ptyId\":" + std::to_string(id) + ",\"exitCode\":0}");
    // The exit text was checked just above and is reused as the first entry. This comparison fixes
    // that exactly two changes follow it, and in which order.
    EXPECT_EQ(order, (std::vector<std::string>{order.front(), "projects:changed action_run_finished",
                                               "todos:changed execution_terminal_exited"}));
    ASSERT_TRUE(state_.close(id));
    // The terminal's threads hold the host until they end; the store must outlive them.
    for (int i = 0; i < 1500 && host_.use_count() > 1; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(host_.use_count(), 1);
}

}  // namespace
