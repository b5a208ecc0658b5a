/*
 * Turns raw text into a name or ref fit for a git command line, or into an invalid-input error.
 * Both checks trim first, test the trimmed text and return that text as an owned string, so
 * callers must use the result and not their input. The ref check also lets single slashes through,
 * for branches such as feature/login.
 */
#include "core/worktrees/git_names.h"

#include "core/store/base_types.h"
#include "base/text.h"

namespace core::worktrees {
namespace {

// Plain ranges keep the answer independent of the locale and refuse the bytes of multi-byte UTF-8
// characters.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

Result<std::string> worktree_branch_name(std::string_view raw) {
    const std::string_view name = text::trim(raw);
    if (name.empty()) return invalid_input("worktree name is required");
    // "a..b" consists of characters the loop below accepts, so it has to be refused here.
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
        name.find("..") != std::string_view::npos)
        return invalid_input("worktree name cannot contain path separators or traversal");
    if (name.front() == '.' || name.back() == '.') return invalid_input("worktree name cannot start or end with a dot");
    for (char c : name)
        if (!is_ascii_alnum(c) && c != '.' && c != '-' && c != '_')
            return invalid_input("worktree name can only contain letters, numbers, dots, dashes, and underscores");
    // A leading dash would reach git as an option.
    if (name.front() == '-')
        return invalid_input("worktree name can only contain letters, numbers, dots, dashes, and underscores");
    return std::string(name);
}

Result<std::string> git_branch_ref(std::string_view field_label, std::string_view raw) {
    const std::string_view ref = text::trim(raw);
    if (ref.empty()) return invalid_input(std::string(field_label) + " is required");
    // The emptiness test above is what makes front() and back() valid. "main/", "a//b" and "main."
    // pass the character loop, so these tests are what refuses them.
    bool bad = ref.find('\\') != std::string_view::npos || ref.find("..") != std::string_view::npos ||
               ref.find('~') != std::string_view::npos || ref.find('^') != std::string_view::npos ||
               ref.front() == '/' || ref.back() == '.' || ref.back() == '/' ||
               ref.find("//") != std::string_view::npos;
    // A leading dash would reach git as an option.
    bad = bad || ref.front() == '-';
    for (char c : ref)
        if (!is_ascii_alnum(c) && c != '-' && c != '.' && c != '/' && c != '_') bad = true;
    if (bad) return invalid_input(std::string(field_label) + " is not a valid git ref");
    return std::string(ref);
}

}  // namespace core::worktrees
