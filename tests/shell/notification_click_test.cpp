/*
 * Checks how a notification request becomes a desktop notification whose click handler calls a
 * supplied window opener. The tests pass a sample request, once with its window removed, and a
 * lambda in place of the shell's opener, then look at the texts and the handler. Clicks are
 * simulated by calling on_click directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/notification_click.h"
#include "shell/window_rules.h"

namespace {

commands::NotificationRequest review_request() {
    return {.kind = "review",
            .title = "Ready to Test: Fix login",
            .body = "try it",
            .open_on_click = shell::project_task_window_spec(4, 12, "Garden", "abc")};
}

TEST(NotificationClick, AClickOpensTheRequestsTaskWindow) {
    std::vector<commands::ProjectTaskWindowSpec> opened;
    const auto notification = shell::desktop_notification(review_request(), [&](const auto& window) {
        opened.push_back(window);
        return commands::ShellResult<void>();
    });
    EXPECT_EQ(notification.summary, "Ready to Test: Fix login");
    EXPECT_EQ(notification.body, "try it");
    ASSERT_TRUE(notification.on_click);
    // Building the notification must not open anything yet; the opener runs only from on_click.
    EXPECT_TRUE(opened.empty());
    notification.on_click();
    ASSERT_EQ(opened.size(), 1u);
    // The request is built anew for this comparison. That works because the part "abc" is not
    // empty: an empty one takes a fresh number in its label, so two specs would differ.
    EXPECT_EQ(opened[0], *review_request().open_on_click);
}

TEST(NotificationClick, AFailedOpenIsAWarning) {
    const auto notification = shell::desktop_notification(review_request(), [](const auto&) {
        return commands::ShellResult<void>(std::unexpected(commands::ShellError{"no display"}));
    });
    testing::internal::CaptureStderr();
    notification.on_click();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning: could not open review notification task: no display\n");
}

TEST(NotificationClick, WithoutATaskWindowAClickDoesNothing) {
    auto request = review_request();
    request.open_on_click.reset();
    bool called = false;
    const auto notification = shell::desktop_notification(request, [&](const auto&) {
        called = true;
        return commands::ShellResult<void>();
    });
    // The handler itself is empty, so callers must test on_click before calling it.
    EXPECT_FALSE(notification.on_click);
    EXPECT_FALSE(called);
}

}  // namespace
