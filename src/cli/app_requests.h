#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "base/json.h"
#include "core/tasks/todo_state.h"
#include "platform/notifier.h"

namespace cli {

// The control port and token as the settings row holds them; the caller reads the row.
struct ControlSettings {
    std::uint16_t mcp_port = 0;
    std::string mcp_token;
};

struct ControlEndpoint {
    std::uint16_t port = 0;
    std::string token;
};

// For `codex`/`claude`: --port/--token, else the environment, else the settings row.
ControlEndpoint provider_endpoint(const Options& options, const ControlSettings& settings);
// For the review notification: the environment, else the settings row (options never count).
ControlEndpoint review_endpoint(const ControlSettings& settings);

// The params of "kestrovan/start_execution_terminal"; the error is that of `resolve_todo`.
std::expected<base::Json, std::string> provider_arguments(std::string_view verb, const Options& options,
                                                          std::string_view sender);

// "Started {label} for {display id}." from the application's answer.
std::string format_started_terminal(const base::Json& result);

// Everything of `codex` and `claude` after the settings row is read: the output text or the
// error text.
std::expected<std::string, std::string> start_provider_terminal(std::string_view verb, const Options& options,
                                                                std::string_view sender,
                                                                const ControlSettings& settings);

// The params of "kestrovan/show_review_notification".
base::Json review_notification_params(std::int64_t todo_id, core::TodoState state,
                                      const std::optional<std::string>& message);

// Asks the running application to show the review notification for a change into a review
// state; when that cannot be done (no settings, no token, no application, any error answer),
// calls `show_locally` instead. Never fails: the change is already committed. Any other
// state sends and shows nothing.
void notify_review(std::int64_t todo_id, core::TodoState state, const std::optional<std::string>& message,
                   const std::expected<ControlSettings, std::string>& settings,
                   const std::function<void()>& show_locally);

// The fallback when the application cannot show it: the same summary ("{state}: {title}")
// and body (the trimmed message) posted straight to the facility, without waiting for a
// click. A failure is one "warning: could not show review notification: {}" line.
void show_review_locally(platform::Notifier& notifier, core::TodoState state, std::string_view title,
                         const std::optional<std::string>& message);

}  // namespace cli
