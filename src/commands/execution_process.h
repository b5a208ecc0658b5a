#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/command_error.h"
#include "commands/process_command.h"
#include "core/projects/settings.h"

// What runs in an execution terminal or an agent session, described before anything starts.
namespace commands {

// Trimmed and ASCII-lower-cased: "terminal", "codex", "claude", "omp" or "worktree_merge";
// anything else is "unknown execution terminal kind: {kind}".
CommandResult<std::string> normalized_execution_terminal_kind(std::string_view kind);

// The CLIs start idle: the prompt is checked here but typed later, so it is never an argument.
// A resume id reopens that provider session instead.
CommandResult<ProcessCommandSpec> build_execution_process_command(const core::AppSettingsSummary& settings,
                                                                  std::string_view kind,
                                                                  std::string_view working_directory,
                                                                  std::optional<std::string_view> prompt,
                                                                  std::optional<std::string_view> resume_session_id);

// Codex or Claude with the prompt and a block naming the conversation on the command line.
CommandResult<ProcessCommandSpec> build_agent_process_command(const core::AppSettingsSummary& settings,
                                                              std::string_view provider,
                                                              std::string_view working_directory,
                                                              std::string_view conversation_id,
                                                              std::string_view prompt);

// How the user picks another program for a kind or provider ("set the Codex path in App
// Settings"), for the words of a start failure; empty where no setting names the program.
std::string_view execution_program_setting(std::string_view kind);

// The prompt exactly as given; empty when there is none.
std::string agent_prompt_for_execution(const std::optional<std::string>& prompt);

}  // namespace commands
