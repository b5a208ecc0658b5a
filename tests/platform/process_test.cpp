/*
 * Runs real programs through the process runner and checks output capture, exit status, start
 * errors, environment, working folder, time-outs and killing, then checks the scripted fake runner
 * that stands in for it. Most tests build options with shell() and go through run_ok, which waits
 * for the end. The kill and polling tests start a child and drive it by poll, kill and wait.
 * Several read /proc, so they need Linux.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/process_fake.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using platform::ProcessOptions;
using platform::ProcessOutput;

ProcessOptions shell(std::string script) {
    ProcessOptions options;
    options.argv = {"sh", "-c", std::move(script)};
    // Generous: only there so a broken runner fails instead of hanging the suite.
    options.timeout = 60s;
    return options;
}

// Has to return a value, so a failed start is recorded with EXPECT and the test goes on with an
// empty output; the caller's own checks then usually fail too.
ProcessOutput run_ok(const ProcessOptions& options) {
    auto out = platform::run_process(options);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().debug_string());
    return out.value_or(ProcessOutput{});
}

std::string repeat(std::string_view unit, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i) s += unit;
    return s;
}

TEST(Process, DrainsBothStreamsPastThePipeBuffer) {
    // The mains ignore SIGPIPE; children must not inherit that, or `yes` would complain on
    // stderr when `head` closes its pipe.
    platform::ignore_sigpipe();
    // 300000 bytes on each stream, far past the 64 KiB a pipe holds, in either order and mixed.
    const char* scripts[] = {
        "yes a | head -c 300000; yes b | head -c 300000 >&2",
        "yes b | head -c 300000 >&2; yes a | head -c 300000",
        "i=0; while [ $i -lt 30 ]; do yes a | head -c 10000; yes b | head -c 10000 >&2; i=$((i+1)); done",
    };
    // Two bytes per line times 150000 gives the 300000 bytes each script writes. The third gets
    // there in 30 rounds of 10000, an even number, so no round cuts a line in half.
    const std::string want_out = repeat("a\n", 150000);
    const std::string want_err = repeat("b\n", 150000);
    for (const char* script : scripts) {
        const ProcessOutput out = run_ok(shell(script));
        EXPECT_TRUE(out.exit.success()) << script;
        EXPECT_FALSE(out.exit.timed_out) << script;
        // Compared inside EXPECT_TRUE so that a mismatch prints the size, not 300000 bytes of
        // text.
        EXPECT_TRUE(out.stdout_text == want_out) << script << ": stdout has " << out.stdout_text.size() << " bytes";
        EXPECT_TRUE(out.stderr_text == want_err) << script << ": stderr has " << out.stderr_text.size() << " bytes";
    }
}

TEST(Process, ReportsExitStatusAndSignal) {
    struct Case {
        const char* script;
        int code;
        int signal;
        bool success;
    };
    // A child ended by a signal has no exit code, which is reported as -1 beside the signal
    // number. In the last script the shell kills itself.
    const Case cases[] = {
        {"exit 0", 0, 0, true},
        {"exit 3", 3, 0, false},
        {"echo out; echo err >&2; exit 255", 255, 0, false},
        {"kill -TERM $$", -1, SIGTERM, false},
    };
    for (const auto& c : cases) {
        const ProcessOutput out = run_ok(shell(c.script));
        EXPECT_EQ(out.exit.code, c.code) << c.script;
        EXPECT_EQ(out.exit.signal, c.signal) << c.script;
        EXPECT_EQ(out.exit.success(), c.success) << c.script;
        EXPECT_FALSE(out.exit.timed_out) << c.script;
    }
    const ProcessOutput both = run_ok(shell("echo out; echo err >&2; exit 255"));
    EXPECT_EQ(both.stdout_text, "out\n");
    EXPECT_EQ(both.stderr_text, "err\n");
}

TEST(Process, ArgumentsReachTheProgramVerbatim) {
    ProcessOptions options;
    // printf repeats its format for each argument, so every argument shows up in its own brackets,
    // the empty one included. A shell in between would have expanded $HOME and split at the
    // semicolon.
    options.argv = {"printf", "[%s]", "$HOME; echo hi", "a b", ""};
    const ProcessOutput out = run_ok(options);
    EXPECT_EQ(out.stdout_text, "[$HOME; echo hi][a b][]");
}

TEST(Process, StandardInputIsEmpty) {
    ProcessOptions options;
    // cat ends only when its input does, so an input left open would run into the time-out.
    options.argv = {"cat"};
    options.timeout = 60s;
    const ProcessOutput out = run_ok(options);
    EXPECT_TRUE(out.exit.success());
    EXPECT_EQ(out.stdout_text, "");
}

TEST(Process, ProgramsThatCannotStartAreNamedWithTheSettingThatChoseThem) {
    test_support::TempDir dir;
    const std::string not_executable = (dir / "plain.sh").string();
    // The temporary stream closes at the end of the statement, so the script is complete on disk.
    // It is created without execute permission, which one case below relies on.
    std::ofstream(not_executable) << "#!/bin/sh\necho hi\n";
    const std::string missing_folder = (dir / "missing").string();

    struct Case {
        std::vector<std::string> argv;
        std::filesystem::path working_dir;
        std::string chosen_by;
        std::string message;
    };
    // A bare name is searched on PATH, while one with a slash is taken as a path, hence the two
    // wordings for a missing program. The chosen_by text follows after a semicolon only when there
    // is one. In the last case sh itself exists and the folder is to blame.
    const Case cases[] = {
        {{"kestrovan-no-such-program"}, {}, "", "cannot run `kestrovan-no-such-program`: not found on PATH"},
        {{"kestrovan-no-such-editor"}, {}, "set the folder app in Project Settings",
         "cannot run `kestrovan-no-such-editor`: not found on PATH; set the folder app in Project Settings"},
        {{"/no/such/folder/prog"}, {}, "", "cannot run `/no/such/folder/prog`: no such file"},
        {{not_executable}, {}, "set the Codex path in App Settings",
         "cannot run `" + not_executable + "`: not executable; set the Codex path in App Settings"},
        {{"sh", "-c", "true"}, missing_folder, "", "cannot run `sh`: working folder " + missing_folder + " does not exist"},
    };
    for (const auto& c : cases) {
        ProcessOptions options;
        options.argv = c.argv;
        options.working_dir = c.working_dir;
        options.chosen_by = c.chosen_by;
        auto out = platform::run_process(options);
        ASSERT_FALSE(out.has_value()) << c.argv.front();
        EXPECT_TRUE(out.error().is_io()) << out.error().debug_string();
        EXPECT_EQ(out.error().message(), c.message) << c.argv.front();
    }
}

TEST(Process, MalformedRequestsAreRefused) {
    // In turn: no program at all, a NUL inside an argument, an equals sign in a variable's name,
    // and an empty name. The explicit length 3 keeps the NUL; built from the bare literal, the
    // string would stop at "a".
    const std::vector<ProcessOptions> option_sets = {
        ProcessOptions{{}, {}, {}, {}},
        ProcessOptions{{"printf", std::string("a\0b", 3)}, {}, {}, {}},
        ProcessOptions{{"true"}, {}, {{"A=B", "x"}}, {}},
        ProcessOptions{{"true"}, {}, {{"", "x"}}, {}},
    };
    for (const auto& options : option_sets) {
        auto out = platform::run_process(options);
        ASSERT_FALSE(out.has_value());
        EXPECT_TRUE(out.error().is_invalid_input()) << out.error().debug_string();
    }
}

TEST(Process, EnvironmentOverridesApplyOnTopOfOurs) {
    test_support::ScopedEnv keep("KT_PROC_KEEP", "kept");
    test_support::ScopedEnv replace("KT_PROC_SET", "old");
    test_support::ScopedEnv drop("KT_PROC_UNSET", "present");
    // The form ${NAME-unset} prints "unset" only for a variable that does not exist, which tells a
    // removed variable from an empty one.
    ProcessOptions options =
        shell(R"(printf '%s|%s|%s|%s' "$KT_PROC_KEEP" "$KT_PROC_SET" "${KT_PROC_UNSET-unset}" "$KT_PROC_NEW")");
    // KT_PROC_SET appears twice and the later entry wins, giving "new". A value without content
    // removes the variable, and an equals sign is fine inside a value.
    options.env = {
        {"KT_PROC_SET", "first"}, {"KT_PROC_UNSET", std::nullopt}, {"KT_PROC_NEW", "a=b c"}, {"KT_PROC_SET", "new"}};
    EXPECT_EQ(run_ok(options).stdout_text, "kept|new|unset|a=b c");
    // Our own environment is untouched.
    EXPECT_STREQ(std::getenv("KT_PROC_SET"), "old");
    EXPECT_STREQ(std::getenv("KT_PROC_UNSET"), "present");
}

TEST(Process, StartsInTheWorkingFolder) {
    test_support::TempDir dir;
    std::filesystem::create_directory(dir / "sub dir");
    ProcessOptions options;
    options.argv = {"pwd", "-P"};
    options.working_dir = dir / "sub dir";
    // Both sides resolve symbolic links, pwd through -P, so a linked temporary folder does not
    // break the comparison.
    EXPECT_EQ(run_ok(options).stdout_text, std::filesystem::canonical(dir / "sub dir").string() + "\n");
}

TEST(Process, DescriptorsOfOurOwnDoNotLeakIntoChildren) {
    const int fd = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(fd, 0);
    // The shell looks for our descriptor number among its own. Ours stays open until the run is
    // over, so exit code 1 means it was not passed on.
    const ProcessOutput out = run_ok(shell("[ -e /proc/$$/fd/" + std::to_string(fd) + " ]"));
    ::close(fd);
    EXPECT_EQ(out.exit.code, 1);
}

TEST(Process, TimeOutKillsTheChildAndSaysSo) {
    ProcessOptions options = shell("echo started; sleep 30");
    options.timeout = 200ms;
    const ProcessOutput out = run_ok(options);
    EXPECT_TRUE(out.exit.timed_out);
    EXPECT_EQ(out.exit.signal, SIGKILL);
    EXPECT_FALSE(out.exit.success());
    // What the child wrote before it was killed is kept.
    EXPECT_EQ(out.stdout_text, "started\n");
}

// Linux only. A process that has ended but has not been reaped still has a /proc entry, with state
// Z, and counts as ended here.
bool gone_or_zombie(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    // The line reads pid, name in parentheses, state. The name may itself contain parentheses, so
    // the last one is used: in "42 (sleep) Z 1" it is at index 9 and the state at 11.
    const auto close_paren = line.rfind(')');
    return close_paren != std::string::npos && line.size() > close_paren + 2 && line[close_paren + 2] == 'Z';
}

TEST(Process, KillReachesWhatTheChildStarted) {
    // The grandchild keeps both pipes open; ending the child must neither hang on them nor leave
    // the grandchild running.
    test_support::TempDir dir;
    const auto pid_file = dir / "pid";
    auto child =
        platform::system_process_runner().start(shell("sleep 30 & echo $! > '" + pid_file.string() + "'; wait"));
    ASSERT_TRUE(child.has_value()) << child.error().debug_string();
    std::string pid_text;
    // The newline is written last, so seeing it means the pid is complete; a partial read could
    // name some other process.
    for (int i = 0; i < 500 && pid_text.find('\n') == std::string::npos; ++i) {
        auto polled = (*child)->poll(10ms);
        ASSERT_TRUE(polled.has_value());
        ASSERT_FALSE(polled->has_value()) << "child ended early";
        std::ifstream in(pid_file);
        pid_text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_NE(pid_text.find('\n'), std::string::npos);
    const pid_t grandchild = static_cast<pid_t>(std::stol(pid_text));

    ASSERT_TRUE((*child)->kill().has_value());
    auto out = (*child)->wait();
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->exit.signal, SIGKILL);
    // A kill asked for by the caller must not be reported as a time-out, though both end in
    // SIGKILL.
    EXPECT_FALSE(out->exit.timed_out);

    bool ended = false;
    // The grandchild is not ours to reap and may take a moment to end, so this looks again for
    // about five seconds.
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = gone_or_zombie(grandchild);
        if (!ended) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(ended) << "grandchild " << grandchild << " still running";
}

TEST(Process, PollingNeverBlocksAndSeesTheEnd) {
    auto child = platform::system_process_runner().start(shell("sleep 0.3; echo done"));
    ASSERT_TRUE(child.has_value());
    // The answer has two layers: the outer one says whether polling worked, the inner one is empty
    // while the child still runs.
    auto first = (*child)->poll(0ms);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->has_value());

    std::optional<ProcessOutput> result;
    // At most 600 polls of 100 ms, so a child that never ends fails the test after about a minute.
    for (int i = 0; i < 600 && !result; ++i) {
        auto polled = (*child)->poll(100ms);
        ASSERT_TRUE(polled.has_value());
        result = *polled;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->exit.success());
    EXPECT_EQ(result->stdout_text, "done\n");
    // Asking again gives the same answer.
    auto again = (*child)->poll(0ms);
    ASSERT_TRUE(again.has_value() && again->has_value());
    EXPECT_EQ((*again)->stdout_text, "done\n");
}

TEST(Process, PollingEnforcesTheTimeOut) {
    ProcessOptions options = shell("sleep 30");
    options.timeout = 150ms;
    auto child = platform::system_process_runner().start(options);
    ASSERT_TRUE(child.has_value());
    std::optional<ProcessOutput> result;
    for (int i = 0; i < 600 && !result; ++i) {
        // Nothing but poll is called here, so the 150 ms limit has to be noticed inside it,
        // normally during the second 100 ms poll.
        auto polled = (*child)->poll(100ms);
        ASSERT_TRUE(polled.has_value());
        result = *polled;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->exit.timed_out);
    EXPECT_EQ(result->exit.signal, SIGKILL);
}

TEST(Process, DroppingARunningChildKillsIt) {
    pid_t pid = 0;
    {
        auto child = platform::system_process_runner().start(shell("sleep 30"));
        ASSERT_TRUE(child.has_value());
        // Copied out because the child object is gone by the time the pid is checked.
        pid = (*child)->pid();
    }
    // Reaped by the destructor: the pid no longer names our child.
    EXPECT_TRUE(gone_or_zombie(pid));
}

TEST(FakeProcess, AnswersFromItsScriptAndEndsHangingChildrenWhenKilled) {
    // The callback decides each answer from the options it is given; here only the program name
    // "missing" fails.
    platform::FakeProcessRunner fake([](const ProcessOptions& options) -> base::Result<ProcessOutput> {
        if (options.argv.front() == "missing") return base::fail(base::AppError::io("No such file or directory"));
        return ProcessOutput{{0, 0, false}, "title\n", ""};
    });
    auto ran = fake.run(ProcessOptions{{"agent", "--print"}, {}, {}, {}});
    ASSERT_TRUE(ran.has_value());
    EXPECT_EQ(ran->stdout_text, "title\n");
    EXPECT_FALSE(fake.run(ProcessOptions{{"missing"}, {}, {}, {}}).has_value());
    // The failed run is recorded as well, hence two calls.
    ASSERT_EQ(fake.calls().size(), 2u);
    EXPECT_EQ(fake.calls()[0].argv, (std::vector<std::string>{"agent", "--print"}));

    fake.set_hang(true);
    auto child = fake.start(ProcessOptions{{"agent"}, {}, {}, {}});
    ASSERT_TRUE(child.has_value());
    auto polled = (*child)->poll(100ms);
    ASSERT_TRUE(polled.has_value());
    // A hanging child stays unfinished however often it is polled, until kill gives it an end with
    // SIGKILL like a real one.
    EXPECT_FALSE(polled->has_value());
    ASSERT_TRUE((*child)->kill().has_value());
    polled = (*child)->poll(0ms);
    ASSERT_TRUE(polled.has_value() && polled->has_value());
    EXPECT_EQ((*polled)->exit.signal, SIGKILL);
}

}  // namespace
