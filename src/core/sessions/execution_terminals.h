#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/store/base_types.h"
#include "base/error.h"
#include "core/read/read_records.h"
#include "core/store/sqlite.h"

// Bookkeeping rows of the desktop application's live terminals, keyed by PTY id.
namespace core::execution_terminals {

inline constexpr std::string_view kWorktreeMergeKind = "worktree_merge";
inline constexpr std::array<std::string_view, 5> kKinds = {"terminal", "codex", "claude", "omp", kWorktreeMergeKind};

// Trimmed and ASCII-lower-cased; must then be one of `kKinds`.
Result<std::string> normalized_execution_terminal_kind(std::string_view kind);

// A PTY without a row is the no-rows Database error. Takes no lock.
Result<ExecutionTerminalSummary> execution_terminal_by_pty_locked(sql::Connection& conn, std::int64_t pty_id);

}  // namespace core::execution_terminals
