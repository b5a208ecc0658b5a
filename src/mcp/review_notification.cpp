/*
 * Turns a task's move into a review state into a desktop notification whose click opens that task.
 * notify_review_state drives the path: it drops other states, loads the task and its project from
 * the store, has the pure builder functions assemble text and window, then hands the result to the
 * application handle. The builders touch neither store nor desktop, so their output depends on
 * their arguments alone.
 */
#include "mcp/review_notification.h"

#include <algorithm>

#include "agent/review_notice.h"
#include "base/uuid.h"

namespace mcp {
namespace {

// A fresh label part per notification, so each names a window of its own.
std::string simple_uuid() {
    std::string id = base::new_uuid_v4();
    // Dropping the four hyphens leaves 32 hex digits, so the hyphens in a window label separate
    // only its own parts.
    std::erase(id, '-');
    return id;
}

}  // namespace

commands::ProjectTaskWindowSpec project_task_window(std::int64_t project_id, std::int64_t todo_id,
                                                    std::string_view title, std::string_view label_part) {
    commands::ProjectTaskWindowSpec window;
    window.label = "project-" + std::to_string(project_id) + "-" + std::string(label_part);
    window.route = "/?projectId=" + std::to_string(project_id) + "&todoId=" + std::to_string(todo_id);
    window.title = std::string(title) + " - Plovendale";
    window.project_id = project_id;
    window.todo_id = todo_id;
    window.width = 1180;
    window.height = 760;
    window.min_width = 960;
    window.min_height = 640;
    return window;
}

std::optional<ReviewNotificationRequest> review_notification_request(const core::Todo& todo, core::TodoState state,
                                                                     const std::optional<std::string>& message,
                                                                     std::string_view project_name,
                                                                     std::string_view label_part) {
    if (!state.is_review()) return std::nullopt;
    auto text = agent::review_text(state, todo.title, message);
    ReviewNotificationRequest request;
    request.summary = std::move(text.summary);
    request.body = std::move(text.body);
    request.window = project_task_window(todo.project_id, todo.id, project_name, label_part);
    return request;
}

void notify_review_state(commands::AppHandle& app, core::AppDb& store, std::int64_t todo_id, core::TodoState state,
                         const std::optional<std::string>& message) {
    // Checked before the store is touched, so ordinary state changes cost no read here.
    if (!state.is_review()) return;
    const auto subject = agent::load_review_subject(store, todo_id);
    // Without a task and project to name there is nothing to show, so this ends without a warning.
    if (!subject) return;
    auto request = review_notification_request(subject->todo, state, message, subject->project.name, simple_uuid());
    if (!request) return;
    auto shown = app.show_notification(commands::NotificationRequest{
        .kind = std::string(kReviewNotificationKind),
        .title = request->summary,
        .body = request->body,
        .open_on_click = request->window,
    });
    if (!shown) agent::warn("could not show review notification", shown.error().message());
}

}  // namespace mcp
