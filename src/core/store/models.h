#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/tasks/todo_state.h"

namespace core {

// The name the program records for changes it makes on its own.
inline constexpr std::string_view kSystemActorName = "Kestrovan";

// Who made a change; recorded with every event row. The type is free text to the store
// ("system", "human", "external" are the kinds in use).
struct Actor {
    std::string actor_type;
    std::string actor_name;

    static Actor system(std::string_view name) { return Actor{"system", std::string(name)}; }

    bool operator==(const Actor&) const = default;
};

// Task priorities in order of urgency, as stored.
inline constexpr std::array<std::string_view, 5> kPriorityLabels = {"Urgent", "High", "Medium", "Low", "None"};
inline constexpr std::string_view kDefaultPriority = "None";

// Project statuses as stored.
inline constexpr std::array<std::string_view, 4> kProjectStatusLabels = {"Active", "Blocked", "Done", "Archived"};
inline constexpr std::string_view kDefaultProjectStatus = "Active";

}  // namespace core
