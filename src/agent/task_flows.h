#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "core/db.h"
#include "core/read/read_records.h"
#include "core/store/models.h"
#include "core/tasks/todo_state.h"

// What an agent does to one task, the same through the command line and MCP: read it with its
// messages, change its state, leave a message.
namespace agent {

// The task as agents see it: everything but the journal, which is the user's own.
base::Json agent_safe_todo_value(core::TodoSummary todo);

// {"messages": [...], "todo": the agent-safe task} of the task in its project's snapshot. A task
// missing there is `core::todo_not_found`; store errors pass through.
base::Result<base::Json> task_with_messages(core::AppDb& store, std::int64_t todo_id);

// What a door does once a change is committed. Neither call can fail the change.
class ChangeListener {
public:
    virtual ~ChangeListener() = default;
    // The windows are told of the change (the command line's are told by the file watcher).
    virtual void changed(std::int64_t /*todo_id*/) {}
    // Only for "Ready to Test" and "Needs Feedback".
    virtual void reached_review(std::int64_t todo_id, core::TodoState state,
                                const std::optional<std::string>& message) = 0;
};

struct StateChange {
    std::int64_t todo_id = 0;
    core::TodoState state = core::TodoState::ToDo;
    core::Actor actor;
    std::optional<std::string> message;
    std::optional<std::string> conversation_id;
    std::optional<std::string> link;
};

struct MessageChange {
    std::int64_t todo_id = 0;
    core::Actor actor;
    std::string text;  // the store trims it
    std::optional<core::TodoState> state;
    std::optional<std::string> conversation_id;
    std::optional<std::string> link;
};

// One transaction each; then the conversation id goes on the task's agent session (its outcome
// ignored), then the listener hears of it. A store error fails before anything after the write.
base::Unit change_state(core::AppDb& store, const StateChange& change, ChangeListener& listener);
base::Unit leave_message(core::AppDb& store, const MessageChange& change, ChangeListener& listener);

}  // namespace agent
