#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/store/base_types.h"
#include "base/error.h"
#include "core/read/read_records.h"
#include "core/store/sqlite.h"

// A task's conversation is the set of its event rows that carry a message; one read marker per
// task says how far it has been seen.
namespace core::messages {

// The whole conversation of a task, oldest first; a task without a row has none.
Result<std::vector<MessageSummary>> todo_messages_locked(sql::Connection& conn, std::int64_t todo_id);

}  // namespace core::messages
