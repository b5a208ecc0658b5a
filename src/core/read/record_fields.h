#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/store/base_types.h"
#include "base/json.h"
#include "base/text.h"
#include "core/tasks/todo_state.h"

// The one field list of a typed record and the writers driven by it. A record type R gets its
// JSON forms by specialising `record_fields::Fields<R>` with `list`, a tuple of `field(key,
// &R::member)` in declaration order; all writers walk that tuple, so every form writes the same
// keys with the same types and null rules.
namespace core::record_fields {

template <typename R, typename T>
struct Field {
    std::string_view key;
    T R::*member;
};

template <typename R, typename T>
constexpr Field<R, T> field(std::string_view key, T R::*member) {
    return {key, member};
}

template <typename R>
struct Fields;

template <typename T>
concept Described = requires {
    Fields<T>::list;
};

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

template <typename T>
struct is_vector : std::false_type {};
template <typename T>
struct is_vector<std::vector<T>> : std::true_type {};

// A record or value as a JSON tree: `OrderedJson` keeps the field order, `Json` sorts keys.
template <typename J, typename T>
J tree(const T& value) {
    if constexpr (Described<T>) {
        J object = J::object();
        std::apply([&](const auto&... f) { ((object[std::string(f.key)] = tree<J>(value.*(f.member))), ...); },
                   Fields<T>::list);
        return object;
    } else if constexpr (is_optional<T>::value) {
        if (!value) return J(nullptr);
        return tree<J>(*value);
    } else if constexpr (is_vector<T>::value) {
        J array = J::array();
        for (const auto& element : value) array.push_back(tree<J>(element));
        return array;
    } else if constexpr (std::is_same_v<T, TodoState>) {
        return J(std::string(value.label()));
    } else {
        return J(value);
    }
}

// Whether a byte goes into a JSON string as it is and is ASCII.
constexpr bool plain_ascii(unsigned char byte) { return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\'; }

// A JSON string: the quote, the reverse solidus and control characters escaped (\b \t \n \f \r,
// else \u00xx), everything else as its UTF-8 bytes. Text that is not UTF-8 is left to the JSON
// library's writer, so both forms replace bad bytes the same way.
inline void write_string(std::string& out, std::string_view text) {
    const char* const data = text.data();
    const std::size_t size = text.size();
    // Plain ASCII, the common case, goes in with one copy after one look at each byte; eight
    // bytes are looked at together while none of them needs more.
    std::size_t i = 0;
    while (i + 8 <= size && !text::needs_escape_in_word(data + i)) i += 8;
    while (i < size && plain_ascii(static_cast<unsigned char>(data[i]))) ++i;
    if (i == size) {
        const std::size_t at = out.size();
        const std::size_t end = at + size + 2;
        // The length is given back, not taken from the call: GCC 12's library may pass more.
        out.resize_and_overwrite(end, [&](char* buffer, std::size_t) {
            buffer[at] = '"';
            std::memcpy(buffer + at + 1, data, size);
            buffer[end - 1] = '"';
            return end;
        });
        return;
    }
    // The bytes before `i` are ASCII, so the text is UTF-8 exactly when the rest is.
    if (!text::is_valid_utf8(text.substr(i))) {
        out += dump_compact(Json(std::string(text)));
        return;
    }
    constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Runs of bytes that need no escape go in with one append each.
    std::size_t run = 0;
    for (; i < size; ++i) {
        while (i + 8 <= size && !text::needs_escape_in_word(data + i)) i += 8;
        if (i == size) break;
        const auto byte = static_cast<unsigned char>(data[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        out.append(data + run, i - run);
        run = i + 1;
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 0xF];
        }
    }
    out.append(data + run, size - run);
    out += '"';
}

template <typename R>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(Fields<R>::list)>>;

// Whether a value's JSON text differs between the two key orders: only values that hold
// records do (a `Json` value sorts its keys in both).
template <typename T>
constexpr bool holds_record = Described<T>;
template <typename T>
constexpr bool holds_record<std::optional<T>> = holds_record<T>;
template <typename T>
constexpr bool holds_record<std::vector<T>> = holds_record<T>;

template <bool Sorted, typename T>
void write_json(std::string& out, const T& value);

// Field I's key as written before its value, `,"key":`, made once: the comma is left off for
// an object's first key. Keys are plain ASCII names.
template <typename R, std::size_t I>
struct KeyText {
    static constexpr std::string_view key = std::get<I>(Fields<R>::list).key;
    static constexpr std::array<char, key.size() + 4> chars = [] {
        std::array<char, key.size() + 4> out{};
        out[0] = ',';
        out[1] = '"';
        for (std::size_t i = 0; i < key.size(); ++i) out[i + 2] = key[i];
        out[key.size() + 2] = '"';
        out[key.size() + 3] = ':';
        return out;
    }();
    static constexpr std::string_view after_comma{chars.data(), chars.size()};

    // Appends the key, with the comma unless it is the object's first: a copy of a length known
    // here, which compiles to a few moves where a general append would call out.
    static void write(std::string& out, bool is_first) {
        const std::string_view piece = is_first ? after_comma.substr(1) : after_comma;
        const std::size_t at = out.size();
        out.resize_and_overwrite(at + piece.size(), [&](char* buffer, std::size_t) {
            std::memcpy(buffer + at, piece.data(), piece.size());
            return at + piece.size();
        });
    }
};

// A record's fields by key in byte order (as the dynamic form prints them).
template <typename R>
struct SortedFields {
    struct Entry {
        std::string_view key;
        std::string_view key_text;  // `,"key":`
        std::size_t index;
    };

    template <std::size_t... I>
    static constexpr std::array<Entry, sizeof...(I)> make(std::index_sequence<I...>) {
        std::array<Entry, sizeof...(I)> entries{Entry{std::get<I>(Fields<R>::list).key, KeyText<R, I>::after_comma, I}...};
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
        return entries;
    }

    static constexpr auto entries = make(std::make_index_sequence<field_count<R>>{});
};

// Compact JSON text of a record or value, written in one pass: keys in field order, or with
// `Sorted` in byte order, as `dump_compact(json_value(...))` prints them.
template <bool Sorted, typename T>
void write_json(std::string& out, const T& value) {
    if constexpr (Described<T>) {
        out += '{';
        if constexpr (Sorted) {
            // The byte order of the keys is known here, so each field is written in place.
            [&]<std::size_t... K>(std::index_sequence<K...>) {
                constexpr auto& entries = SortedFields<T>::entries;
                ((KeyText<T, entries[K].index>::write(out, K == 0),
                  write_json<true>(out, value.*(std::get<entries[K].index>(Fields<T>::list).member))),
                 ...);
            }(std::make_index_sequence<field_count<T>>{});
        } else {
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                ((KeyText<T, I>::write(out, I == 0), write_json<false>(out, value.*(std::get<I>(Fields<T>::list).member))),
                 ...);
            }(std::make_index_sequence<field_count<T>>{});
        }
        out += '}';
    } else if constexpr (is_optional<T>::value) {
        if (!value)
            out += std::string_view("null");
        else
            write_json<Sorted>(out, *value);
    } else if constexpr (is_vector<T>::value) {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) out += ',';
            write_json<Sorted>(out, value[i]);
        }
        out += ']';
    } else if constexpr (std::is_same_v<T, TodoState>) {
        write_string(out, value.label());
    } else if constexpr (std::is_same_v<T, std::string>) {
        write_string(out, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += value ? std::string_view("true") : std::string_view("false");
    } else if constexpr (std::is_same_v<T, Json>) {
        out += dump_compact(value);
    } else {
        static_assert(std::is_same_v<T, std::int64_t>, "no text writer for this field type");
        constexpr std::size_t kMost = 20;  // "-9223372036854775808"
        const std::size_t at = out.size();
        out.resize_and_overwrite(at + kMost, [&](char* buffer, std::size_t) {
            return static_cast<std::size_t>(std::to_chars(buffer + at, buffer + at + kMost, value).ptr - buffer);
        });
    }
}

