#pragma once

#include <cstdint>

#include "core/store/base_types.h"
#include "base/error.h"
#include "core/store/sqlite.h"

namespace core::todo_links {

// "todo {id} not found" when the task has no row. Runs on the caller's transaction.
Unit ensure_todo_exists(sql::Connection& conn, std::int64_t todo_id);

}  // namespace core::todo_links
