/*
 * Checks the way from a stored list of opener commands to a terminal window attached to a tmux
 * session. The first three tests take the steps singly: filling placeholders, turning a default
 * list into the terminals found on a PATH, and writing the attach script. The fixture tests then
 * run the whole open command against a real tmux server on its own socket and share one database
 * and registry. In those, a terminal has to be started while the tmux setting is on before it can
 * be opened outside. They are skipped where tmux cannot be run.
 */
#include "commands/external_terminals.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/terminal_fixture.h"
#include "platform/process.h"
#include "core/projects/terminal_openers.h"
#include "pty/external_terminal.h"

namespace {

using namespace std::chrono_literals;
using terminal_fixture::read_file;

TEST(OpenerTemplates, PlaceholdersAreReplacedInOnePass) {
    // The cwd value itself contains {commandFile}. A replacer that scanned its own output again
    // would put the script path inside the folder name, which the first case below would catch.
    pty::ExternalTerminalValues values{"7", "'kestrovan-pty-7-n'", "'Plovendale KES-1'", "'/w/{commandFile}'",
                                       "'tmux attach'", "'/d/pty-7.command'"};
    struct Case {
        std::string opener, command;
    };
    // Adjacent placeholders need no separator, so {ptyId}{ptyId} gives 77. An unknown name and a
    // brace that is never closed stay in the command as typed.
    for (const auto& c : std::vector<Case>{
             {"term --title={title} --cwd={cwd} -e {commandFile}",
              "term --title='Plovendale KES-1' --cwd='/w/{commandFile}' -e '/d/pty-7.command'"},
             {"x {ptyId}{ptyId} {session} {tmuxCommand}", "x 77 'kestrovan-pty-7-n' 'tmux attach'"},
             {"{unknown} {title", "{unknown} {title"},
         }) {
        EXPECT_EQ(pty::fill_opener_template(c.opener, values), c.command);
    }
}

TEST(OpenerTemplates, EitherDefaultBecomesTheInstalledTerminalsInPreferenceOrder) {
    test_support::TempDir dir;
    // kitty is expected ahead of xterm although xterm is created first, so the order comes from
    // the known-terminal table. not-a-terminal is executable too, but is not in the result.
    for (const char* name : {"xterm", "kitty", "not-a-terminal"}) {
        std::ofstream(dir / name) << "#!/bin/sh\n";
        ::chmod((dir / name).c_str(), 0755);
    }
    // This name would match a known terminal, but the file has no execute bit and must be passed
    // over.
    std::ofstream(dir / "konsole") << "not executable";
    // The first PATH entry does not exist, so the search has to carry on to the next directory.
    const std::string path = "/nonexistent:" + dir.path().string();
    for (const std::string_view stored : {core::kDefaultExternalTerminalOpeners, core::kForeignDefaultExternalTerminalOpeners}) {
        EXPECT_EQ(pty::effective_external_terminal_openers(stored, path),
                  "kitty --title {title} --directory {cwd} {commandFile}, "
                  "cd {cwd} && exec xterm -T {title} -e {commandFile}")
            << stored;
        // With no terminal found the result is an empty string, not the stored default.
        EXPECT_EQ(pty::effective_external_terminal_openers(stored, "/nonexistent"), "") << stored;
    }
    // A list that is not one of the defaults comes back unchanged, with no check that my-term is
    // installed.
    EXPECT_EQ(pty::effective_external_terminal_openers("my-term {cwd}", path), "my-term {cwd}");
}

TEST(AttachScript, WrittenWhole_Mode0700_AndReplaced) {
    test_support::TempDir dir;
    const auto script = dir / "pty-3.command";
    // The script path is already taken by a file without execute bits, so both the contents and
    // the mode have to come from the new write.
    std::ofstream(script) << "old contents that are longer than the new ones\n";
    ASSERT_TRUE(pty::write_attach_script(script, pty::attach_script_text("kestrovan", "kestrovan-pty-3-ab")));
    EXPECT_EQ(read_file(script), "#!/bin/sh\nexec tmux -L kestrovan attach-session -t 'kestrovan-pty-3-ab'\n");
    struct stat info {};
    ASSERT_EQ(::stat(script.c_str(), &info), 0);
    // The mask 07777 keeps the setuid, setgid and sticky bits as well, so a stray one of those
    // would fail the comparison too.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    // One entry in the directory means that writing left no helper file beside the script.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u);
    // A missing parent folder is reported as failure; it is not created.
    EXPECT_FALSE(pty::write_attach_script(dir / "missing" / "pty-3.command", "x"));
}

// Gives false both when the process cannot be started and when it exits with an error.
bool tmux_installed() {
    platform::ProcessOptions options;
    options.argv = {"tmux", "-V"};
    auto ran = platform::run_process(options);
    return ran && ran->exit.success();
}

// Terminals inside tmux on a private server.
class ExternalTerminals : public terminal_fixture::TerminalFixture {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp here, so registry_ is not filled by this method, yet
        // googletest still calls TearDown.
        if (!tmux_installed()) GTEST_SKIP() << "tmux is not installed";
        TerminalFixture::SetUp();
        pty::PtyOptions options;
        // The process id in the socket name keeps test processes running side by side on separate
        // servers, away from the user's own tmux.
        options.tmux_socket = "kestrovan-ext-test-" + std::to_string(::getpid());
        registry_.emplace(options);
        command_store::exec(*db_, "UPDATE app_settings SET terminal_tmux_enabled = 1");
        // The shell blocks on read, which keeps the tmux session alive while a test looks at it.
        install("fake-shell", "#!/bin/bash\nread line\n");
        shell_.emplace("SHELL", (bin_ / "fake-shell").string());
    }
    void TearDown() override {
        // The check covers a skipped SetUp. The result of kill-server is ignored because a test
        // may not have started a server.
        if (registry_) {
            [[maybe_unused]] auto killed = tmux({"kill-server"});
        }
        TerminalFixture::TearDown();
    }

