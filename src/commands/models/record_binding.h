#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "commands/models/record_reader.h"

// Binds a record descriptor to a C++ struct: each field entry names a data member, the kind
// follows from the member's type, and the field's presence must agree with it (checked while
// compiling the table).
namespace commands::models {

template <typename R>
using FieldSetter = void (*)(R&, FieldValue&&);

// A field entry of a record table: the descriptor plus where its value goes.
template <typename R>
struct Field {
    FieldDescriptor descriptor;
    FieldSetter<R> set;
};

// How a field may be left out; the kind and the default are checked against the member.
struct FieldRule {
    Presence presence;
    DefaultValue default_value;
};

inline constexpr FieldRule kRequired{Presence::Required, {}};
inline constexpr FieldRule kOptional{Presence::Optional, {}};
constexpr FieldRule defaulted(DefaultValue value) { return {Presence::Defaulted, value}; }

namespace detail {

template <auto Member>
struct MemberOf;
template <typename R, typename T, T R::*Member>
struct MemberOf<Member> {
    using Record = R;
    using Type = T;
};

template <typename T>
struct Unwrapped {
    using Type = T;
    static constexpr bool optional = false;
};
template <typename T>
struct Unwrapped<std::optional<T>> {
    using Type = T;
    static constexpr bool optional = true;
};

template <typename T>
consteval FieldKind kind_of() {
    if constexpr (std::is_same_v<T, std::int64_t>)
        return FieldKind::Integer;
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return FieldKind::Port;
    else if constexpr (std::is_same_v<T, std::string>)
        return FieldKind::Text;
    else if constexpr (std::is_same_v<T, bool>)
        return FieldKind::Boolean;
    else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>)
        return FieldKind::IntegerList;
    else if constexpr (std::is_same_v<T, std::vector<std::string>>)
        return FieldKind::TextList;
    else if constexpr (std::is_same_v<T, core::TodoState>)
        return FieldKind::State;
    else if constexpr (std::is_same_v<T, base::Json>)
        return FieldKind::JsonValue;
    else if constexpr (std::is_same_v<T, std::vector<base::Json>>)
        return FieldKind::JsonList;
    else
        static_assert(sizeof(T) == 0, "no field kind reads into this member type");
}

template <auto Member>
void assign(typename MemberOf<Member>::Record& record, FieldValue&& value) {
    using T = typename MemberOf<Member>::Type;
    using V = typename Unwrapped<T>::Type;
    if constexpr (Unwrapped<T>::optional) {
        if (std::holds_alternative<std::monostate>(value)) {
            record.*Member = std::nullopt;
            return;
        }
    }
    record.*Member = std::get<V>(std::move(value));
}

// Reached only while compiling a table; makes the table entry ill-formed.
inline void table_error(const char*) {}

}  // namespace detail

template <auto Member>
consteval Field<typename detail::MemberOf<Member>::Record> field(std::string_view key, FieldRule rule) {
    using T = typename detail::MemberOf<Member>::Type;
    constexpr bool optional = detail::Unwrapped<T>::optional;
    constexpr FieldKind kind = detail::kind_of<typename detail::Unwrapped<T>::Type>();
    const bool none_allowed =
        rule.presence == Presence::Optional ||
        (rule.presence == Presence::Defaulted && rule.default_value.tag == DefaultValue::Tag::None);
    if (none_allowed != optional) detail::table_error("a field that can be none needs a std::optional member");
    if (rule.presence == Presence::Defaulted) {
        switch (rule.default_value.tag) {
            case DefaultValue::Tag::None:
                break;
            case DefaultValue::Tag::False:
                if (kind != FieldKind::Boolean) detail::table_error("false is a default for booleans only");
                break;
            case DefaultValue::Tag::EmptyText:
            case DefaultValue::Tag::TextFrom:
                if (kind != FieldKind::Text) detail::table_error("a text default needs a text field");
                break;
        }
    }
    return {FieldDescriptor{key, kind, rule.presence, rule.default_value}, &detail::assign<Member>};
}

// The reader of one record type: its descriptor and the member each field fills.
template <typename R>
class RecordReader {
public:
    RecordReader(std::string_view name, std::span<const Field<R>> fields) : name_(name) {
        for (const auto& f : fields) {
            descriptors_.push_back(f.descriptor);
            setters_.push_back(f.set);
        }
    }
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    RecordDescriptor descriptor() const { return {name_, descriptors_}; }

    base::Result<R> read(const base::Json& value) const {
        auto values = TRY(read_fields(descriptor(), value));
        R record{};
        for (std::size_t i = 0; i < setters_.size(); ++i) setters_[i](record, std::move(values[i]));
        return record;
    }

private:
    std::string_view name_;
    std::vector<FieldDescriptor> descriptors_;
    std::vector<FieldSetter<R>> setters_;
};

// Every record type R declares `static const RecordReader<R>& reader();` next to its members.
template <typename R>
base::Result<R> read_record(const base::Json& value) {
    return R::reader().read(value);
}

template <typename R>
RecordDescriptor record_descriptor() {
    return R::reader().descriptor();
}

}  // namespace commands::models
