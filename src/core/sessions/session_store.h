#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/worktrees/actions.h"
#include "core/sessions/agent_sessions.h"
#include "core/store/base_types.h"
#include "base/error.h"
#include "core/store/models.h"
#include "core/projects/project_links.h"
#include "core/read/read_models.h"
#include "core/projects/settings.h"
#include "core/read/snapshot.h"
#include "core/store/sqlite.h"
#include "core/tasks/time_tracking.h"
#include "core/tasks/todo_fields.h"
#include "core/worktrees/worktrees.h"

namespace core {

class AppDb;

// Execution-terminal rows and agent sessions of tasks.
// Part of `AppDb`: every method takes the store lock once for its whole run.
class SessionStore {
public:
    // Execution terminals
    // No event is written by these; rows live only while the desktop application runs.
    Result<ExecutionTerminalSummary> record_execution_terminal(std::int64_t todo_id, std::int64_t pty_id,
                                                               std::string_view kind, std::string_view label);
    // None when the PTY has no row.
    Result<std::optional<ExecutionTerminalSummary>> rename_execution_terminal(std::int64_t pty_id,
                                                                              std::string_view label);
    // The row as it was before deletion; none when there was none.
    Result<std::optional<ExecutionTerminalSummary>> close_execution_terminal_for_pty(std::int64_t pty_id);
    // Records how the process ended; a merge terminal that exits with 0 also stamps the task's
    // worktree as merged.
    Result<std::optional<ExecutionTerminalSummary>> finish_execution_terminal_for_pty(std::int64_t pty_id,
                                                                                      std::int64_t exit_code);

    // Agent sessions
    Result<AgentSessionSummary> create_agent_session(const NewAgentSession& input);
    // Deletes the running session's row; yields its task.
    Result<std::int64_t> stop_agent_session(std::string_view session_id, const Actor& actor);
    Result<std::optional<std::int64_t>> agent_session_pty_id(std::string_view session_id);
    // Ends every running session of the PTY; yields the most recently updated one.
    Result<std::optional<AgentSessionSummary>> finish_agent_session_for_pty(std::int64_t pty_id,
                                                                           std::int64_t exit_code);
    // Neither recording overwrites a provider session id that is already set.
    Result<std::optional<AgentSessionSummary>> record_agent_session_provider_session_for_todo(
        std::int64_t todo_id, std::string_view provider_session_id);
    Result<std::optional<AgentSessionSummary>> record_agent_session_provider_session_from_pty(
        std::int64_t pty_id, std::string_view provider_session_id);

protected:
    SessionStore() = default;
    ~SessionStore() = default;

private:
    AppDb& db();
};

}  // namespace core
