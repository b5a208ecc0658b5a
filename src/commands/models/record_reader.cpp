/*
 * Turns a JSON value into one FieldValue per field of a record descriptor, or into an
 * invalid-input error that tells what was found and what was expected. read_fields() picks the
 * object or the array form; both pass present values through read_present() to the reader for the
 * field's kind, and fill gaps with absent_value(). The result keeps descriptor order, because
 * RecordReader::read() pairs values with setters by index. The text helpers at the top build the
 * error messages.
 */
#include "commands/models/record_reader.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

namespace commands::models {
namespace {

using base::Json;

std::string hex_escape(unsigned code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", code);
    return buf;
}

// Double quotes, backslashes and control characters (C0, DEL and C1) are escaped; everything
// else is kept as it is, so a message shows the text the caller sent.
std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Without the cast, bytes above 0x7f would be negative where char is signed and would pass
        // the < 0x20 test below.
        const auto byte = static_cast<unsigned char>(text[i]);
        // Inside the switch, continue moves on to the next byte of the loop; the default case
        // falls out to the checks below.
        switch (byte) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\0':
                out += "\\0";
                continue;
            default:
                break;
        }
        if (byte < 0x20 || byte == 0x7f) {
            out += hex_escape(byte);
        } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            out += hex_escape(static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else {
            out += text[i];
        }
    }
    out += '"';
    return out;
}

// Shortest round-trip digits, laid out without an exponent; a whole value keeps ".0".
std::string float_text(double value) {
    char buf[64];
    // Without a precision, to_chars gives the fewest digits that read back as the same double,
    // such as 2.5e-04 for 0.00025.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (ec != std::errc()) return "NaN";
    const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    if (sci.find_first_not_of("-+.0123456789e") != std::string_view::npos) return std::string(sci);  // inf, nan

    std::string out;
    std::size_t pos = 0;
    if (sci[pos] == '-') {
        out += '-';
        ++pos;
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (std::size_t i = pos; i < e; ++i)
        if (sci[i] != '.') digits += sci[i];
    int exponent = 0;
    // from_chars does not accept a leading plus sign, so it is stepped over; a minus sign is left
    // for it to parse.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);

    // 1.5e+00 has digits 15 and point 1, giving 1.5. 2.5e-04 has digits 25 and point -3, giving
    // "0." then three zeros then 25. 1e+21 has one digit and point 22, giving 1, twenty-one zeros
    // and ".0".
    const long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
    const long count = static_cast<long>(digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
        out += ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

std::unexpected<base::AppError> refuse(std::string message) { return base::invalid_input(std::move(message)); }

std::unexpected<base::AppError> invalid_type(const Json& found, std::string_view expected) {
    return refuse("invalid type: " + describe_json_value(found) + ", expected " + std::string(expected));
}

// A template so that signed and unsigned numbers both print exactly, without a conversion that
// could change them.
template <typename N>
std::unexpected<base::AppError> invalid_value(N number, std::string_view expected) {
    return refuse("invalid value: integer `" + std::to_string(number) + "`, expected " + std::string(expected));
}

std::unexpected<base::AppError> invalid_length(std::size_t length, std::string_view expected) {
    return refuse("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

std::string struct_text(const RecordDescriptor& record) { return "struct " + std::string(record.name); }

// Used for arrays that are too short, where the count tells the caller how many positions the
// record has.
std::string struct_with_elements_text(const RecordDescriptor& record) {
    const std::size_t n = record.fields.size();
    return struct_text(record) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

base::Result<std::int64_t> read_integer(const Json& value) {
    // is_number_integer() is also true for unsigned values, so those are excluded here and
    // range-checked below. 9223372036854775808 is one past the maximum and is refused as an
    // invalid value instead of wrapping to a negative number. Floats are refused even when whole:
    // 1.0 is an invalid type.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return invalid_value(n, "i64");
        return static_cast<std::int64_t>(n);
    }
    return invalid_type(value, "i64");
}

base::Result<std::uint16_t> read_port(const Json& value) {
    constexpr auto kMax = std::numeric_limits<std::uint16_t>::max();
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > kMax) return invalid_value(n, "u16");
        return static_cast<std::uint16_t>(n);
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        // The sign is tested before the cast, which would otherwise turn -1 into 65535.
        if (n < 0 || n > kMax) return invalid_value(n, "u16");
        return static_cast<std::uint16_t>(n);
    }
    return invalid_type(value, "u16");
}

base::Result<std::string> read_text(const Json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get_ref<const Json::string_t&>();
}

base::Result<bool> read_boolean(const Json& value) {
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
    return value.get<bool>();
}

template <typename T, typename ReadElement>
base::Result<std::vector<T>> read_list(const Json& value, ReadElement read_element) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<T> items;
    items.reserve(value.size());
    // The first element that fails ends the read, so no partial list is returned.
    for (const auto& element : value) items.push_back(TRY(read_element(element)));
    return items;
}

template <typename T>
base::Result<FieldValue> wrap(base::Result<T> read) {
    if (!read) return std::unexpected(std::move(read).error());
    // The alternative is named outright because detail::assign() fetches it with std::get of the
    // member's exact type; a value stored under another type would throw there.
    return FieldValue(std::in_place_type<T>, std::move(read).value());
}

base::Result<FieldValue> read_by_kind(FieldKind kind, const Json& value) {
    switch (kind) {
        case FieldKind::Integer:
            return wrap(read_integer(value));
        case FieldKind::Port:
            return wrap(read_port(value));
        case FieldKind::Text:
            return wrap(read_text(value));
        case FieldKind::Boolean:
            return wrap(read_boolean(value));
        case FieldKind::IntegerList:
            return wrap(read_list<std::int64_t>(value, read_integer));
        case FieldKind::TextList:
            return wrap(read_list<std::string>(value, read_text));
        case FieldKind::State:
            return wrap(read_todo_state(value));
        case FieldKind::JsonValue:
            // Copied as it is, with no type check.
            return FieldValue(std::in_place_type<Json>, value);
        case FieldKind::JsonList:
            return wrap(read_list<Json>(value, [](const Json& element) -> base::Result<Json> { return element; }));
    }
    return refuse("unknown field kind");
}

base::Result<FieldValue> read_present(const FieldDescriptor& field, const Json& value) {
    // The empty FieldValue holds std::monostate, which assign() turns into nullopt. This has to
    // come before the kind is looked at, as the typed readers would refuse null.
    if (value.is_null() && field.accepts_null()) return FieldValue();
    return read_by_kind(field.kind, value);
}

// Only for fields whose presence lets them be left out.
FieldValue absent_value(const FieldDescriptor& field) {
    // Optional is settled first because its rule carries no default of its own.
    if (field.presence == Presence::Optional) return FieldValue();
    switch (field.default_value.tag) {
        case DefaultValue::Tag::None:
            return FieldValue();
        case DefaultValue::Tag::False:
            return FieldValue(std::in_place_type<bool>, false);
        case DefaultValue::Tag::EmptyText:
            return FieldValue(std::in_place_type<std::string>);
        case DefaultValue::Tag::TextFrom:
            return FieldValue(std::in_place_type<std::string>, field.default_value.text());
    }
    return FieldValue();
}

base::Result<std::vector<FieldValue>> read_object(const RecordDescriptor& record, const Json& object) {
    const auto& fields = record.fields;
    // An empty slot means the key was not in the object, which differs from a slot holding the
    // empty FieldValue of an accepted null.
    std::vector<std::optional<FieldValue>> seen(fields.size());
    // base::Json keeps members in ascending key order, so the first refusal is about the key
    // that sorts first, whatever order the text had.
    for (const auto& [key, value] : object.items()) {
        // A key that matches no field falls through the loop and is ignored.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key != key) continue;
            seen[i] = TRY(read_present(fields[i], value));
            break;
        }
    }
    std::vector<FieldValue> values;
    values.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (seen[i]) {
            values.push_back(std::move(*seen[i]));
        } else if (fields[i].presence == Presence::Required) {
            // Missing fields are looked for after all present ones have been read, so a bad value
            // wins: for LinkProjectCommand, {"childProjectId": "x"} gives invalid type: string
            // "x", expected i64, not the missing parentProjectId. Among missing fields, the first
            // in table order is reported.
            return refuse("missing field `" + std::string(fields[i].key) + "`");
        } else {
            values.push_back(absent_value(fields[i]));
        }
    }
    return values;
}

