/*
 * Turns change and terminal notices into an event name paired with compact JSON text. Each
 * write_event overload picks the name and serializes what the matching payload_json builds. Task
 * and project changes share one fixed name per kind, while terminal events have a name for each
 * terminal.
 */
#include "commands/models/event_payloads.h"

namespace commands::models {
namespace {

// The values are taken by copy, so moving them into the object leaves the caller's payload intact.
template <typename First, typename Second>
base::OrderedJson two_keys(std::string_view first_key, First first, std::string_view second_key, Second second) {
    base::OrderedJson object = base::OrderedJson::object();
    object[std::string(first_key)] = std::move(first);
    object[std::string(second_key)] = std::move(second);
    return object;
}

}  // namespace

// The id is part of the name, so a listener can follow one terminal: id 7 gives "pty:data:7" and
// "pty:exit:7".
std::string pty_data_event_name(std::int64_t pty_id) { return "pty:data:" + std::to_string(pty_id); }
std::string pty_exit_event_name(std::int64_t pty_id) { return "pty:exit:" + std::to_string(pty_id); }

base::OrderedJson payload_json(const TodoChangedPayload& payload) {
    return two_keys("todoId", payload.todo_id, "changeType", payload.change_type);
}

base::OrderedJson payload_json(const ProjectChangedPayload& payload) {
    return two_keys("projectId", payload.project_id, "changeType", payload.change_type);
}

base::OrderedJson payload_json(const PtyDataPayload& payload) {
    return two_keys("ptyId", payload.pty_id, "data", payload.data);
}

base::OrderedJson payload_json(const PtyExitPayload& payload) {
    return two_keys("ptyId", payload.pty_id, "exitCode", payload.exit_code);
}

EventMessage write_event(const TodoChangedPayload& payload) {
    return {std::string(kTodosChangedEvent), base::dump_compact(payload_json(payload))};
}

EventMessage write_event(const ProjectChangedPayload& payload) {
    return {std::string(kProjectsChangedEvent), base::dump_compact(payload_json(payload))};
}

EventMessage write_event(const PtyDataPayload& payload) {
    // The id goes into both the name and the payload, so both must come from the same field to
    // agree.
    return {pty_data_event_name(payload.pty_id), base::dump_compact(payload_json(payload))};
}

EventMessage write_event(const PtyExitPayload& payload) {
    return {pty_exit_event_name(payload.pty_id), base::dump_compact(payload_json(payload))};
}

}  // namespace commands::models
