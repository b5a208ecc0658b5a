#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/base_types.h"
#include "base/error.h"

// Checks and normalisation of the text fields of store operations. Pure functions; every
// refusal is InvalidInput with a fixed message.
namespace core::validation {

// Trimmed text; empty gives "{label} is required".
Result<std::string> required_text(std::string_view label, std::string_view text);

// Trimmed, fully lower-cased words; a refusal names the normalised input.
Result<std::string> theme_label(std::string_view text);
Result<std::string> task_titler_label(std::string_view text);
Result<std::string> markdown_editor_mode_label(std::string_view text);
Result<std::string> task_description_mode_label(std::string_view text);
// "codex" / "claude" in any case give "Codex" / "Claude".
Result<std::string> agent_provider_label(std::string_view text);

// Matched by the lenient state key (spaces, "-", "_" dropped; case ignored).
Result<std::string> priority_label(std::string_view text);

// Trimmed and ASCII case-insensitive; a refusal names the input exactly as received.
Result<std::string> project_status_label(std::string_view text);

// Trimmed, upper-cased, ASCII letters and digits only.
Result<std::string> display_id_prefix(std::string_view text);

// Nothing, or blank: no deadline. Otherwise the trimmed text, which must be RFC 3339.
Result<std::optional<std::string>> normalize_deadline(std::optional<std::string_view> text);

// Trimmed, blanks dropped, ASCII case-insensitive duplicates dropped (first spelling kept),
// sorted by their ASCII-lower-cased text.
std::vector<std::string> normalize_tags(const std::vector<std::string>& tags);

}  // namespace core::validation
