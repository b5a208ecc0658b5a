/*
 * Picks the text that names the task, trying the option before the environment, without checking
 * that such a task exists.
 */
#include "cli/task_reference.h"

#include "base/text.h"

namespace cli {
namespace {

std::optional<std::string> non_blank_env(const char* name) {
    auto value = utf8_env(name);
    // Trimming serves the test only; an accepted value keeps its surrounding spaces.
    if (!value || base::text::trim(*value).empty()) return std::nullopt;
    return value;
}

}  // namespace

std::expected<std::string, std::string> resolve_todo(const Options& options) {
    if (options.todo) return *options.todo;
    if (auto display_id = non_blank_env("KESTROVAN_TODO_DISPLAY_ID")) return *display_id;
    if (auto id = non_blank_env("KESTROVAN_TODO_ID")) return *id;
    return std::unexpected(std::string("no task given; pass --todo or set KESTROVAN_TODO_DISPLAY_ID"));
}

}  // namespace cli
