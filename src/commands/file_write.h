#pragma once

#include <filesystem>
#include <string_view>

#include "commands/command_error.h"

namespace commands {

enum class WriteMode { Truncate, Append };

// Writes the bytes to the file (created with mode 0666 before the umask) in one write where the
// kernel allows; a failure is the system's error text.
CommandResult<void> write_file_bytes(const std::filesystem::path& path, std::string_view bytes, WriteMode mode);

}  // namespace commands
