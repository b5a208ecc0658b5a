/*
 * Translates task states to and from text through one table: input is reduced to a bare key and
 * searched for, while a state finds its label by using its value as the index.
 */
#include "core/tasks/todo_state.h"

#include "core/store/base_types.h"
#include "base/text.h"

namespace core {
namespace {

struct StateRow {
    TodoState::Value value;
    std::string_view label;
    std::string_view key;
};

constexpr StateRow kStates[] = {
    {TodoState::Icebox, "Icebox", "icebox"},
    {TodoState::ToDo, "To Do", "todo"},
    {TodoState::Doing, "Doing", "doing"},
    {TodoState::Blocked, "Blocked", "blocked"},
    {TodoState::Delegated, "Delegated", "delegated"},
    {TodoState::Waiting, "Waiting", "waiting"},
    {TodoState::ReadyToTest, "Ready to Test", "readytotest"},
    {TodoState::NeedsFeedback, "Needs Feedback", "needsfeedback"},
    {TodoState::Done, "Done", "done"},
    {TodoState::Archived, "Archived", "archived"},
};

}  // namespace

// "Ready-to_Test" and "ready to test" both become "readytotest".
std::string state_key(std::string_view input) {
    std::string kept;
    kept.reserve(input.size());
    for (char c : input)
        if (c != ' ' && c != '-' && c != '_') kept += c;
    return text::to_lower(kept);
}

// The error shows the reduced key, not the raw input: "Foo-Bar" is reported as "foobar".
Result<TodoState> TodoState::from_label(std::string_view text) {
    const std::string key = state_key(text);
    for (const auto& row : kStates)
        if (row.key == key) return TodoState(row.value);
    return invalid_input("unknown todo state: " + key);
}

const std::array<TodoState, 10>& TodoState::all() {
    static const std::array<TodoState, 10> states = {Icebox, ToDo,          Doing, Blocked, Delegated,
                                                     Waiting, ReadyToTest, NeedsFeedback, Done, Archived};
    return states;
}

std::string_view TodoState::label() const { return kStates[value_].label; }

}  // namespace core
