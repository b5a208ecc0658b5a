#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/store/base_types.h"
#include "base/error.h"
#include "core/read/read_records.h"
#include "core/store/sqlite.h"

namespace core {

// What the desktop application knows when it has started an agent CLI in a terminal.
struct NewAgentSession {
    std::int64_t todo_id = 0;
    std::string conversation_id;
    std::string provider;  // any case, white space around allowed
    std::string command;
    std::string working_directory;
    std::optional<std::string> provider_session_id;
    std::int64_t pty_id = 0;
};

namespace agent_sessions {

// The summary of one session as its project's session list shows it; "agent session was not
// recorded" when the list does not hold it.
Result<AgentSessionSummary> session_summary_locked(sql::Connection& conn, std::int64_t project_id,
                                                   std::string_view session_id);

}  // namespace agent_sessions
}  // namespace core
