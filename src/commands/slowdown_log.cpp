/*
 * Turns a batch of JSON records into lines and appends them to a log held under a byte limit. The
 * first function picks the two files and trims the batch by record count; the second trims it by
 * bytes, then either appends or rotates.
 */
#include "commands/slowdown_log.h"

#include <string>
#include <string_view>
#include <system_error>

#include "commands/file_write.h"

namespace commands {

CommandResult<void> append_slowdown_profile_records(AppHandle& app,
                                                    const models::AppendSlowdownProfileRecordsCommand& input) {
    auto data_dir = TRY(app.app_data_dir());
    const auto logs = data_dir / "logs";
    std::span<const base::Json> records(input.records);
    // Counts from the end: of 620 records the first 120 are dropped and the last 500 go on.
    if (records.size() > kSlowdownProfileBatchRecords) {
        records = records.subspan(records.size() - kSlowdownProfileBatchRecords);
    }
    return append_slowdown_profile_jsonl_with_rotation(
        logs / "slowdown-profile.jsonl", logs / "slowdown-profile.previous.jsonl", records, kSlowdownProfileMaxBytes);
}

CommandResult<void> append_slowdown_profile_jsonl_with_rotation(const std::filesystem::path& log_path,
                                                                const std::filesystem::path& previous_path,
                                                                std::span<const base::Json> records,
                                                                std::uint64_t max_bytes) {
    // An empty batch succeeds before the limit is checked and creates no folder.
    if (records.empty()) return {};
    if (max_bytes == 0) return std::unexpected(std::string("slowdown profile max bytes must be greater than zero"));

    std::error_code ec;
    if (log_path.has_parent_path()) {
        std::filesystem::create_directories(log_path.parent_path(), ec);
        if (ec) return std::unexpected(command_error(ec));
    }

    std::string batch;
    for (const auto& record : records) {
        batch += base::dump_compact(record);
        batch += '\n';
    }
    if (batch.size() > max_bytes) {
        // Only whole lines of the tail survive, so the kept part is shorter than the limit.
        const std::size_t from = batch.size() - static_cast<std::size_t>(max_bytes);
        // With lines of 5, 3 and 3 bytes and a limit of 7, `from` is 4, the newline there ends the
        // first line, and the last 6 bytes stay. If only the final newline is left, nothing is
        // written and the call still succeeds.
        const std::size_t newline = batch.find('\n', from);
        if (newline == std::string::npos || newline + 1 >= batch.size()) return {};
        batch.erase(0, newline + 1);
    }

    const auto current_size = std::filesystem::file_size(log_path, ec);
    // The size lookup fails while there is no log yet, and its return value is then no size to add
    // to.
    const bool fits = ec ? batch.size() <= max_bytes : current_size + batch.size() <= max_bytes;
    if (fits) return write_file_bytes(log_path, batch, WriteMode::Append);

    // Removing a file that does not exist sets no error, so the first rotation passes.
    std::filesystem::remove(previous_path, ec);
    if (ec) return std::unexpected(command_error(ec));
    if (std::filesystem::exists(log_path, ec)) {
        std::filesystem::rename(log_path, previous_path, ec);
        if (ec) return std::unexpected(command_error(ec));
    }
    return write_file_bytes(log_path, batch, WriteMode::Truncate);
}

}  // namespace commands
