#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"

// Typed payloads of the change events sent to every window. Each is written as a compact
// object with its two keys in declaration order; windows read them by key.
namespace commands::models {

inline constexpr std::string_view kTodosChangedEvent = "todos:changed";
inline constexpr std::string_view kProjectsChangedEvent = "projects:changed";

struct TodoChangedPayload {
    std::int64_t todo_id = 0;
    std::string change_type;
};

struct ProjectChangedPayload {
    std::int64_t project_id = 0;
    std::string change_type;
};

// `data` is the output batch as the sender encoded it (standard Base64, padded).
struct PtyDataPayload {
    std::int64_t pty_id = 0;
    std::string data;
};

struct PtyExitPayload {
    std::int64_t pty_id = 0;
    std::int32_t exit_code = 0;
};

// An event ready for the shell's event facility.
struct EventMessage {
    std::string name;
    std::string payload;  // JSON text

    bool operator==(const EventMessage&) const = default;
};

std::string pty_data_event_name(std::int64_t pty_id);
std::string pty_exit_event_name(std::int64_t pty_id);

base::OrderedJson payload_json(const TodoChangedPayload& payload);
base::OrderedJson payload_json(const ProjectChangedPayload& payload);
base::OrderedJson payload_json(const PtyDataPayload& payload);
base::OrderedJson payload_json(const PtyExitPayload& payload);

// The terminal events take their name from the payload's id, so the two always agree.
EventMessage write_event(const TodoChangedPayload& payload);
EventMessage write_event(const ProjectChangedPayload& payload);
EventMessage write_event(const PtyDataPayload& payload);
EventMessage write_event(const PtyExitPayload& payload);

}  // namespace commands::models
