/*
 * Runs programs inside tmux through PtyState and checks that exit status, environment and
 * arguments survive the extra layer. The setup switches tmux on in the store before a registry is
 * made with a private socket name; the tests then spawn, wait for the exit event and ask the same
 * tmux server what is left. Without tmux on the machine the tests are skipped.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "base/base64.h"
#include "core/db.h"
#include "platform/process.h"
#include "pty/pty_state.h"
#include "support/pty_host_fake.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Events = std::vector<test_support::RecordingPtyHost::Event>;

bool tmux_installed() {
    platform::ProcessOptions options;
    options.argv = {"tmux", "-V"};
    auto ran = platform::run_process(options);
    // The first test is false when tmux could not be run at all, the second when it ran and
    // failed.
    return ran && ran->exit.success();
}

// Terminals inside tmux on a private server, with the store's tmux switch on.
class TmuxTerminals : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping leaves the setup before state_ exists, and TearDown still runs, which is why it
        // checks state_ first.
        if (!tmux_installed()) GTEST_SKIP() << "tmux is not installed";
        auto opened = core::AppDb::open_path(dir_.path() / "kestrovan.sqlite3");
        ASSERT_TRUE(opened) << opened.error().message();
        db_.emplace(std::move(*opened));
        // An UPDATE changes only rows that exist and succeeds when there are none, so the settings
        // are read before it.
        ASSERT_TRUE(db_->app_settings());
        {
            // The block releases the connection before the host and the registry start using the
            // store.
            auto locked = db_->lock_conn();
            ASSERT_TRUE(locked.conn().execute_batch("UPDATE app_settings SET terminal_tmux_enabled = 1"));
        }
        host_ = std::make_shared<test_support::RecordingPtyHost>(&*db_);
        pty::PtyOptions options;
        // The process id in the name keeps test programs running at the same time from sharing,
        // and killing, each other's server.
        options.tmux_socket = "kestrovan-test-" + std::to_string(::getpid());
        state_.emplace(options);
    }

    void TearDown() override {
        if (!state_) return;
        // Ending the server ends the sessions still in it, so the terminal threads can finish and
        // let go of the host while the store is alive. The result is ignored, since no server may
        // be left.
        [[maybe_unused]] auto killed = tmux({"kill-server"});
        for (int i = 0; i < 1500 && host_.use_count() > 1; ++i) std::this_thread::sleep_for(20ms);
    }

    base::Result<platform::ProcessOutput> tmux(std::vector<std::string> args) {
        platform::ProcessOptions options;
        options.argv = {"tmux", "-L", state_->options().tmux_socket};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.timeout = 20000ms;
        return platform::run_process(options);
    }

    std::string output_of(std::int64_t id, const Events& events) const {
        std::string all;
        for (const auto& event : events) {
            if (event.name == "pty:data:" + std::to_string(id)) {
                all += base::base64::decode(event.payload["data"].get<std::string>()).value_or("");
            }
        }
        return all;
    }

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

    test_support::TempDir dir_;
    std::optional<core::AppDb> db_;
    std::shared_ptr<test_support::RecordingPtyHost> host_;
    std::optional<pty::PtyState> state_;
};

TEST_F(TmuxTerminals, ProgramGetsItsOwnEnvironmentAndItsExitStatusIsRecorded) {
    pty::PtySpawnSpec launch;
    launch.program = "sh";
    // The pause keeps the session open long enough for the echoed text to reach the terminal
    // before the program ends.
    launch.args = {"-c", "echo \"v=$KT_VALUE\"; sleep 0.5; exit 5"};
    launch.cwd = dir_.path().string();
    launch.env = {{"KT_VALUE", "from-terminal"}};
    auto id = state_->spawn_process(host_, launch);
    ASSERT_TRUE(id) << id.error();
    auto session = state_->session(*id);
    ASSERT_TRUE(session);
    EXPECT_TRUE((*session)->tmux);
    const std::string name = (*session)->tmux_session;
    EXPECT_TRUE(std::regex_match(name, std::regex("kestrovan-pty-" + std::to_string(*id) + "-[0-9a-f]{12}"))) << name;

    EXPECT_EQ(wait_for_exit(*id), 5);
    EXPECT_NE(output_of(*id, host_->events()).find("v=from-terminal"), std::string::npos);
    // The ended program's session does not stay behind on the server.
    auto has = tmux({"has-session", "-t", "=" + name});
    // The "=" before the name makes tmux compare the whole name, not a prefix. A missing session
    // shows in the exit status, while this line only checks that tmux could be run.
    ASSERT_TRUE(has);
    EXPECT_FALSE(has->exit.success());
}

TEST_F(TmuxTerminals, DeathBySignalAndEachStartGetsAFreshSession) {
    pty::PtySpawnSpec launch;
    launch.program = "sh";
    launch.args = {"-c", "kill -KILL $$"};
    launch.cwd = dir_.path().string();
    auto first = state_->spawn_process(host_, launch);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(wait_for_exit(*first), 137);

    // A second registry (a later run of the application) starts at id 1 again, yet its session
    // is a new one: the name differs by its nonce.
    auto names = [](pty::PtyState& state, std::int64_t id) {
        // An unknown id gives an empty name. Two empty names would be equal and fail the later
        // comparison, so a missing session does not go unnoticed.
        auto session = state.session(id);
        return session ? (*session)->tmux_session : std::string();
    };
    pty::PtyOptions options;
    // Both registries use one server, where two sessions with the same name would collide.
    options.tmux_socket = state_->options().tmux_socket;
    pty::PtyState later(options);
    auto later_host = std::make_shared<test_support::RecordingPtyHost>(&*db_);
    launch.args = {"-c", "exit 0"};
    auto again = later.spawn_process(later_host, launch);
    ASSERT_TRUE(again);
    EXPECT_EQ(*first, *again);
    EXPECT_NE(names(*state_, *first), names(later, *again));
    // wait_for_exit looks at host_, so the second host is swapped in. The first one already holds
    // an exit event for the same id, with 137, and would answer for the wrong terminal.
    std::swap(host_, later_host);
    EXPECT_EQ(wait_for_exit(*again), 0);
    std::swap(host_, later_host);
    // TearDown waits only for host_, so the threads that hold the second host are waited for here,
    // before the store goes away.
    for (int i = 0; i < 1500 && later_host.use_count() > 1; ++i) std::this_thread::sleep_for(20ms);
}

}  // namespace

namespace {

// tmux reads a word ending in ";" as the end of its command: without care, the words after it
// would run as tmux commands (run-shell runs anything).
TEST_F(TmuxTerminals, WordsEndingInSemicolonStayArgumentsOfTheProgram) {
    const auto marker = dir_.path() / "ran";
    pty::PtySpawnSpec launch;
    launch.program = "sh";
    // The "sh" after the script becomes $0, so "$@" starts at "a;". printf repeats its format for
    // each argument, which puts every word in its own angle brackets and shows where it begins and
    // ends.
    launch.args = {"-c", "printf '<%s>' \"$@\" \"$KT_VALUE\"; sleep 0.5", "sh", "a;", "b\\;",
                   "run-shell", "touch " + marker.string()};
    launch.cwd = dir_.path().string();
    launch.env = {{"KT_VALUE", "v;"}};
    auto id = state_->spawn_process(host_, launch);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(wait_for_exit(*id), 0);
    EXPECT_NE(output_of(*id, host_->events()).find("<a;><b\\;><run-shell><touch " + marker.string() + "><v;>"),
              std::string::npos)
        << output_of(*id, host_->events());
    // The file appears only if tmux took "run-shell" and the touch after it as a command of its
    // own.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