    base::Result<platform::ProcessOutput> tmux(std::vector<std::string> args) {
        platform::ProcessOptions options;
        // The socket name is read from the registry, so this helper talks to the same server as
        // the code under test.
        options.argv = {"tmux", "-L", registry_->options().tmux_socket};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.timeout = 20000ms;
        return platform::run_process(options);
    }

    void set_openers(const std::string& openers) {
        auto locked = db_->lock_conn();
        // The list is bound as a parameter, so quotes inside an opener need no escaping. A failed
        // ASSERT here leaves just this helper, and the calling test goes on.
        ASSERT_TRUE(core::sql::execute(locked.conn(), "UPDATE app_settings SET external_terminal_openers = ?1", openers));
    }

    commands::CommandResult<void> open(std::int64_t pty_id) {
        return commands::open_external_terminal(*app_, *db_, *registry_, {pty_id});
    }

    std::filesystem::path script(std::int64_t pty_id) const {
        return dir_ / "data" / "external-terminals" / ("pty-" + std::to_string(pty_id) + ".command");
    }

    std::optional<test_support::ScopedEnv> shell_;
};

TEST_F(ExternalTerminals, TheOpenerGetsQuotedValuesAndTheScriptAttaches) {
    // The apostrophe would end a plain single-quoted shell word, and {title} would be replaced if
    // filled values were scanned again. The folder must come through with both intact.
    const auto folder = dir_ / "it's {title}";
    std::filesystem::create_directories(folder);
    {
        // The inner block gives the connection lock back before the later calls use the database.
        auto locked = db_->lock_conn();
        ASSERT_TRUE(core::sql::execute(locked.conn(), "UPDATE projects SET working_directory = ?1", folder.string()));
    }
    auto started = start("terminal", std::nullopt);
    ASSERT_TRUE(started) << started.error();
    const auto id = started->pty_id;
    const auto session = registry_->session(id).value()->tmux_session;

    const auto out = dir_ / "opener.out";
    // Commas separate entries: the blank first one is skipped, the printf runs, and never-used is
    // not reached after that success. printf repeats its format for each argument, so a value that
    // lost its quoting, such as a title with a space, would spread over two lines.
    set_openers(" , printf '%s\\n' {ptyId} {session} {title} {cwd} {tmuxCommand} {commandFile} > '" + out.string() +
                "', never-used");
    ASSERT_TRUE(open(id));
    // The shell creates the output file before printf fills it, so the wait looks for the ending
    // of the last value.
    ASSERT_TRUE(wait_until([&] { return read_file(out).size() > 0 && read_file(out).ends_with(".command\n"); }));
    const std::string socket = registry_->options().tmux_socket;
    // {tmuxCommand} arrives as one argument: the outer quoting is gone, while the quotes around
    // the session name remain.
    EXPECT_EQ(read_file(out), std::to_string(id) + "\n" + session + "\nPlovendale " +
                                  db_->get_todo(todo_)->display_id + "\n" + folder.string() + "\ntmux -L " + socket +
                                  " attach-session -t '" + session + "'\n" + script(id).string() + "\n");
    EXPECT_EQ(read_file(script(id)), "#!/bin/sh\nexec tmux -L " + socket + " attach-session -t '" + session + "'\n");

}

