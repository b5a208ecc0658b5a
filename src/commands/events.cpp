#include "commands/events.h"

#include <string>

#include "commands/models/event_payloads.h"

namespace commands {

namespace {

CommandResult<void> emit(AppHandle& app, std::string_view event, const base::OrderedJson& payload) {
    // Drops whatever a successful send yields, so callers see only success or the error.
    TRY(app.emit_to_all(event, payload));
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
    // Settings belong to no single record, so this payload carries the change type and no id.
    base::OrderedJson payload = base::OrderedJson::object();
    payload["changeType"] = std::string(change_type);
    return emit(app, kSettingsChangedEvent, payload);
}

CommandResult<void> emit_notice(AppHandle& app, std::string_view kind, std::string_view title, std::string_view body) {
    // Keys in sorted order, as every other sender writes this payload.
    base::OrderedJson payload = base::OrderedJson::object();
    // The kind is passed on as given, without a check against the known kinds.
    payload["body"] = std::string(body);
    payload["kind"] = std::string(kind);
    payload["title"] = std::string(title);
    return emit(app, kNotificationsShowEvent, payload);
}

}  // namespace commands
