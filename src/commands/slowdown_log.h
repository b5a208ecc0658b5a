#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/models/workspace_records.h"
#include "base/json.h"

namespace commands {

inline constexpr std::size_t kSlowdownProfileBatchRecords = 500;
inline constexpr std::uint64_t kSlowdownProfileMaxBytes = 104'857'600;

// Appends the newest records of the batch to "logs/slowdown-profile.jsonl" in the data folder.
CommandResult<void> append_slowdown_profile_records(AppHandle& app,
                                                    const models::AppendSlowdownProfileRecordsCommand& input);

// One compact JSON line per record. The log never grows past `max_bytes`: a batch that would
// take it over moves the log to `previous_path` (dropping the older previous log) and starts a
// new one; a batch larger than the limit keeps only the whole lines of its tail that fit.
CommandResult<void> append_slowdown_profile_jsonl_with_rotation(const std::filesystem::path& log_path,
                                                                const std::filesystem::path& previous_path,
                                                                std::span<const base::Json> records,
                                                                std::uint64_t max_bytes);

}  // namespace commands
