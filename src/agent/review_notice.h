#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db.h"
#include "core/store/models.h"
#include "core/tasks/todo_state.h"

// The notification that tells the user a task reached review, whichever door moved it.
namespace agent {

struct ReviewText {
    std::string summary;  // "{state}: {title}"
    std::string body;     // the message trimmed, or empty
};

ReviewText review_text(core::TodoState state, std::string_view title, const std::optional<std::string>& message);

// What a notification about the task needs of the store.
struct ReviewSubject {
    core::Todo todo;
    core::Project project;
};

// The task and its project; a failed read writes "warning: could not load review notification
// task: {}" (or "... project: {}") to standard error and gives nothing.
std::optional<ReviewSubject> load_review_subject(core::AppDb& store, std::int64_t todo_id);

// One "warning: {what}: {text}" line on standard error, written at once.
void warn(std::string_view what, std::string_view text);

}  // namespace agent
