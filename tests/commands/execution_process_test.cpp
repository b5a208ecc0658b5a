/*
 * Checks how a kind of terminal, a folder, a prompt and the settings become a program with
 * arguments, without starting anything. Two builders are covered. The execution builder demands a
 * prompt for a fresh agent run but leaves it out of the arguments, while the agent builder puts it
 * on the command line together with the conversation id. The rest covers the normalizing of kinds
 * and the quoting of shell words that such command lines depend on.
 */
#include "commands/execution_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/temp_dir.h"

namespace {

using Args = std::vector<std::string>;

// Codex comes first, Claude second, so settings("codex", "") blanks the Claude path. The other
// fields keep their defaults; there is no path for omp here, and its builds run plain `omp`.
core::AppSettingsSummary settings(std::string codex = "codex", std::string claude = "claude") {
    core::AppSettingsSummary s;
    s.codex_path = std::move(codex);
    s.claude_path = std::move(claude);
    return s;
}

// Input is trimmed and lowered before the lookup, and the error shows the lowered form.
// `worktree_merge` is a known kind here, although the execution builder below refuses it.
TEST(ExecutionProcess, KindsNormalizeOrNameTheLoweredKind) {
    EXPECT_EQ(commands::normalized_execution_terminal_kind("  CODEX \t").value(), "codex");
    EXPECT_EQ(commands::normalized_execution_terminal_kind("Terminal").value(), "terminal");
    EXPECT_EQ(commands::normalized_execution_terminal_kind("worktree_merge").value(), "worktree_merge");
    EXPECT_EQ(commands::normalized_execution_terminal_kind(" Codex-CLI ").error(),
              "unknown execution terminal kind: codex-cli");
}

// An unset `resume` means a fresh run. One that is set but blank still means a resume, and fails
// for want of a session id instead of a prompt. When `program` is empty the test reads `error` and
// ignores `args`.
struct BuildCase {
    const char* name;
    std::string kind;
    std::string cwd;
    std::optional<std::string> prompt;
    std::optional<std::string> resume;
    core::AppSettingsSummary settings;
    std::string program;  // empty when the build fails
    Args args;
    std::string error;
};

class ExecutionBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(ExecutionBuild, BuildsOrFails) {
    const auto& c = GetParam();
    // Pins the shell, so the terminal row can expect /bin/bash on whatever machine runs the test.
    test_support::ScopedEnv shell("SHELL", "/bin/bash");
    // The views point into the test parameter, which outlives the call.
    const auto built = commands::build_execution_process_command(
        c.settings, c.kind, c.cwd, c.prompt ? std::optional<std::string_view>(*c.prompt) : std::nullopt,
        c.resume ? std::optional<std::string_view>(*c.resume) : std::nullopt);
    if (c.program.empty()) {
        ASSERT_FALSE(built) << built->command;
        EXPECT_EQ(built.error(), c.error);
        return;
    }
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->program, c.program);
    EXPECT_EQ(built->args, c.args);
    // The folder comes back trimmed: " /w/dir " is returned as "/w/dir".
    EXPECT_EQ(built->cwd, std::string(base::text::trim(c.cwd)));
    // `command` is the text form of the same launch and must agree with the program and arguments.
    EXPECT_EQ(built->command, commands::shell_join(built->program, built->args));
}

