/*
 * Renders a JSON task list as one text line per task, tolerating tasks with absent or mistyped
 * fields.
 */
#include "cli/list_format.h"

#include "base/json.h"

namespace cli {
namespace {

// The view points into `item` or the fallback, so it is usable only while the parsed document
// lives; the caller appends it at once.
std::string_view string_or(const base::Json& item, const char* key, std::string_view fallback) {
    if (!item.is_object()) return fallback;
    const auto it = item.find(key);
    if (it == item.end() || !it->is_string()) return fallback;
    return it->get_ref<const std::string&>();
}

}  // namespace

std::string format_todo_list(std::string_view json_text) {
    const auto value = base::parse_json(json_text);
    if (!value || !value->is_object()) return std::string(json_text);
    const auto todos = value->find("todos");
    if (todos == value->end() || !todos->is_array()) return std::string(json_text);
    if (todos->empty()) return "(no tasks)";

    std::string out;
    for (const auto& item : *todos) {
        // Even a task without fields adds "? [?] ", so `out` is empty only before the first one.
        if (!out.empty()) out += '\n';
        out += string_or(item, "displayId", "?");
        out += " [";
        out += string_or(item, "state", "?");
        out += "] ";
        out += string_or(item, "title", "");
    }
    return out;
}

}  // namespace cli
