#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace base {

// `Json` keeps object keys in ascending byte order (dynamic values, event payloads);
// `OrderedJson` keeps insertion order (typed records, written in declaration order).
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Writers never throw: text that is not valid UTF-8 is written with U+FFFD in its place.
std::string dump_compact(const Json& value);
std::string dump_compact(const OrderedJson& value);
std::string dump_pretty(const Json& value);
std::string dump_pretty(const OrderedJson& value);

// Parses JSON text; a syntax error becomes InvalidInput with the parser's message.
Result<Json> parse_json(std::string_view text);
Result<OrderedJson> parse_ordered_json(std::string_view text);

// Whether the text nests arrays and objects more than `max_depth` levels deep. Looks only at
// brackets outside strings and checks nothing else, in one pass that allocates nothing, so a
// hostile text can be refused before a parser builds its million levels.
bool json_nesting_exceeds(std::string_view text, std::size_t max_depth);

}  // namespace base
