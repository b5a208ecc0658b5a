#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/store/models.h"
#include "core/tasks/todo_state.h"

namespace core {

// A state change of one task. The three texts go into the event rows unchanged.
struct UpdateTodoState {
    std::int64_t todo_id = 0;
    TodoState state = TodoState::ToDo;
    Actor actor;
    std::optional<std::string> message;
    std::optional<std::string> conversation_id;
    std::optional<std::string> link;
};

// The same change for several tasks, all or nothing.
struct UpdateTodosState {
    std::vector<std::int64_t> todo_ids;
    TodoState state = TodoState::ToDo;
    Actor actor;
    std::optional<std::string> message;
    std::optional<std::string> conversation_id;
    std::optional<std::string> link;
};

}  // namespace core

#include <string_view>

#include "core/store/base_types.h"
#include "base/error.h"
#include "core/store/sqlite.h"

namespace core::todo_fields {

// Writes a task's new state and records it: "state_changed" from `previous_state` (the stored
// text) to the new label, then "marked_done" when it enters Done. Runs on the caller's
// transaction; the texts go into both rows.
Unit write_state_change_tx(sql::Connection& conn, std::int64_t todo_id, std::string_view previous_state,
                           TodoState state, const Actor& actor, std::optional<std::string_view> conversation_id,
                           std::optional<std::string_view> message, std::optional<std::string_view> link,
                           std::string_view now);

}  // namespace core::todo_fields
