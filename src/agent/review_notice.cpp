// The review notification's text and the reads it needs, shared by the MCP server (which shows
// it through the desktop) and the command line (which shows it itself when the application
// cannot). Nothing here may fail a change: it is committed before any of this runs.

#include "agent/review_notice.h"

#include <cstdio>

#include "base/text.h"

namespace agent {

ReviewText review_text(core::TodoState state, std::string_view title, const std::optional<std::string>& message) {
    return ReviewText{
        .summary = std::string(state.label()) + ": " + std::string(title),
        .body = message ? std::string(base::text::trim(*message)) : std::string(),
    };
}

std::optional<ReviewSubject> load_review_subject(core::AppDb& store, std::int64_t todo_id) {
    auto todo = store.get_todo(todo_id);
    if (!todo) {
        warn("could not load review notification task", todo.error().message());
        return std::nullopt;
    }
    auto project = store.get_project(todo->project_id);
    if (!project) {
        warn("could not load review notification project", project.error().message());
        return std::nullopt;
    }
    return ReviewSubject{std::move(*todo), std::move(*project)};
}

void warn(std::string_view what, std::string_view text) {
    std::string line = "warning: ";
    line += what;
    line += ": ";
    line += text;
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

}  // namespace agent