base::Result<std::vector<FieldValue>> read_array(const RecordDescriptor& record, const Json& array) {
    const auto& fields = record.fields;
    std::vector<FieldValue> values;
    values.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i < array.size()) {
            values.push_back(TRY(read_present(fields[i], array[i])));
        } else if (fields[i].presence == Presence::Defaulted) {
            values.push_back(absent_value(fields[i]));
        } else {
            // i equals the array's length here, since it is the first position without an element.
            // Optional fields end up here too; they may be left out of an object but not of an
            // array.
            return invalid_length(i, struct_with_elements_text(record));
        }
    }
    // Checked last, so a wrong type in an earlier position is reported before the surplus. [1, 2,
    // 3] for a two-field record gives "invalid length 3, expected fewer elements in array".
    if (array.size() > fields.size()) return invalid_length(array.size(), "fewer elements in array");
    return values;
}

}  // namespace

// Scalars are shown with their value, but arrays and objects just by kind, which keeps messages
// short for large input. Signed and unsigned numbers share the word "integer", as the difference
// is one of storage.
std::string describe_json_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float:
            return "floating point `" + float_text(value.get<double>()) + "`";
        case Json::value_t::string:
            return "string " + quoted_text(value.get_ref<const Json::string_t&>());
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        case Json::value_t::binary:
            return "byte array";
        case Json::value_t::discarded:
            return "discarded value";
    }
    return "unknown value";
}

// Checks that the value is a string and leaves the label itself to from_label(), whose result is
// returned unchanged.
base::Result<core::TodoState> read_todo_state(const Json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return core::TodoState::from_label(value.get_ref<const Json::string_t&>());
}

// On success the vector has exactly one entry per field, in descriptor order, whichever form the
// input had; RecordReader::read() indexes it without a bounds check. Any other JSON type, null
// included, is refused: 5 gives "invalid type: integer `5`, expected struct" followed by the
// record name.
base::Result<std::vector<FieldValue>> read_fields(const RecordDescriptor& record, const Json& value) {
    if (value.is_object()) return read_object(record, value);
    if (value.is_array()) return read_array(record, value);
    return invalid_type(value, struct_text(record));
}

}  // namespace commands::models