template <typename T>
void write_text(std::string& out, const T& value) {
    write_json<false>(out, value);
}

template <typename T>
void write_sorted(std::string& out, const T& value) {
    write_json<true>(out, value);
}

template <typename T>
std::string text_of(const T& record) {
    std::string out;
    out.reserve(128);
    write_text(out, record);
    return out;
}

template <typename T>
std::string sorted_text_of(const T& record) {
    std::string out;
    out.reserve(128);
    write_sorted(out, record);
    return out;
}

// A record read back from its JSON form (either key order). Throws what the JSON library
// throws for a value of the wrong shape; callers read only text these writers produced.
template <typename T>
T read_json(const Json& value) {
    if constexpr (Described<T>) {
        T record{};
        std::apply([&](const auto&... f) { ((record.*(f.member) = read_json<std::remove_cvref_t<decltype(record.*(f.member))>>(value.at(std::string(f.key)))), ...); },
                   Fields<T>::list);
        return record;
    } else if constexpr (is_optional<T>::value) {
        if (value.is_null()) return T{};
        return T(read_json<typename T::value_type>(value));
    } else if constexpr (is_vector<T>::value) {
        T list;
        list.reserve(value.size());
        for (const auto& element : value) list.push_back(read_json<typename T::value_type>(element));
        return list;
    } else if constexpr (std::is_same_v<T, TodoState>) {
        auto state = TodoState::from_label(value.get_ref<const std::string&>());
        if (!state) throw std::invalid_argument(state.error().message());
        return *state;
    } else if constexpr (std::is_same_v<T, Json>) {
        return value;
    } else {
        return value.get<T>();
    }
}

}  // namespace core::record_fields