// Some rows fix the order of checks by breaking two things at once: a blank folder is reported
// before an unknown kind, and a blank prompt before a blank Codex path. A fresh Codex run passes
// the folder with --cd, but a resumed one does not. The terminal kind takes neither the prompt nor
// the session id. Row names become test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ExecutionBuild,
    ::testing::Values(
        BuildCase{"codex_fresh", " Codex ", " /w/dir ", "fix it", std::nullopt, settings(), "codex",
                  {"--yolo", "--cd", "/w/dir"}, ""},
        BuildCase{"codex_resume", "codex", "/w", std::nullopt, "  0199-abc  ", settings("/opt/codex"), "/opt/codex",
                  {"--yolo", "resume", "0199-abc"}, ""},
        BuildCase{"codex_blank_prompt", "codex", "/w", "   ", std::nullopt, settings(), "", {},
                  "prompt is required"},
        BuildCase{"codex_missing_prompt", "codex", "/w", std::nullopt, std::nullopt, settings(), "", {},
                  "prompt is required"},
        BuildCase{"blank_prompt_before_blank_path", "codex", "/w", " ", std::nullopt, settings(" "), "", {},
                  "prompt is required"},
        BuildCase{"codex_blank_path", "codex", "/w", "p", std::nullopt, settings(" "), "", {},
                  "Codex path is required"},
        BuildCase{"codex_blank_resume", "codex", "/w", std::nullopt, " ", settings(), "", {},
                  "Codex session id is required"},
        BuildCase{"claude_fresh", "claude", "/w", "p", std::nullopt, settings(), "claude",
                  {"--dangerously-skip-permissions"}, ""},
        BuildCase{"claude_resume", "claude", "/w", std::nullopt, " id-1 ", settings(), "claude",
                  {"--dangerously-skip-permissions", "--resume", "id-1"}, ""},
        BuildCase{"claude_blank_path", "claude", "/w", "p", std::nullopt, settings("codex", ""), "", {},
                  "Claude path is required"},
        BuildCase{"omp_fresh", "OMP", "/w", "p", std::nullopt, settings(), "omp", {"--yolo"}, ""},
        BuildCase{"omp_resume", "omp", "/w", std::nullopt, "s1", settings(), "omp", {"--yolo", "--resume", "s1"}, ""},
        BuildCase{"omp_blank_resume", "omp", "/w", std::nullopt, "", settings(), "", {}, "OMP session id is required"},
        BuildCase{"terminal_ignores_prompt", "terminal", "/w", "p", "r", settings(), "/bin/bash", {}, ""},
        BuildCase{"merge_refused", "worktree_merge", "/w", "p", std::nullopt, settings(), "", {},
                  "unknown execution terminal kind: worktree_merge"},
        BuildCase{"blank_folder_first", "nonsense", "  ", "p", std::nullopt, settings(), "", {},
                  "working directory is required"},
        BuildCase{"unknown_kind", "Foo", "/w", "p", std::nullopt, settings(), "", {},
                  "unknown execution terminal kind: foo"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// An unset SHELL and a blank one differ: the first falls back to a shell found elsewhere, the
// second is an error. The inner block ends the first override before the second one starts.
TEST(ExecutionProcess, TerminalWithoutShellRunsTheAccountsShellAndRefusesABlankShell) {
    {
        // Started without SHELL (a service or a container): the shell must still be one that runs here.
        test_support::ScopedEnv shell("SHELL", std::nullopt);
        const auto launch =
            commands::build_execution_process_command(settings(), "terminal", "/w", std::nullopt, std::nullopt);
        ASSERT_TRUE(launch) << launch.error();
        EXPECT_TRUE(launch->program.starts_with('/')) << launch->program;
        // The fallback must be an executable file on this machine, not just a path that looks
        // right.
        EXPECT_EQ(access(launch->program.c_str(), X_OK), 0) << launch->program;
    }
    test_support::ScopedEnv shell("SHELL", "   ");
    EXPECT_EQ(commands::build_execution_process_command(settings(), "terminal", "/w", std::nullopt, std::nullopt)
                  .error(),
              "shell path is required");
}

// The trimmed prompt and the conversation block form one last argument: " kestrovan-1 " and "  do
// it " lose their outer spaces before they are joined. In `command` that argument stands in double
// quotes with its line ends written as \n, which keeps the text on one line.
TEST(ExecutionProcess, AgentBuildPutsPromptAndConversationBlockOnTheCommandLine) {
    const auto codex = commands::build_agent_process_command(settings(), " Codex ", " /w ", " kestrovan-1 ", "  do it ");
    ASSERT_TRUE(codex) << codex.error();
    EXPECT_EQ(codex->program, "codex");
    EXPECT_EQ(codex->args, (Args{"--yolo", "--cd", "/w",
                                 "do it\n\nKestrovan session context:\n- Kestrovan conversation ID: kestrovan-1\n"}));
    const auto claude = commands::build_agent_process_command(settings(), "CLAUDE", "/w", "c", "p");
    ASSERT_TRUE(claude) << claude.error();
    EXPECT_EQ(claude->args,
              (Args{"--dangerously-skip-permissions", "p\n\nKestrovan session context:\n- Kestrovan conversation ID: c\n"}));
    EXPECT_EQ(claude->command,
              "claude --dangerously-skip-permissions \"p\\n\\nKestrovan session context:\\n- Kestrovan conversation "
              "ID: c\\n\"");
}

// Each row spoils one input. OMP is refused here although the execution builder accepts it, and
// the error names it trimmed and lowered. The blank path is tested apart from the table because it
// needs other settings.
TEST(ExecutionProcess, AgentBuildChecksInOrder) {
    struct Case {
        std::string provider, cwd, conversation, prompt, error;
    };
    for (const auto& c : std::vector<Case>{
             {"codex", " ", "c", "p", "working directory is required"},
             {"codex", "/w", " ", "p", "conversation id is required"},
             {"Claude", "/w", "c", "  ", "prompt is required"},
             {" OMP ", "/w", "c", "p", "unknown agent provider: omp"},
         }) {
        const auto built = commands::build_agent_process_command(settings(), c.provider, c.cwd, c.conversation, c.prompt);
        ASSERT_FALSE(built) << c.provider;
        EXPECT_EQ(built.error(), c.error);
    }
    EXPECT_EQ(commands::build_agent_process_command(settings(" "), "codex", "/w", "c", "p").error(),
              "Codex path is required");
}

// Neither trims nor adds anything; a missing prompt becomes empty text.
TEST(ExecutionProcess, PromptForExecutionIsUnchanged) {
    EXPECT_EQ(commands::agent_prompt_for_execution(std::nullopt), "");
    EXPECT_EQ(commands::agent_prompt_for_execution(std::string("  keep  ")), "  keep  ");
}

// Plain paths stay bare and other text goes into single quotes. A single quote cannot stand inside
// those, so the word is closed, the quote is added in double quotes, and the word is opened again:
// it's becomes 'it'"'"'s'. Empty text stays empty and gets no quotes.
TEST(Quoting, ShellWordTable) {
    struct Case {
        std::string text, word;
    };
    for (const auto& c : std::vector<Case>{
             {"", ""},
             {"/usr/bin/env", "/usr/bin/env"},
             {"it's", "'it'\"'\"'s'"},
             {"two words", "'two words'"},
             {"$HOME;rm", "'$HOME;rm'"},
             {"''", "''\"'\"''\"'\"''"},
         }) {
        EXPECT_EQ(commands::shell_script_arg(c.text), c.word) << c.text;
    }
}

}  // namespace
