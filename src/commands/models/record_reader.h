#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "core/tasks/todo_state.h"

namespace commands::models {

// What a field accepts. The C++ type of a read value follows from the kind alone.
enum class FieldKind {
    Integer,      // std::int64_t
    Port,         // std::uint16_t
    Text,         // std::string
    Boolean,      // bool
    IntegerList,  // std::vector<std::int64_t>
    TextList,     // std::vector<std::string>
    State,        // core::TodoState
    JsonValue,    // base::Json
    JsonList,     // std::vector<base::Json>
};

enum class Presence { Required, Optional, Defaulted };

// The value a defaulted field takes when it is absent. Text defaults come from functions so
// that each reading gets a fresh text and the function is called only for an absent field.
struct DefaultValue {
    enum class Tag { None, False, EmptyText, TextFrom };

    Tag tag = Tag::None;
    std::string (*text)() = nullptr;

    static constexpr DefaultValue none() { return {Tag::None, nullptr}; }
    static constexpr DefaultValue boolean_false() { return {Tag::False, nullptr}; }
    static constexpr DefaultValue empty_text() { return {Tag::EmptyText, nullptr}; }
    static constexpr DefaultValue text_from(std::string (*make)()) { return {Tag::TextFrom, make}; }
};

struct FieldDescriptor {
    std::string_view key;  // camelCase, matched byte for byte
    FieldKind kind;
    Presence presence;
    DefaultValue default_value;  // only for Presence::Defaulted

    // Null gives "none" only where "none" is a value the field can hold anyway.
    constexpr bool accepts_null() const {
        return presence == Presence::Optional ||
               (presence == Presence::Defaulted && default_value.tag == DefaultValue::Tag::None);
    }
};

struct RecordDescriptor {
    std::string_view name;  // the C++ type name, shown as "struct <name>" in messages
    std::span<const FieldDescriptor> fields;
};

// One read field; std::monostate is "none".
using FieldValue =
    std::variant<std::monostate, std::int64_t, std::uint16_t, std::string, bool, std::vector<std::int64_t>,
                 std::vector<std::string>, core::TodoState, base::Json, std::vector<base::Json>>;

// Reads a record from its object form (members by key) or its array form (elements in field
// order). The values come back in field order. A refusal is InvalidInput whose message is the
// first problem met, worded as every command caller expects it.
base::Result<std::vector<FieldValue>> read_fields(const RecordDescriptor& record, const base::Json& value);

// A task state from a JSON string label, read leniently.
base::Result<core::TodoState> read_todo_state(const base::Json& value);

// How a JSON value is named in a refusal: "null", "integer `3`", "string \"x\"", "map" ...
std::string describe_json_value(const base::Json& value);

}  // namespace commands::models
