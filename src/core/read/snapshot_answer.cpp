// The snapshot answer's texts, put together from kept record texts and the call's own parts.
// No lock: the kept texts are immutable and shared. The key order of each form must stay the
// one the `AppSnapshot` field list gives (field order) and byte order (sorted); the cache's
// tests compare both with the writers of the plain record.

#include "core/read/snapshot_answer.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "core/read/record_field_lists.h"
#include "platform/threads.h"

namespace core {
namespace {

// Turns the runtime choice of form into one of the two writers, which are separate template
// instances.
template <typename T>
void write_value(std::string& out, const T& value, bool sorted) {
    if (sorted)
        record_fields::write_sorted(out, value);
    else
        record_fields::write_text(out, value);
}

// The name is written without escaping, so it must contain no quote, reverse solidus or control
// character.
void key(std::string& out, std::string_view name, bool first) {
    if (!first) out += ',';
    out += '"';
    out += name;
    out += "\":";
}

}  // namespace

SnapshotAnswer::Text::Text(std::shared_ptr<const SnapshotAnswer> answer, bool sorted)
    : answer_(std::move(answer)), sorted_(sorted) {
    const SnapshotAnswer& a = *answer_;
    // The names refer to `parts_[0]`, `[1]` and `[2]` in that order, which `append_some` and
    // `append_all` rely on.
    auto& [head, middle, tail] = parts_;
    head += '{';
    if (!sorted) {
        key(head, "projects", true);
        head += '[';
        middle += ']';
        key(middle, "selectedProjectId", false);
        write_value(middle, a.selected_project_id, false);
        key(middle, "selectedTodoId", false);
        write_value(middle, a.selected_todo_id, false);
        key(middle, "todos", false);
        middle += '[';
        tail += ']';
        key(tail, "runningTimer", false);
        write_value(tail, a.running_timer_, false);
        key(tail, "sessions", false);
        write_value(tail, a.sessions_, false);
        key(tail, "executionTerminals", false);
        write_value(tail, a.execution_terminals_, false);
        key(tail, "messages", false);
        write_value(tail, a.messages_, false);
        key(tail, "kestrovanBinaryPath", false);
        write_value(tail, a.kestrovan_binary_path_, false);
    } else {
        // The keys are placed in byte order by hand: "selectedTodoId" precedes "sessions" because
        // 'l' sorts before 's'. A new key has to go into both branches, each at its own place.
        key(head, "executionTerminals", true);
        write_value(head, a.execution_terminals_, true);
        key(head, "kestrovanBinaryPath", false);
        write_value(head, a.kestrovan_binary_path_, true);
        key(head, "messages", false);
        write_value(head, a.messages_, true);
        key(head, "projects", false);
        head += '[';
        middle += ']';
        key(middle, "runningTimer", false);
        write_value(middle, a.running_timer_, true);
        key(middle, "selectedProjectId", false);
        write_value(middle, a.selected_project_id, true);
        key(middle, "selectedTodoId", false);
        write_value(middle, a.selected_todo_id, true);
        key(middle, "sessions", false);
        write_value(middle, a.sessions_, true);
        key(middle, "todos", false);
        middle += '[';
        tail += ']';
    }
    tail += '}';
    // An index past the end means that no task is selected. The selected task needs its events in
    // its text, so that text is made once here and used wherever the task is written, leaving the
    // shared kept text unchanged.
    if (a.selected_index_ < a.todos_.size()) {
        append_record_text(selected_, *a.todos_[a.selected_index_].text, static_cast<const TodoSummary*>(nullptr),
                           sorted, &a.selected_events_);
    }
    // A record's sorted text is its field-order text with each object's keys in another order:
    // the same bytes in number, so the kept length serves both.
    size_ = head.size() + middle.size() + tail.size();
    for (const auto& project : a.projects_) size_ += project->text.size();
    // The selected task counts with the length of `selected_`, since its events make it differ
    // from the kept text. `append_all` places bytes by these lengths, so the sum has to match
    // exactly what is written.
    for (std::size_t i = 0; i < a.todos_.size(); ++i)
        size_ += i == a.selected_index_ ? selected_.size() : a.todos_[i].text->text.size();
    // A list of n records has n - 1 commas, so three projects add 2. The test for empty keeps the
    // unsigned subtraction from wrapping around.
    if (!a.projects_.empty()) size_ += a.projects_.size() - 1;
    if (!a.todos_.empty()) size_ += a.todos_.size() - 1;
}

// Continues where the last call stopped, using `phase_` and `index_`, and returns true while text
// remains. Even phases are the fixed parts, 1 is the projects and 3 the tasks. The budget is
// checked only between pieces and a piece is never cut, so `out` can grow past it by most of one
// record or part; a budget of 0 appends nothing.
bool SnapshotAnswer::Text::append_some(std::string& out, std::size_t budget) {
    const SnapshotAnswer& a = *answer_;
    const std::size_t until = out.size() + budget;
    while (phase_ < 5 && out.size() < until) {
        switch (phase_) {
            case 0:
            case 2:
            case 4:
                // Phases 0, 2 and 4 map to parts 0, 1 and 2. The index is cleared so that the list
                // that follows starts from its first record.
                out += parts_[phase_ / 2];
                ++phase_;
                index_ = 0;
                break;
            case 1:
                // The end is tested before the comma is written, so an empty list adds nothing
                // between its brackets.
                if (index_ == a.projects_.size()) {
                    ++phase_;
                    break;
                }
                if (index_ > 0) out += ',';
                append_record_text(out, *a.projects_[index_], static_cast<const ProjectSummary*>(nullptr), sorted_);
                ++index_;
                break;
            case 3:
                if (index_ == a.todos_.size()) {
                    ++phase_;
                    break;
                }
                if (index_ > 0) out += ',';
                if (index_ == a.selected_index_)
                    out += selected_;
                else
                    append_record_text(out, *a.todos_[index_].text, static_cast<const TodoSummary*>(nullptr), sorted_);
                ++index_;
                break;
        }
    }
    return phase_ < 5;
}

// Writes tasks `first` up to but not including `last` and returns the position after them. The
// caller must have room for their full length. It changes no members, which lets `append_all` run
// it on two threads over separate ranges.
char* SnapshotAnswer::Text::write_tasks(char* at, std::size_t first, std::size_t last) const {
    const SnapshotAnswer& a = *answer_;
    for (std::size_t i = first; i < last; ++i) {
        // The comma depends on the index in the whole list, not in the range, so a range starting
        // later brings its own leading comma.
        if (i > 0) *at++ = ',';
        if (i == a.selected_index_) {
            std::memcpy(at, selected_.data(), selected_.size());
            at += selected_.size();
        } else {
            at = write_record_text(at, *a.todos_[i].text, static_cast<const TodoSummary*>(nullptr), sorted_);
        }
    }
    return at;
}

void SnapshotAnswer::Text::append_all(std::string& out) {
    // Below this a second thread costs more than it saves.
    constexpr std::size_t kHalvesFrom = std::size_t{4} << 20;
    const SnapshotAnswer& a = *answer_;
    // Halving needs at least two tasks. It also needs a text not yet begun, because `size_` covers
    // the whole text and part of it may already have been taken through `append_some`.
    if (size_ < kHalvesFrom || a.todos_.size() < 2 || phase_ != 0) {
        out.reserve(out.size() + size_);
        // With this budget the limit inside `append_some` comes to exactly the largest `size_t`;
        // passing the maximum itself would overflow once `out` holds anything.
        while (append_some(out, std::numeric_limits<std::size_t>::max() - out.size())) {
        }
        return;
    }
    // Every record's length is known, so the second half's place is too: each half is written
    // straight into the answer.
    std::string head = parts_[0];
    for (std::size_t i = 0; i < a.projects_.size(); ++i) {
        if (i > 0) head += ',';
        append_record_text(head, *a.projects_[i], static_cast<const ProjectSummary*>(nullptr), sorted_);
    }
    head += parts_[1];
    // With five tasks, `half` is 2: the first half writes tasks 0 and 1 with one comma between
    // them, and the second writes tasks 2 to 4 with a comma before each. `half` is at least 1
    // here, so `half - 1` cannot wrap.
    const std::size_t half = a.todos_.size() / 2;
    std::size_t first_half = half - 1;  // its commas
    for (std::size_t i = 0; i < half; ++i)
        first_half += i == a.selected_index_ ? selected_.size() : a.todos_[i].text->text.size();
    const std::size_t start = out.size();
    // What `out` already held stays in front of `start`. The new space is not filled beforehand,
    // which spares a pass over a large text that is about to be written anyway.
    out.resize_and_overwrite(start + size_, [&](char* data, std::size_t total) {
        char* at = data + start;
        std::memcpy(at, head.data(), head.size());
        at += head.size();
        char* second = at + first_half;
        auto helper = platform::start_named_thread(
            "snapshot-text", [this, second, half, count = a.todos_.size()] { write_tasks(second, half, count); });
        write_tasks(at, 0, half);
        // The join must come before this callback returns, since the helper writes into the
        // string's buffer. If no thread could be started, the second half is written here instead
        // and the result is the same.
        if (helper)
            helper->join();
        else
            write_tasks(second, half, a.todos_.size());
        const std::string& tail = parts_[2];
        std::memcpy(data + total - tail.size(), tail.data(), tail.size());
        return total;
    });
    // Marks the text as used up, so a later `append_some` adds nothing and returns false.
    phase_ = 5;
}

void SnapshotAnswer::append(std::string& out, bool sorted) const {
    // Not owned here: the text only reads the answer for as long as this call runs.
    Text text(std::shared_ptr<const SnapshotAnswer>(std::shared_ptr<const SnapshotAnswer>(), this), sorted);
    // The pointer given to `text` has no owner and keeps no count, so this also works for an
    // answer that no `shared_ptr` holds.
    text.append_all(out);
}

std::string SnapshotAnswer::ipc_text() const {
    std::string out;
    append(out, false);
    return out;
}

std::string SnapshotAnswer::sorted_text() const {
    std::string out;
    append(out, true);
    return out;
}

void SnapshotAnswer::append_sorted_text(std::string& out) const { append(out, true); }

// Rebuilds plain records by reading each kept text back, so its cost grows with the number of
// projects and tasks. The selected task's events are held apart from its kept text and are put
// back by index.
AppSnapshot SnapshotAnswer::records() const {
    AppSnapshot out;
    out.projects.reserve(projects_.size());
    for (const auto& project : projects_) out.projects.push_back(project_from_text(*project));
    out.selected_project_id = selected_project_id;
    out.selected_todo_id = selected_todo_id;
    out.todos.reserve(todos_.size());
    for (std::size_t i = 0; i < todos_.size(); ++i) {
        out.todos.push_back(todo_from_text(*todos_[i].text));
        if (i == selected_index_) out.todos.back().events = selected_events_;
    }
    out.running_timer = running_timer_;
    out.sessions = sessions_;
    out.execution_terminals = execution_terminals_;
    out.messages = messages_;
    out.kestrovan_binary_path = kestrovan_binary_path_;
    return out;
}

std::optional<TodoSummary> SnapshotAnswer::todo(std::int64_t todo_id) const {
    for (std::size_t i = 0; i < todos_.size(); ++i) {
        // Ids are compared before any text is read back, so only the matching task is parsed.
        if (todos_[i].id != todo_id) continue;
        auto record = todo_from_text(*todos_[i].text);
        if (i == selected_index_) record.events = selected_events_;
        return record;
    }
    return std::nullopt;
}

std::string ipc_text(const SnapshotAnswer& answer) { return answer.ipc_text(); }

}  // namespace core
