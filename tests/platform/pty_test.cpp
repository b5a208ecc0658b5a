/*
 * Exercises the pseudo-terminal layer with real child processes: opening a pair, starting a
 * program on the slave side, talking to it through the master, resizing and signalling. Tests that
 * need a running child go through start(), which drops the parent's slave handle so that the end
 * of the child's output can be seen. Where output matters, a reader cloned from the master is
 * drained with read_to_end or read_until before the child is waited for.
 */
#include "platform/pty.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Everything the master shows until the slave side has closed. A watchdog stops the read when a
// broken child would otherwise keep the test waiting.
std::string read_to_end(platform::PtyReader& reader) {
    std::string all;
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        // 600 steps of 50 ms give the child about 30 seconds. The short steps let the watchdog
        // notice a finished read quickly, so the join below costs at most about one step.
        for (int i = 0; i < 600 && !finished.load(); ++i) std::this_thread::sleep_for(50ms);
        if (!finished.load()) reader.stop_handle()->trigger();
    });
    char buffer[4096];
    for (;;) {
        auto got = reader.read(buffer);
        if (!got || *got == 0) break;
        all.append(buffer, *got);
    }
    // This must come before the join, or the watchdog would run out its full time and then trigger
    // the stop handle for a read that had already ended.
    finished.store(true);
    watchdog.join();
    return all;
}

// Reads until `needle` has been shown (or the slave side closed).
std::string read_until(platform::PtyReader& reader, std::string_view needle) {
    std::string all;
    char buffer[4096];
    while (all.find(needle) == std::string::npos) {
        auto got = reader.read(buffer);
        if (!got || *got == 0) break;
        all.append(buffer, *got);
    }
    return all;
}

// The slave handle inside the pair has already been reset when start() returns; the master is what
// the tests use.
struct Started {
    platform::PtyPair pair;
    platform::PtyChild child;
};

// Uses EXPECT because a fatal gtest assertion cannot be used in a function that returns a value.
Started start(const platform::PtyCommand& command, platform::PtySize size = {}) {
    auto pair = platform::open_pty(size);
    EXPECT_TRUE(pair) << pair.error().message();
    auto child = platform::spawn_pty_child(pair->slave, command);
    EXPECT_TRUE(child) << child.error().message();
    // The child has its own copy of the slave by now. If the parent kept this one open, the slave
    // side would not count as closed when the child exits, and read_to_end would wait for its
    // watchdog.
    pair->slave.reset();
    return {std::move(*pair), std::move(*child)};
}

TEST(Pty, EchoRoundTripThroughAShellFoundOnTheEntriesPath) {
    auto started = start({"sh", {"-c", "read line; echo \"got:$line\""}, "", {{"PATH", "/nonexistent:/bin:/usr/bin"}}});
    auto reader = started.pair.master.clone_reader();
    ASSERT_TRUE(reader);
    auto writer = started.pair.master.take_writer();
    ASSERT_TRUE(writer);
    // The writer can be taken once; a second request yields nothing.
    EXPECT_FALSE(started.pair.master.take_writer());
    const auto outcome = writer->write_all("hello\n", 5000ms);
    EXPECT_FALSE(outcome.error);
    // The terminal may echo the typed "hello" as well, so the test looks for the "got:" prefix
    // that the shell adds after its read has returned.
    EXPECT_NE(read_to_end(*reader).find("got:hello"), std::string::npos);
    auto status = started.child.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->exit_code(), 0);
}

TEST(Pty, ExitCodesAndDeathBySignal) {
    struct Case {
        const char* script;
        int code;
        int signal;
    };
    // The shell expands $$ to its own pid, so the last two scripts kill the shell itself. Such a
    // death leaves code at 0 and sets signal instead.
    const Case cases[] = {{"exit 0", 0, 0}, {"exit 3", 3, 0}, {"kill -TERM $$", 0, SIGTERM}, {"kill -KILL $$", 0, SIGKILL}};
    for (const auto& c : cases) {
        auto started = start({"/bin/sh", {"-c", c.script}, "", {}});
        auto status = started.child.wait();
        ASSERT_TRUE(status) << c.script;
        EXPECT_EQ(status->code, c.code) << c.script;
        EXPECT_EQ(status->signal, c.signal) << c.script;
        // exit_code() folds both fields into the shell convention: "exit 3" gives 3, SIGTERM (15)
        // gives 143 and SIGKILL (9) gives 137.
        EXPECT_EQ(status->exit_code(), c.signal ? 128 + c.signal : c.code) << c.script;
    }
}

TEST(Pty, ChildLeadsItsSessionOnTheSlaveWithSizeFolderAndEnvironment) {
    test_support::TempDir dir;
    // The unquoted $(ps ...) is split into words by set --, which removes the column padding, so
    // the ids line can be compared exactly. The quotes and spaces in KT_VALUE show that the value
    // reaches the child unaltered.
    auto started = start({"/bin/sh",
                          {"-c", "stty size; pwd; echo \"v=$KT_VALUE\"; set -- $(ps -o pid=,sid=,tpgid= -p $$); echo \"ids=$1,$2,$3\""},
                          dir.path().string(),
                          {{"KT_VALUE", "a b 'c'"}}},
                         {.rows = 33, .cols = 101});
    auto reader = started.pair.master.clone_reader();
    ASSERT_TRUE(reader);
    const auto output = read_to_end(*reader);
    // stty prints rows before columns.
    EXPECT_NE(output.find("33 101"), std::string::npos) << output;
    EXPECT_NE(output.find(dir.path().string()), std::string::npos) << output;
    EXPECT_NE(output.find("v=a b 'c'"), std::string::npos) << output;
    const std::string pid = std::to_string(started.child.pid());
    // pid, session id and terminal foreground group are all the child's own pid.
    EXPECT_NE(output.find("ids=" + pid + "," + pid + "," + pid), std::string::npos) << output;
    EXPECT_TRUE(started.child.wait());
}

