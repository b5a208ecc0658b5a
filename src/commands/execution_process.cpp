/*
 * Translates a terminal kind or agent provider into a program, an argument list, a working
 * directory and a joined command line, without starting anything. Both builders check their text
 * inputs first, pick a branch by the normalized name and end in the same helper, which fills in
 * the joined form. They differ in the prompt: the terminal builder only requires one for a fresh
 * CLI session, while the agent builder puts it in the arguments.
 */
#include "commands/execution_process.h"

#include <array>
#include <cstdlib>
#include <vector>

#include "base/text.h"
#include "platform/user_shell.h"

namespace commands {

namespace {

// A name listed here is accepted as a kind, which does not mean it can be built: "worktree_merge"
// normalizes fine, yet build_execution_process_command refuses it.
constexpr std::array<std::string_view, 5> kKinds = {"omp", "codex", "claude", "terminal", "worktree_merge"};

std::string unknown_kind(std::string_view kind) { return "unknown execution terminal kind: " + std::string(kind); }

std::string user_shell() {
    const char* shell = std::getenv("SHELL");
    // The account's shell stands in when SHELL is unset or is not valid UTF-8.
    if (shell == nullptr || !base::text::is_valid_utf8(shell)) return platform::account_shell();
    return shell;
}

ProcessCommandSpec finished(std::string program, std::vector<std::string> args, std::string cwd) {
    ProcessCommandSpec launch{std::move(program), std::move(args), std::move(cwd), {}};
    // Joins from the struct's own fields, because the parameters have already been moved from.
    launch.command = shell_join(launch.program, launch.args);
    return launch;
}

}  // namespace

CommandResult<std::string> normalized_execution_terminal_kind(std::string_view kind) {
    std::string normalized = base::text::ascii_lower(base::text::trim(kind));
    for (const auto known : kKinds) {
        if (normalized == known) return normalized;
    }
    return std::unexpected(unknown_kind(normalized));
}

CommandResult<ProcessCommandSpec> build_execution_process_command(const core::AppSettingsSummary& settings,
                                                                  std::string_view kind,
                                                                  std::string_view working_directory,
                                                                  std::optional<std::string_view> prompt,
                                                                  std::optional<std::string_view> resume_session_id) {
    std::string cwd = TRY(required_command_text("working directory", working_directory));
    const std::string normalized = TRY(normalized_execution_terminal_kind(kind));
    std::vector<std::string> args;
    // A missing prompt becomes empty text, so it meets the same check as an empty one. The checked
    // text is dropped, which keeps it out of the arguments.
    const auto require_prompt = [&]() -> CommandResult<void> {
        TRY(required_command_text("prompt", prompt.value_or("")));
        return {};
    };
    if (normalized == "omp") {
        args.push_back("--yolo");
        // Resuming needs no prompt, and one that is given is ignored.
        if (resume_session_id) {
            args.push_back("--resume");
            args.push_back(TRY(required_command_text("OMP session id", *resume_session_id)));
        } else {
            TRY(require_prompt());
        }
        return finished("omp", std::move(args), std::move(cwd));
    }
    if (normalized == "codex") {
        args.push_back("--yolo");
        // For directory "/w" a fresh start gives --yolo --cd /w, and resuming "s1" gives --yolo
        // resume s1. Here resume is a bare word, unlike the --resume flag of the other two, and
        // the directory then travels only in the spec.
        if (resume_session_id) {
            args.push_back("resume");
            args.push_back(TRY(required_command_text("Codex session id", *resume_session_id)));
        } else {
            TRY(require_prompt());
            args.push_back("--cd");
            args.push_back(cwd);
        }
        std::string program = TRY(required_command_text("Codex path", settings.codex_path));
        return finished(std::move(program), std::move(args), std::move(cwd));
    }
    if (normalized == "claude") {
        args.push_back("--dangerously-skip-permissions");
        if (resume_session_id) {
            args.push_back("--resume");
            args.push_back(TRY(required_command_text("Claude session id", *resume_session_id)));
        } else {
            TRY(require_prompt());
        }
        std::string program = TRY(required_command_text("Claude path", settings.claude_path));
        return finished(std::move(program), std::move(args), std::move(cwd));
    }
    // Prompt and resume id play no part for a plain shell, which gets no arguments.
    if (normalized == "terminal") {
        std::string program = TRY(required_command_text("shell path", user_shell()));
        return finished(std::move(program), {}, std::move(cwd));
    }
    // Commit-and-merge terminals run a script the worktree commands write.
    return std::unexpected(unknown_kind(normalized));
}

CommandResult<ProcessCommandSpec> build_agent_process_command(const core::AppSettingsSummary& settings,
                                                              std::string_view provider,
                                                              std::string_view working_directory,
                                                              std::string_view conversation_id,
                                                              std::string_view prompt) {
    std::string cwd = TRY(required_command_text("working directory", working_directory));
    const std::string conversation = TRY(required_command_text("conversation id", conversation_id));
    const std::string trimmed_prompt = TRY(required_command_text("prompt", prompt));
    const std::string normalized = base::text::to_lower(base::text::trim(provider));
    // The block follows the prompt after a blank line inside one argument, so prompt "Fix it" and
    // conversation "42" still reach the program as a single string.
    const std::string prompt_arg = trimmed_prompt + "\n\nKestrovan session context:\n- Kestrovan conversation ID: " +
                                   conversation + "\n";
    if (normalized == "codex") {
        std::string program = TRY(required_command_text("Codex path", settings.codex_path));
        // The list copies cwd, which leaves the original intact for the move on the next line.
        std::vector<std::string> args = {"--yolo", "--cd", cwd, prompt_arg};
        return finished(std::move(program), std::move(args), std::move(cwd));
    }
    if (normalized == "claude") {
        std::string program = TRY(required_command_text("Claude path", settings.claude_path));
        std::vector<std::string> args = {"--dangerously-skip-permissions", prompt_arg};
        return finished(std::move(program), std::move(args), std::move(cwd));
    }
    return std::unexpected("unknown agent provider: " + normalized);
}

// The results are literals, so the view outlives the local string. "omp" yields nothing because
// its program name is fixed, and "terminal" because its program comes from the environment or the
// account.
std::string_view execution_program_setting(std::string_view kind) {
    const std::string normalized = base::text::to_lower(base::text::trim(kind));
    if (normalized == "codex") return "set the Codex path in App Settings";
    if (normalized == "claude") return "set the Claude path in App Settings";
    return {};
}

// An absent prompt and an empty one look the same to the caller.
std::string agent_prompt_for_execution(const std::optional<std::string>& prompt) { return prompt.value_or(""); }

}  // namespace commands
