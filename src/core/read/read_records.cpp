// The records' field lists and every writer driven by them: the two JSON forms, the sorted
// text written without a tree, and the kept texts that the snapshot cache reuses. Pure
// functions over values; no lock, no state.

#include "core/read/read_records.h"

#include <cstring>
#include <stdexcept>

#include "core/read/record_field_lists.h"

namespace core {

// Defines the public JSON functions of each read record by passing it to the templates of
// `record_fields`, and builds the reusable `RecordText` form for tasks and projects. `kept_text`
// writes a record once and notes byte offsets; `append_kept` later cuts the text at those offsets
// and joins the pieces in either key order. `Layout` supplies the compile-time numbers both sides
// rely on, so the offsets mean something only for the record type that wrote them. The sole thing
// that outlives a call is a per-thread scratch buffer, cleared at the start of each use.
#define KESTROVAN_WRITERS(Record)                                                                   \
    OrderedJson ipc_json(const Record& record) { return record_fields::tree<OrderedJson>(record); } \
    std::string ipc_text(const Record& record) { return record_fields::text_of(record); }           \
    Json json_value(const Record& record) { return record_fields::tree<Json>(record); }

// Each use expands to three complete function definitions, so no semicolon follows. A record named
// here needs its declarations in read_records.h and a field list in record_field_lists.h; the list
// templates in the header call these per-record functions for their elements.
KESTROVAN_WRITERS(ProjectLinkSummary)
KESTROVAN_WRITERS(ProjectSummary)
KESTROVAN_WRITERS(TodoDependencySummary)
KESTROVAN_WRITERS(SubtaskSummary)
KESTROVAN_WRITERS(LinkedTaskSummary)
KESTROVAN_WRITERS(TimeLogSummary)
KESTROVAN_WRITERS(EventSummary)
KESTROVAN_WRITERS(TodoSummary)
KESTROVAN_WRITERS(MessageSummary)
KESTROVAN_WRITERS(AgentSessionSummary)
KESTROVAN_WRITERS(ExecutionTerminalSummary)
KESTROVAN_WRITERS(RunningTimerSummary)
KESTROVAN_WRITERS(ProjectActionArgument)
KESTROVAN_WRITERS(ProjectActionSummary)
KESTROVAN_WRITERS(ActionRunSummary)
KESTROVAN_WRITERS(AppSnapshot)
KESTROVAN_WRITERS(TodoWorktreeStatus)
KESTROVAN_WRITERS(WorktreeNameSuggestion)
KESTROVAN_WRITERS(SavedEditorImage)
KESTROVAN_WRITERS(DirectoryStatus)
KESTROVAN_WRITERS(ProjectGitRepositorySummary)

#undef KESTROVAN_WRITERS

}  // namespace core

namespace core {
namespace {

using record_fields::Fields;
using record_fields::field_count;

// Per field of R: its key's length, and for the fields whose text differs by key order their
// position among those; what putting a kept text together needs.
template <typename R>
struct Layout {
    static constexpr std::size_t size = field_count<R>;

    // Lengths count the bare key, without quotes, comma or colon. `kept_value` steps back over
    // keys by these numbers, so a key has to be plain text that JSON writes unescaped.
    template <std::size_t... I>
    static constexpr std::array<std::size_t, sizeof...(I)> key_lengths(std::index_sequence<I...>) {
        return {std::get<I>(Fields<R>::list).key.size()...};
    }
    // Asks the question on the field's type with const and reference removed, as `kept_text` does.
    // The two must agree, or `kept_text` would index with a slot of -1.
    template <std::size_t I>
    static constexpr bool nested() {
        using T = std::remove_cvref_t<decltype(std::declval<const R&>().*(std::get<I>(Fields<R>::list).member))>;
        return record_fields::holds_record<T>;
    }
    // Numbers the record-holding fields in list order and marks the others -1. Flags of false,
    // true, false, true give -1, 0, -1, 1, and `nested_count` is then 2.
    template <std::size_t... I>
    static constexpr std::array<int, sizeof...(I)> nested_slots(std::index_sequence<I...>) {
        std::array<bool, sizeof...(I)> flags{nested<I>()...};
        std::array<int, sizeof...(I)> slots{};
        int next = 0;
        for (std::size_t i = 0; i < flags.size(); ++i) slots[i] = flags[i] ? next++ : -1;
        return slots;
    }

    static constexpr auto key_length = key_lengths(std::make_index_sequence<size>{});
    static constexpr auto slot = nested_slots(std::make_index_sequence<size>{});
    static constexpr std::size_t nested_count =
        static_cast<std::size_t>(std::count_if(slot.begin(), slot.end(), [](int s) { return s >= 0; }));

