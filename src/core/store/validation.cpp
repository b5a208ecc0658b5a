/*
 * Turns text typed for store fields into the one form that gets stored, or refuses it as invalid
 * input. The fixed-choice fields share one path: the text is normalised to a key, the key is
 * looked up in a small table, and the table's label is returned instead of what was typed. The
 * remaining functions trim and then apply a rule of their own. Nothing here keeps state or touches
 * the database, so calls can come in any order.
 */
#include "core/store/validation.h"

#include <algorithm>
#include <span>
#include <unordered_set>

#include "core/store/base_types.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "core/tasks/todo_state.h"

namespace core::validation {
namespace {

struct Word {
    std::string_view key;    // the normalised input it answers to
    std::string_view label;  // what is stored
};

// Holds views only. The tables and messages passed in are constants that last for the whole run,
// so a temporary built in the call is enough.
struct Vocabulary {
    std::span<const Word> words;
    std::string_view unknown_message;  // followed by the normalised input
};

constexpr Word kThemes[] = {{"dark", "dark"}, {"light", "light"}, {"system", "system"}};
constexpr Word kTaskTitlers[] = {{"codex-spark", "codex-spark"}, {"local-fallback", "local-fallback"}};
constexpr Word kEditorModes[] = {{"rich", "rich"}, {"raw", "raw"}};
constexpr Word kDescriptionModes[] = {{"task", "task"}, {"ancestry", "ancestry"}, {"none", "none"}};
// Key and label differ from here on: "CLAUDE" becomes the key "claude" and is stored as "Claude".
constexpr Word kAgentProviders[] = {{"codex", "Codex"}, {"claude", "Claude"}};
constexpr Word kPriorities[] = {
    {"urgent", "Urgent"}, {"high", "High"}, {"medium", "Medium"}, {"low", "Low"}, {"none", "None"}};
constexpr Word kProjectStatuses[] = {
    {"active", "Active"}, {"blocked", "Blocked"}, {"done", "Done"}, {"archived", "Archived"}};

// Compares exactly, so the key must already be normalised the way the table's keys are written; a
// key with a capital letter would match nothing.
Result<std::string> lookup(const Vocabulary& vocabulary, const std::string& key) {
    for (const auto& word : vocabulary.words)
        if (word.key == key) return std::string(word.label);
    return invalid_input(std::string(vocabulary.unknown_message) + key);
}

Result<std::string> lower_word(std::string_view text, const Vocabulary& vocabulary) {
    return lookup(vocabulary, text::to_lower(text::trim(text)));
}

// Plain ranges rather than std::isalnum, which depends on the locale and is undefined for negative
// char values. Bytes of a multi-byte UTF-8 letter fall outside all three ranges.
bool is_ascii_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

Result<std::string> required_text(std::string_view label, std::string_view text) {
    const auto trimmed = text::trim(text);
    if (trimmed.empty()) return invalid_input(std::string(label) + " is required");
    return std::string(trimmed);
}

Result<std::string> theme_label(std::string_view text) {
    return lower_word(text, {kThemes, "unknown theme: "});
}

Result<std::string> task_titler_label(std::string_view text) {
    return lower_word(text, {kTaskTitlers, "unknown task titler: "});
}

Result<std::string> markdown_editor_mode_label(std::string_view text) {
    return lower_word(text, {kEditorModes, "unknown markdown editor mode: "});
}

Result<std::string> task_description_mode_label(std::string_view text) {
    return lower_word(text, {kDescriptionModes, "unknown task description mode: "});
}

Result<std::string> agent_provider_label(std::string_view text) {
    return lower_word(text, {kAgentProviders, "unknown agent provider: "});
}

Result<std::string> priority_label(std::string_view text) {
    // The state key does the normalising here, so a refusal shows that key and not the text as
    // typed.
    return lookup({kPriorities, "unknown todo priority: "}, state_key(text));
}

Result<std::string> project_status_label(std::string_view text) {
    // Does not go through `lookup`, because the message must carry the untrimmed `text` while the
    // match needs the key.
    const std::string key = text::ascii_lower(text::trim(text));
    for (const auto& word : kProjectStatuses)
        if (word.key == key) return std::string(word.label);
    return invalid_input("invalid project status: " + std::string(text));
}

Result<std::string> display_id_prefix(std::string_view text) {
    const auto trimmed = text::trim(text);
    if (trimmed.empty()) return invalid_input("display id prefix is required");
    std::string upper = text::to_upper(trimmed);
    // Tests the upper-cased text, the very string that is returned: " ab1 " gives "AB1", while
    // "a-b" is refused for its hyphen.
    if (!std::ranges::all_of(upper, is_ascii_alnum))
        return invalid_input("display id prefix must use only letters and numbers");
    return upper;
}

Result<std::optional<std::string>> normalize_deadline(std::optional<std::string_view> text) {
    if (!text) return std::optional<std::string>();
    const auto trimmed = text::trim(*text);
    if (trimmed.empty()) return std::optional<std::string>();
    // Parsing serves only as a test. The text itself is kept, so its offset and precision are
    // stored as written.
    if (!parse_rfc3339(trimmed)) return invalid_input("deadline must be an RFC3339 timestamp");
    return std::optional<std::string>(std::string(trimmed));
}

std::vector<std::string> normalize_tags(const std::vector<std::string>& tags) {
    struct Kept {
        std::string key;
        std::string tag;
    };
    std::vector<Kept> kept;
    std::unordered_set<std::string> seen;
    for (const auto& tag : tags) {
        const auto trimmed = text::trim(tag);
        if (trimmed.empty()) continue;
        std::string key = text::ascii_lower(trimmed);
        // `insert` copies the key, which leaves `key` intact for the move below.
        if (!seen.insert(key).second) continue;
        kept.push_back(Kept{std::move(key), std::string(trimmed)});
    }
    // Keys are unique by now, so an unstable sort still gives one fixed order: " Bug", "api",
    // "bug" keeps "Bug" and "api" and returns "api", "Bug".
    std::ranges::sort(kept, {}, &Kept::key);
    std::vector<std::string> result;
    result.reserve(kept.size());
    for (auto& k : kept) result.push_back(std::move(k.tag));
    return result;
}

}  // namespace core::validation
