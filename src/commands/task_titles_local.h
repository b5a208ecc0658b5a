#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/command_error.h"

// Titles worked out without any outside program: the placeholder a task gets when it is
// created without a title, and the cleaning every proposed title goes through.
namespace commands::task_titles {

inline constexpr std::string_view kCodexSparkTitler = "codex-spark";
inline constexpr std::string_view kLocalFallbackTitler = "local-fallback";
inline constexpr std::string_view kUntitled = "Untitled";

// "codex-spark" or "local-fallback" for the setting trimmed and lower-cased; anything else is
// "unknown task titler: {}" with that normalised text.
CommandResult<std::string> normalized_task_titler(std::string_view setting);

// The first non-blank line of the text made fit for a title: heading marks, list bullets,
// check boxes, quotes and control characters go; a long line is cut to 77 characters and
// "...". Nothing when no usable text is left.
std::optional<std::string> clean_generated_task_title(std::string_view text);

// The first description line that cleans to something other than an image reference, or
// "Untitled". Never empty.
std::string local_fallback_task_title(std::string_view description);

}  // namespace commands::task_titles