    // Compares the key with every field at compile time. A key that is not listed gives `size`,
    // which `append_kept` takes as "replace nothing", so callers have to check the result.
    static constexpr std::size_t index_of(std::string_view key) {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            std::size_t found = size;
            ((std::get<I>(Fields<R>::list).key == key ? (found = I, 0) : 0), ...);
            return found;
        }(std::make_index_sequence<size>{});
    }
};

// Buffers one thread writes kept texts into before they are copied out at their final size:
// growing each kept string in place would copy it several times and leave slack to trim.
struct KeptScratch {
    std::string text;
    std::string sorted_values;

    // A rare huge record's capacity is not held for the thread's life.
    void release_if_large() {
        constexpr std::size_t kKeep = std::size_t{1} << 20;
        if (text.capacity() > kKeep) std::string().swap(text);
        if (sorted_values.capacity() > kKeep) std::string().swap(sorted_values);
    }
};

// Writes the field-order text in one pass and, beside it, the sorted text of each value that holds
// records. Other values read the same in both orders and are stored once. The scratch is separate
// for each thread and each `R`; clearing it keeps its capacity for the next record.
template <typename R>
RecordText kept_text(const R& record) {
    thread_local KeptScratch scratch;
    std::string& text = scratch.text;
    std::string& sorted_values = scratch.sorted_values;
    text.clear();
    sorted_values.clear();
    std::array<std::uint32_t, Layout<R>::size> value_at{};
    // One entry more than there are slots: entry s + 1 is where slot s ends, so the last slot
    // needs no special case.
    std::array<std::uint32_t, Layout<R>::nested_count + 1> sorted_at{};
    text += '{';
    // The comma fold runs strictly from the first field to the last. The offsets depend on that
    // order, since each is the size of the text written so far.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (([&] {
             record_fields::KeyText<R, I>::write(text, I == 0);
             // Taken after the key and before the value, so it points at the value's first byte.
             // In `{"id":7` the value starts at 6.
             value_at[I] = static_cast<std::uint32_t>(text.size());
             const auto& value = record.*(std::get<I>(Fields<R>::list).member);
             record_fields::write_text(text, value);
             if constexpr (record_fields::holds_record<std::remove_cvref_t<decltype(value)>>) {
                 sorted_at[static_cast<std::size_t>(Layout<R>::slot[I])] = static_cast<std::uint32_t>(sorted_values.size());
                 record_fields::write_sorted(sorted_values, value);
             }
         }()),
         ...);
    }(std::make_index_sequence<Layout<R>::size>{});
    text += '}';
    // Closes the last slot, and has to wait until every sorted value is written.
    sorted_at.back() = static_cast<std::uint32_t>(sorted_values.size());
    RecordText out;
    out.value_at.assign(value_at.begin(), value_at.end());
    out.sorted_at.assign(sorted_at.begin(), sorted_at.end());
    out.text.assign(text);
    out.sorted_values.assign(sorted_values);
    // Comes after the copies, because `text` and `sorted_values` refer to the very strings this
    // may empty.
    scratch.release_if_large();
    return out;
}

// The field's value as kept in field order.
template <typename R>
std::string_view kept_value(const RecordText& kept, std::size_t field) {
    // Only starts are stored; the end is found by stepping back from the next value over its key
    // and four more bytes. In `{"id":7,"projectId":3` the values start at 6 and 20, so the first
    // ends at 20 - 9 - 4 = 7. The last field ends before the closing brace.
    const std::size_t begin = kept.value_at[field];
    const std::size_t end = field + 1 < Layout<R>::size
                                ? kept.value_at[field + 1] - Layout<R>::key_length[field + 1] - 4  // ,"key":
                                : kept.text.size() - 1;                                          // }
    return std::string_view(kept.text).substr(begin, end - begin);
}

// Falls back to the field-order text when the value holds no records. Otherwise slot s spans
// `sorted_at[s]` to `sorted_at[s + 1]`: with offsets 0, 2, 40, slot 1 is the 38 bytes from 2. The
// view points into `kept` and lives no longer than it.
template <typename R>
std::string_view kept_sorted_value(const RecordText& kept, std::size_t field) {
    const int slot = Layout<R>::slot[field];
    if (slot < 0) return kept_value<R>(kept, field);
    const std::size_t begin = kept.sorted_at[static_cast<std::size_t>(slot)];
    const std::size_t end = kept.sorted_at[static_cast<std::size_t>(slot) + 1];
    return std::string_view(kept.sorted_values).substr(begin, end - begin);
}

