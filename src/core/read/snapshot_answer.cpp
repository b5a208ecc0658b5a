// The snapshot answer's texts, put together from kept record texts and the call's own parts.
// No lock: the kept texts are immutable and shared. The key order of each form must stay the
// one the `AppSnapshot` field list gives (field order) and byte order (sorted); the cache's
// tests compare both with the writers of the plain record.

#include "core/read/snapshot_answer.h"

#include <stdexcept>
#include <string_view>

#include "core/read/record_field_lists.h"

namespace core {
namespace {

template <typename T>
void write_value(std::string& out, const T& value, bool sorted) {
    if (sorted)
        record_fields::write_sorted(out, value);
    else
        record_fields::write_text(out, value);
}

void key(std::string& out, std::string_view name, bool first) {
    if (!first) out += ',';
    out += '"';
    out += name;
    out += "\":";
}

}  // namespace

std::size_t SnapshotAnswer::size_hint() const {
    std::size_t total = 4096 + kestrovan_binary_path_.size();
    for (const auto& project : projects_) total += project->bytes() + 1;
    for (const auto& task : todos_) total += task.text->bytes() + 1;
    return total;
}

void SnapshotAnswer::append(std::string& out, bool sorted) const {
    const auto projects = [&] {
        out += '[';
        for (std::size_t i = 0; i < projects_.size(); ++i) {
            if (i > 0) out += ',';
            append_record_text(out, *projects_[i], static_cast<const ProjectSummary*>(nullptr), sorted);
        }
        out += ']';
    };
    const auto todos = [&] {
        out += '[';
        for (std::size_t i = 0; i < todos_.size(); ++i) {
            if (i > 0) out += ',';
            append_record_text(out, *todos_[i].text, static_cast<const TodoSummary*>(nullptr), sorted,
                               i == selected_index_ ? &selected_events_ : nullptr);
        }
        out += ']';
    };
    out += '{';
    if (!sorted) {
        key(out, "projects", true);
        projects();
        key(out, "selectedProjectId", false);
        write_value(out, selected_project_id, false);
        key(out, "selectedTodoId", false);
        write_value(out, selected_todo_id, false);
        key(out, "todos", false);
        todos();
        key(out, "runningTimer", false);
        write_value(out, running_timer_, false);
        key(out, "sessions", false);
        write_value(out, sessions_, false);
        key(out, "executionTerminals", false);
        write_value(out, execution_terminals_, false);
        key(out, "messages", false);
        write_value(out, messages_, false);
        key(out, "kestrovanBinaryPath", false);
        write_value(out, kestrovan_binary_path_, false);
    } else {
        key(out, "executionTerminals", true);
        write_value(out, execution_terminals_, true);
        key(out, "kestrovanBinaryPath", false);
        write_value(out, kestrovan_binary_path_, true);
        key(out, "messages", false);
        write_value(out, messages_, true);
        key(out, "projects", false);
        projects();
        key(out, "runningTimer", false);
        write_value(out, running_timer_, true);
        key(out, "selectedProjectId", false);
        write_value(out, selected_project_id, true);
        key(out, "selectedTodoId", false);
        write_value(out, selected_todo_id, true);
        key(out, "sessions", false);
        write_value(out, sessions_, true);
        key(out, "todos", false);
        todos();
    }
    out += '}';
}

std::string SnapshotAnswer::ipc_text() const {
    std::string out;
    out.reserve(size_hint());
    append(out, false);
    return out;
}

std::string SnapshotAnswer::sorted_text() const {
    std::string out;
    out.reserve(size_hint());
    append(out, true);
    return out;
}

void SnapshotAnswer::append_sorted_text(std::string& out) const {
    out.reserve(out.size() + size_hint());
    append(out, true);
}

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
        if (todos_[i].id != todo_id) continue;
        auto record = todo_from_text(*todos_[i].text);
        if (i == selected_index_) record.events = selected_events_;
        return record;
    }
    return std::nullopt;
}

std::string ipc_text(const SnapshotAnswer& answer) { return answer.ipc_text(); }

}  // namespace core