TEST_F(ExternalTerminals, RefusalsAndEmptyOpenerLists) {
    auto started = start("terminal", std::nullopt);
    ASSERT_TRUE(started) << started.error();
    const auto id = started->pty_id;

    EXPECT_EQ(open(999).error(), "unknown pty session: 999");
    // Entries that are blank after trimming do not count, so this list is the same as none.
    set_openers(" , ,, ");
    EXPECT_EQ(open(id).error(), "no external terminal openers configured");
    // The script is on disk even though the list named nothing to launch.
    EXPECT_TRUE(std::filesystem::exists(script(id)));

    for (const std::string_view stored : {core::kDefaultExternalTerminalOpeners, core::kForeignDefaultExternalTerminalOpeners}) {
        set_openers(std::string(stored));
        // PATH is cut down to the fixture's own folder so that terminals installed on the machine
        // cannot be found.
        test_support::ScopedEnv bare_path("PATH", bin_.string());
        const auto none = open(id);
        ASSERT_FALSE(none);
        // A default list that matches nothing gets a different message from a blank one. Only the
        // start and end of the tried names are compared, so the middle of the table may change.
        EXPECT_TRUE(none.error().starts_with("no terminal application found on PATH (tried gnome-terminal, konsole"))
            << none.error();
        EXPECT_TRUE(none.error().ends_with("xterm, x-terminal-emulator); set the external terminal openers in App Settings"))
            << none.error();
    }

    // The setting is read when opening, so a terminal already running in tmux is refused as well.
    command_store::exec(*db_, "UPDATE app_settings SET terminal_tmux_enabled = 0");
    EXPECT_EQ(open(id).error(), "tmux external terminals are disabled");
}

TEST_F(ExternalTerminals, ATerminalStartedWithoutTmuxCannotBeOpenedOutside) {
    command_store::exec(*db_, "UPDATE app_settings SET terminal_tmux_enabled = 0");
    auto started = start("terminal", std::nullopt);
    ASSERT_TRUE(started) << started.error();
    // The setting is on again here, so the refusal below must come from how the terminal was
    // started.
    command_store::exec(*db_, "UPDATE app_settings SET terminal_tmux_enabled = 1");
    EXPECT_EQ(open(started->pty_id).error(), "terminal was not started with tmux enabled");
}

// Needs a display: `make test` and the xvfb wrapper in ctest run it under Xvfb.
TEST_F(ExternalTerminals, XtermAttachesASecondClientToTheSession) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    if (::access("/usr/bin/xterm", X_OK) != 0) GTEST_SKIP() << "xterm is not installed";
    auto started = start("terminal", std::nullopt);
    ASSERT_TRUE(started) << started.error();
    const auto session = registry_->session(started->pty_id).value()->tmux_session;
    // Counts one output line per client. A failed tmux call counts as zero, which lets the waits
    // below try again.
    const auto clients = [&] {
        auto listed = tmux({"list-clients", "-t", session});
        if (!listed || !listed->exit.success()) return std::size_t{0};
        std::size_t lines = 0;
        for (const char c : listed->stdout_text) lines += c == '\n';
        return lines;
    };
    // The terminal's own client must be attached first; otherwise a later count of 2 would not
    // show that xterm joined.
    ASSERT_TRUE(wait_until([&] { return clients() == 1; }));

    // The installed-terminal list, as a store with the original default gets it, narrowed to xterm.
    std::string xterm;
    for (const auto& known : core::kTerminalApps) {
        if (known.program == "xterm") xterm = known.opener;
    }
    set_openers(xterm);
    ASSERT_TRUE(open(started->pty_id));
    EXPECT_TRUE(wait_until([&] { return clients() == 2; })) << clients();
}

}  // namespace
