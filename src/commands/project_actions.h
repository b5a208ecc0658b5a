#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/models/project_records.h"
#include "core/projects/project_links.h"
#include "core/read/read_records.h"
#include "pty/pty_env.h"

namespace core {
class AppDb;
}
namespace pty {
class PtyState;
}

namespace commands {

inline constexpr std::uint16_t kActionTerminalCols = 100;
inline constexpr std::uint16_t kActionTerminalRows = 28;

// The store halves of the action commands: each does its store work and answers the value.
CommandResult<std::vector<core::ProjectActionSummary>> list_project_actions_in_db(
    core::AppDb& db, const models::ListProjectActionsCommand& input);
CommandResult<std::vector<core::ProjectActionSummary>> create_project_action_in_db(
    core::AppDb& db, const models::CreateProjectActionCommand& input);
CommandResult<std::vector<core::ProjectActionSummary>> delete_project_action_in_db(
    core::AppDb& db, const models::ProjectActionFileCommand& input);
CommandResult<core::DirectoryStatus> get_project_actions_directory_from_db(
    core::AppDb& db, const models::ProjectActionsDirectoryCommand& input);
CommandResult<core::DirectoryStatus> create_project_actions_directory_in_db(
    core::AppDb& db, const models::ProjectActionsDirectoryCommand& input);
// Records a finished run of the built-in action after checking its arguments.
CommandResult<core::ActionRunSummary> run_project_action_in_db(core::AppDb& db,
                                                               const models::RunProjectActionCommand& input);

// Where a run works, as stored ("~/" not expanded): the task's folder (its worktree when it has
// one) or the project's. A task of another project is refused.
CommandResult<std::string> action_working_directory(core::AppDb& db, const core::Project& project,
                                                    std::optional<std::int64_t> todo_id);

// The values of the action's declared arguments in declaration order, each one text. They reach
// the script as separate program arguments and never as script text, so no value needs quoting.
CommandResult<std::vector<std::string>> project_action_argument_values(const core::ProjectActionSummary& action,
                                                                       const std::optional<base::Json>& arguments);

struct ActionTask {
    std::int64_t id = 0;
    std::string display_id;
};

// The KESTROVAN_* variables of an action run; the task pair only with a task.
pty::EnvList project_action_environment(std::int64_t project_id, std::string_view project_name,
                                        std::string_view project_dir, std::string_view action_file_name,
                                        std::string_view action_title, const std::optional<ActionTask>& task);

// "bash" for "shell", "python3" for "python"; nothing for any other runtime.
std::optional<std::string> action_program(std::string_view runtime);

// Starts a script action in a new terminal and records the running run.
CommandResult<core::ActionRunSummary> run_project_action_with_pty(const std::shared_ptr<AppHandle>& app,
                                                                  core::AppDb& db, pty::PtyState& terminals,
                                                                  const models::RunProjectActionCommand& input);

}  // namespace commands

// The desktop's action commands: the store halves above, the opener and the change events.
namespace commands::project_actions {

CommandResult<std::vector<core::ProjectActionSummary>> create_project_action(
    AppHandle& app, core::AppDb& db, const models::CreateProjectActionCommand& input);
CommandResult<std::vector<core::ProjectActionSummary>> delete_project_action(
    AppHandle& app, core::AppDb& db, const models::ProjectActionFileCommand& input);
CommandResult<core::DirectoryStatus> open_project_action(AppHandle& app, core::AppDb& db,
                                                         const models::ProjectActionFileCommand& input);
CommandResult<core::DirectoryStatus> open_project_folder(AppHandle& app, core::AppDb& db,
                                                         const models::ProjectActionsDirectoryCommand& input);
CommandResult<core::DirectoryStatus> open_project_actions_directory(
    AppHandle& app, core::AppDb& db, const models::ProjectActionsDirectoryCommand& input);
CommandResult<core::DirectoryStatus> create_project_actions_directory(
    AppHandle& app, core::AppDb& db, const models::ProjectActionsDirectoryCommand& input);

// The built-in action opens the working folder; any other starts its script in a terminal.
CommandResult<core::ActionRunSummary> run_project_action(const std::shared_ptr<AppHandle>& app, core::AppDb& db,
                                                         pty::PtyState& terminals,
                                                         const models::RunProjectActionCommand& input);

}  // namespace commands::project_actions
