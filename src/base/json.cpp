// JSON text in and out over nlohmann's types: writers that never throw, parsers whose errors are
// values, and the nesting check that runs before a parser sees text from outside. No state.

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

bool json_nesting_exceeds(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                if (++depth > max_depth) return true;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return false;
}

}  // namespace base
