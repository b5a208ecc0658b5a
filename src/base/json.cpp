#include "base/json.h"

namespace base {
namespace {

constexpr auto kReplace = nlohmann::json::error_handler_t::replace;

template <typename J>
std::string dump_with(const J& value, int indent) {
    try {
        return value.dump(indent, ' ', false, kReplace);
    } catch (const std::exception&) {
        // Only allocation failure is left once invalid UTF-8 is replaced.
        return "null";
    }
}

template <typename J>
Result<J> parse_with(std::string_view text) {
    try {
        return J::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        return invalid_input(e.what());
    }
}

}  // namespace

std::string dump_compact(const Json& value) { return dump_with(value, -1); }
std::string dump_compact(const OrderedJson& value) { return dump_with(value, -1); }
std::string dump_pretty(const Json& value) { return dump_with(value, 2); }
std::string dump_pretty(const OrderedJson& value) { return dump_with(value, 2); }

Result<Json> parse_json(std::string_view text) { return parse_with<Json>(text); }
Result<OrderedJson> parse_ordered_json(std::string_view text) { return parse_with<OrderedJson>(text); }

}  // namespace base
