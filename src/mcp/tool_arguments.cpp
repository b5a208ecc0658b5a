/*
 * Turns the loosely typed JSON arguments of a tool call into ids, texts and an actor. Lookups go
 * through `member`, and the typed readers on top of it treat a value of the wrong kind like a
 * missing one. The two id resolvers try the numeric id first and turn to the store only when that
 * yields nothing. Failures come back as text in the `std::expected`, while the optional readers
 * just return nothing.
 */
#include "mcp/tool_arguments.h"

#include <limits>

#include "agent/task_reference.h"
#include "base/text.h"
#include "commands/command_error.h"
#include "mcp/store_reads.h"

namespace mcp {
namespace {

constexpr std::string_view kDefaultActorType = "external";
constexpr std::string_view kDefaultActorName = "MCP";

std::optional<std::int64_t> parse_i64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number so that the minimum, which has no positive twin, fits.
    std::int64_t value = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Checks before multiplying, since signed overflow is undefined. With value at
        // -922337203685477580, digit 8 gives a bound of -922337203685477580 and passes, landing
        // exactly on the minimum; digit 9 gives -922337203685477579 and is refused.
        if (value < (kMin + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // Without a minus sign this is 9223372036854775808, one above the maximum, and negating it
    // would overflow.
    if (value == kMin) return std::nullopt;
    return -value;
}

}  // namespace

// The pointer refers into `arguments`, so it must not outlive it. A member holding JSON null still
// gives a non-null pointer.
const base::Json* member(const base::Json& arguments, std::string_view key) {
    if (!arguments.is_object()) return nullptr;
    const auto it = arguments.find(key);
    return it == arguments.end() ? nullptr : &*it;
}

std::optional<std::int64_t> optional_i64(const base::Json& arguments, std::string_view key) {
    const base::Json* value = member(arguments, key);
    if (value == nullptr) return std::nullopt;
    // Tested first because `is_number_integer` is also true for unsigned values, and a large one
    // would wrap to a negative id there.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_string()) return parse_i64(value->get_ref<const std::string&>());
    return std::nullopt;
}

std::expected<std::string, std::string> required_text(const base::Json& arguments, std::string_view key) {
    const base::Json* value = member(arguments, key);
    if (value != nullptr && value->is_string()) {
        const std::string_view trimmed = base::text::trim(value->get_ref<const std::string&>());
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::unexpected("tool requires " + std::string(key));
}

std::expected<std::string, std::string> required_str(const base::Json& arguments) {
    return required_text(arguments, "title");
}

std::optional<std::string> optional_text(const base::Json& arguments, std::string_view key) {
    const base::Json* value = member(arguments, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::string non_empty_or(std::string_view text, std::string_view fallback) {
    const std::string_view trimmed = base::text::trim(text);
    return std::string(trimmed.empty() ? fallback : trimmed);
}

std::expected<std::int64_t, std::string> resolve_todo_id(core::AppDb& store, const base::Json& arguments) {
    if (auto id = optional_i64(arguments, "todoId")) return *id;

    const base::Json* reference = member(arguments, "taskId");
    // "displayId" counts only when "taskId" is absent; a "taskId" that is null or a number ends in
    // the error below.
    if (reference == nullptr) reference = member(arguments, "displayId");
    if (reference == nullptr || !reference->is_string()) {
        return std::unexpected(std::string("tool requires todoId or taskId"));
    }
    return commands::as_command_result(
        agent::find_display_id(store, reference->get_ref<const std::string&>()));
}

std::expected<std::int64_t, std::string> required_project_id(core::AppDb& store, const base::Json& arguments) {
    // A malformed "projectId" also falls through to the selected project, without an error.
    if (auto id = optional_i64(arguments, "projectId")) return *id;
    return TRY(commands::as_command_result(read_snapshot(store, std::nullopt, std::nullopt))).selected_project_id;
}

core::Actor mcp_actor(const base::Json& arguments) {
    core::Actor actor{std::string(kDefaultActorType), std::string(kDefaultActorName)};
    if (auto type = optional_text(arguments, "senderType")) actor.actor_type = std::move(*type);
    // The presence of "senderName" decides, not its type: a non-text value keeps the default name
    // and "actorName" is not consulted. Empty texts are taken as sent.
    if (const base::Json* sender = member(arguments, "senderName")) {
        if (sender->is_string()) actor.actor_name = sender->get<std::string>();
    } else if (auto name = optional_text(arguments, "actorName")) {
        actor.actor_name = std::move(*name);
    }
    return actor;
}

}  // namespace mcp
