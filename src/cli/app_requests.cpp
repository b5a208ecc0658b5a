#include "cli/app_requests.h"

#include "agent/review_notice.h"
#include "cli/control_client.h"
#include "cli/task_reference.h"
#include "base/text.h"
#include "platform/data_dir.h"

namespace cli {
namespace {

constexpr std::string_view kNoToken =
    "no control token available; open Plovendale so it can serve the control endpoint";

std::optional<std::uint16_t> env_port() {
    auto value = utf8_env("KESTROVAN_MCP_PORT");
    if (!value) return std::nullopt;
    return read_u16(*value);
}

// Sent untrimmed: only the blank test trims.
std::optional<std::string> env_token() {
    auto value = utf8_env("KESTROVAN_MCP_TOKEN");
    if (!value || base::text::trim(*value).empty()) return std::nullopt;
    return value;
}

// A missing level or a wrong type gives the fallback. The view points into `object` or at
// `fallback`, so callers must copy it before either goes away.
std::string_view string_member(const base::Json& object, const char* outer, const char* inner,
                               std::string_view fallback) {
    if (!object.is_object()) return fallback;
    const auto o = object.find(outer);
    if (o == object.end() || !o->is_object()) return fallback;
    const auto i = o->find(inner);
    if (i == o->end() || !i->is_string()) return fallback;
    return i->get_ref<const std::string&>();
}

}  // namespace

// A given option wins even when blank, so an empty token option hides a token from the
// environment; start_provider_terminal then stops with kNoToken.
ControlEndpoint provider_endpoint(const Options& options, const ControlSettings& settings) {
    ControlEndpoint endpoint = review_endpoint(settings);
    if (options.port) endpoint.port = *options.port;
    if (options.token) endpoint.token = *options.token;
    return endpoint;
}

ControlEndpoint review_endpoint(const ControlSettings& settings) {
    return ControlEndpoint{
        .port = env_port().value_or(settings.mcp_port),
        .token = env_token().value_or(settings.mcp_token),
    };
}

std::expected<base::Json, std::string> provider_arguments(std::string_view verb, const Options& options,
                                                          std::string_view sender) {
    const auto reference = TRY(resolve_todo(options));

    base::Json params = base::Json::object();
    params["kind"] = std::string(verb);
    params["senderName"] = std::string(sender);
    // options.prompt wins over the first positional argument; with neither, the member is left
    // out.
    if (options.prompt) {
        params["additionalPrompt"] = *options.prompt;
    } else if (!options.positional.empty()) {
        params["additionalPrompt"] = options.positional.front();
    }
    if (auto id = read_i64(reference)) {
        params["todoId"] = *id;
    } else {
        params["taskId"] = reference;
    }
    return params;
}

std::string format_started_terminal(const base::Json& result) {
    return "Started " + std::string(string_member(result, "terminal", "label", "terminal")) + " for " +
           std::string(string_member(result, "todo", "displayId", "task")) + ".";
}

std::expected<std::string, std::string> start_provider_terminal(std::string_view verb, const Options& options,
                                                                std::string_view sender,
                                                                const ControlSettings& settings) {
    ControlEndpoint endpoint = provider_endpoint(options, settings);
    if (base::text::trim(endpoint.token).empty()) return std::unexpected(std::string(kNoToken));
    auto params = TRY(provider_arguments(verb, options, sender));
    const auto result =
        TRY(call_method(endpoint.port, std::move(endpoint.token), "kestrovan/start_execution_terminal", std::move(params)));
    return format_started_terminal(result);
}

base::Json review_notification_params(std::int64_t todo_id, core::TodoState state,
                                      const std::optional<std::string>& message) {
    base::Json params = base::Json::object();
    // The fixed default, whatever --sender-name says: the application shows it as is.
    params["actorName"] = std::string(kDefaultSenderName);
    if (message) params["message"] = *message;
    params["state"] = std::string(state.label());
    params["todoId"] = todo_id;
    return params;
}

// Acts only in a review state. A settings error, a blank token or a failed call each lead to
// show_locally, and the early return after a successful call keeps the review from being shown
// twice.
void notify_review(std::int64_t todo_id, core::TodoState state, const std::optional<std::string>& message,
                   const std::expected<ControlSettings, std::string>& settings,
                   const std::function<void()>& show_locally) {
    if (!state.is_review()) return;
    if (settings) {
        ControlEndpoint endpoint = review_endpoint(*settings);
        if (!base::text::trim(endpoint.token).empty()) {
            auto answer = call_method(endpoint.port, std::move(endpoint.token), "kestrovan/show_review_notification",
                                      review_notification_params(todo_id, state, message));
            if (answer) return;
        }
    }
    // An empty function is allowed and means no local fallback.
    if (show_locally) show_locally();
}

void show_review_locally(platform::Notifier& notifier, core::TodoState state, std::string_view title,
                         const std::optional<std::string>& message) {
    // Tested here too, because this function can be called without notify_review.
    if (!state.is_review()) return;
    auto text = agent::review_text(state, title, message);
    notifier.set_application_id(platform::kDesktopBundleId);
    auto shown = notifier.show(platform::DesktopNotification{.summary = std::move(text.summary),
                                                             .body = std::move(text.body)});
    // A notification that cannot be shown only gives a warning; the caller gets no error.
    if (!shown) agent::warn("could not show review notification", shown.error().message());
}

}  // namespace cli