TEST(Pty, StartFailuresNameWhatFailed) {
    auto pair = platform::open_pty({});
    ASSERT_TRUE(pair);
    // The last field is a hint, which the message carries after a semicolon. The slave stays
    // usable after this failure and serves the next attempt too.
    auto missing = platform::spawn_pty_child(
        pair->slave, {"no-such-program-kt", {}, "", {{"PATH", "/bin"}}, "set the Claude path in App Settings"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "cannot run `no-such-program-kt`: not found on PATH; set the Claude path in App Settings");
    // /bin/true can be run, so the folder is the sole cause of failure. Without a hint the message
    // ends with no semicolon.
    auto bad_folder = platform::spawn_pty_child(pair->slave, {"/bin/true", {}, "/no/such/folder-kt", {}});
    ASSERT_FALSE(bad_folder);
    EXPECT_EQ(bad_folder.error().message(), "cannot run `/bin/true`: working folder /no/such/folder-kt does not exist");
}

TEST(Pty, ResizeReachesTheForegroundProgram) {
    auto started = start({"/bin/sh", {"-c", "read a; stty size"}, "", {}});
    // The shell is held in "read a" until a newline arrives, so stty cannot run before this new
    // size is set.
    ASSERT_TRUE(started.pair.master.resize({.rows = 40, .cols = 120}));
    auto reader = started.pair.master.clone_reader();
    auto writer = started.pair.master.take_writer();
    ASSERT_TRUE(reader && writer);
    // The shell owns the terminal's foreground while it waits for input.
    for (int i = 0; i < 200 && started.pair.master.foreground_process_group() != started.child.pid(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    // Checked again because the wait above also ends after 200 steps of 10 ms, about two seconds,
    // without a match.
    EXPECT_EQ(started.pair.master.foreground_process_group(), started.child.pid());
    EXPECT_FALSE(writer->write_all("\n", 5000ms).error);
    EXPECT_NE(read_to_end(*reader).find("40 120"), std::string::npos);
    EXPECT_TRUE(started.child.wait());
}

TEST(Pty, WriteToAChildThatNeverReadsGivesUpAndCountsWhatWasWritten) {
    // Raw mode, as full-screen programs use it: the canonical line editor would drop the excess
    // instead of blocking the writer.
    auto started = start({"/bin/sh", {"-c", "stty raw -echo; echo ready; exec sleep 600"}, "", {}});
    auto reader = started.pair.master.clone_reader();
    auto writer = started.pair.master.take_writer();
    ASSERT_TRUE(reader && writer);
    // "ready" is printed after stty has finished, so seeing it proves that raw mode is on before
    // the flood begins.
    ASSERT_NE(read_until(*reader, "ready").find("ready"), std::string::npos);
    // 4 << 20 is 4,194,304 bytes, far more than a terminal's input queue holds, so the write must
    // block.
    const std::string flood(4 << 20, 'k');
    const auto outcome = writer->write_all(flood, 300ms);
    EXPECT_TRUE(outcome.stalled);
    // A stall is reported as an error too, with written holding the part that got through within
    // the 300 ms.
    ASSERT_TRUE(outcome.error);
    EXPECT_LT(outcome.written, flood.size());
    // exec made sleep take over the shell's pid, so the signal ends the very process that wait()
    // reports on. Without it the wait would last the full 600 seconds.
    ASSERT_TRUE(started.child.killer()->signal_group(SIGKILL));
    auto status = started.child.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL);
}

TEST(Pty, KillerSkipsAReapedChild) {
    auto started = start({"/bin/true", {}, "", {}});
    // Taken before the wait, yet it learns of the reaping. That matters because the system may
    // give a reaped pid to another process; both calls below report success for a child that is
    // already gone.
    auto killer = started.child.killer();
    ASSERT_TRUE(started.child.wait());
    EXPECT_TRUE(killer->reaped());
    EXPECT_TRUE(killer->hang_up());
    EXPECT_TRUE(killer->signal_group(SIGKILL));
}

TEST(Pty, ResolveProgramAlongAPath) {
    EXPECT_EQ(platform::resolve_program("sh", "/nonexistent:/bin"), "/bin/sh");
    // A name with a slash is returned as it stands and needs no PATH, while a bare name without a
    // PATH resolves to nothing.
    EXPECT_EQ(platform::resolve_program("./local", std::nullopt), "./local");
    EXPECT_EQ(platform::resolve_program("sh", std::nullopt), std::nullopt);
    EXPECT_EQ(platform::resolve_program("no-such-program-kt", "/bin:/usr/bin"), std::nullopt);
}

}  // namespace
