#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/app_handle.h"
#include "core/db.h"
#include "core/read/read_models.h"
#include "core/tasks/todo_state.h"

namespace mcp {

inline constexpr std::string_view kReviewNotificationKind = "review";

// What the desktop shows when a task reaches review, and the window a click opens.
struct ReviewNotificationRequest {
    std::string summary;  // "{state}: {title}"
    std::string body;     // the trimmed message, or empty
    commands::ProjectTaskWindowSpec window;
};

// The window of one task in its project: label "project-{id}-{part}", route
// "/?projectId={}&todoId={}", title "{project name} - Plovendale", 1180 x 760 (min 960 x 640).
commands::ProjectTaskWindowSpec project_task_window(std::int64_t project_id, std::int64_t todo_id, std::string_view title,
                                            std::string_view label_part);

// Present only for "Ready to Test" and "Needs Feedback".
std::optional<ReviewNotificationRequest> review_notification_request(const core::Todo& todo, core::TodoState state,
                                                                     const std::optional<std::string>& message,
                                                                     std::string_view project_name,
                                                                     std::string_view label_part);

// Tells the user that the task reached review; a click on the notification opens the task's
// window. Never fails: the change is already committed, so problems become "warning: " lines
// on standard error. Any other state reads nothing.
void notify_review_state(commands::AppHandle& app, core::AppDb& store, std::int64_t todo_id, core::TodoState state,
                         const std::optional<std::string>& message);

}  // namespace mcp
