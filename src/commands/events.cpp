#include "commands/events.h"

#include <string>

#include "commands/models/event_payloads.h"

namespace commands {

namespace {

CommandResult<void> emit(AppHandle& app, std::string_view event, const base::OrderedJson& payload) {
    auto sent = app.emit_to_all(event, payload);
    if (!sent) return std::unexpected(command_error(sent.error()));
    return {};
}

}  // namespace

CommandResult<void> emit_todo_changed(AppHandle& app, std::int64_t todo_id, std::string_view change_type) {
    return emit(app, kTodosChangedEvent,
                models::payload_json(models::TodoChangedPayload{todo_id, std::string(change_type)}));
}

CommandResult<void> emit_project_changed(AppHandle& app, std::int64_t project_id, std::string_view change_type) {
    return emit(app, kProjectsChangedEvent,
                models::payload_json(models::ProjectChangedPayload{project_id, std::string(change_type)}));
}

CommandResult<void> emit_settings_changed(AppHandle& app, std::string_view change_type) {
    base::OrderedJson payload = base::OrderedJson::object();
    payload["changeType"] = std::string(change_type);
    return emit(app, kSettingsChangedEvent, payload);
}

}  // namespace commands