// Writes into memory already sized for what it is given, as `std::string` appends.
struct InPlace {
    char* at;
    InPlace& operator+=(char c) {
        *at++ = c;
        return *this;
    }
    InPlace& operator+=(std::string_view text) { return append(text); }
    InPlace& append(std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
        return *this;
    }
};

// `replaced` names a field whose value is given as `record_value` / `sorted_value` instead.
template <typename R, typename Out>
void append_kept(Out& out, const RecordText& kept, bool sorted, std::size_t replaced,
                 std::string_view record_value, std::string_view sorted_value) {
    if (!sorted) {
        // An index at or past the field count means no replacement, and the whole kept text is
        // copied in one step.
        if (replaced >= Layout<R>::size) {
            out += kept.text;
            return;
        }
        const std::string_view text(kept.text);
        const std::string_view old_value = kept_value<R>(kept, replaced);
        const std::size_t begin = kept.value_at[replaced];
        out.append(text.substr(0, begin));
        out.append(record_value);
        // The tail starts after the old value, whose length may differ from the new one. For a
        // task's `events`, the last field, the tail is just the closing brace.
        out.append(text.substr(begin + old_value.size()));
        return;
    }
    out += '{';
    bool first = true;
    for (const auto& entry : record_fields::SortedFields<R>::entries) {
        // Every `key_text` starts with its separating comma, which the first entry drops: `,"id":`
        // becomes `"id":`.
        out += first ? entry.key_text.substr(1) : entry.key_text;
        first = false;
        if (entry.index == replaced)
            out += sorted_value;
        else
            out += kept_sorted_value<R>(kept, entry.index);
    }
    out += '}';
}

// Needs only the field-order text, as parsing finds values by key. Any standard exception from
// parsing or reading is rethrown as `std::logic_error` with its message.
template <typename R>
R read_back(const RecordText& kept) {
    try {
        return record_fields::read_json<R>(Json::parse(kept.text));
    } catch (const std::exception& e) {
        // The text is this program's own; a failure here is a fault of the writers above.
        throw std::logic_error(std::string("kept record text does not read back: ") + e.what());
    }
}

constexpr std::size_t kEventsField = Layout<TodoSummary>::index_of("events");
// Without this check, renaming the key in the field list would make the index equal the field
// count, and a given history would be dropped silently.
static_assert(kEventsField < Layout<TodoSummary>::size);

}  // namespace

std::string sorted_text(const TodoSummary& record) { return record_fields::sorted_text_of(record); }
std::string sorted_text(const ProjectSummary& record) { return record_fields::sorted_text_of(record); }
std::string sorted_text(const EventSummary& record) { return record_fields::sorted_text_of(record); }
std::string sorted_text(const AppSnapshot& record) { return record_fields::sorted_text_of(record); }

RecordText record_text(const TodoSummary& record) { return kept_text(record); }
RecordText record_text(const ProjectSummary& record) { return kept_text(record); }

// The unnamed pointer only selects the overload and is never read. Null `events` keeps the stored
// value, while an empty vector still replaces it.
void append_record_text(std::string& out, const RecordText& text, const TodoSummary*, bool sorted,
                        const std::vector<EventSummary>* events) {
    if (events == nullptr) {
        append_kept<TodoSummary>(out, text, sorted, Layout<TodoSummary>::size, {}, {});
        return;
    }
    std::string value;
    if (sorted)
        record_fields::write_sorted(value, *events);
    else
        record_fields::write_text(value, *events);
    // The value was written in the order `sorted` asks for, and `append_kept` reads just the
    // argument of that order, so passing it twice is correct.
    append_kept<TodoSummary>(out, text, sorted, kEventsField, value, value);
}

void append_record_text(std::string& out, const RecordText& text, const ProjectSummary*, bool sorted) {
    append_kept<ProjectSummary>(out, text, sorted, Layout<ProjectSummary>::size, {}, {});
}

// Makes no replacement, which is what keeps the length at `text.size()`: both orders hold the same
// keys, values and commas, only arranged differently.
char* write_record_text(char* at, const RecordText& text, const TodoSummary*, bool sorted) {
    InPlace out{at};
    append_kept<TodoSummary>(out, text, sorted, Layout<TodoSummary>::size, {}, {});
    return out.at;
}

// Gives the record as it was kept; events handed to `append_record_text` were never stored in it
// and do not come back.
TodoSummary todo_from_text(const RecordText& text) { return read_back<TodoSummary>(text); }
ProjectSummary project_from_text(const RecordText& text) { return read_back<ProjectSummary>(text); }

}  // namespace core
