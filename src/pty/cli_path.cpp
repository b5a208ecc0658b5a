/*
 * Builds a colon-separated PATH in which the given entries keep their order and come first, so a
 * program found there wins over one in the fixed folders or in HOME's tool folders.
 */
#include "pty/cli_path.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/text.h"

namespace pty {

namespace {

void append_missing(std::vector<std::string>& entries, std::string entry) {
    // Entries are compared as exact text, so "/usr/bin/" does not stand in for "/usr/bin".
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(std::move(entry));
}

}  // namespace

std::string usable_cli_path(std::optional<std::string_view> path) {
    std::vector<std::string> entries;
    if (path) {
        std::size_t pos = 0;
        // The <= lets the last piece be empty, as after a trailing colon; the blank test drops it,
        // so "/a::/b:" yields /a and /b.
        while (pos <= path->size()) {
            auto end = path->find(':', pos);
            if (end == std::string_view::npos) end = path->size();
            const auto piece = path->substr(pos, end - pos);
            if (!base::text::trim(piece).empty()) entries.emplace_back(piece);
            pos = end + 1;
        }
    }
    for (const char* folder : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
        append_missing(entries, folder);
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && base::text::is_valid_utf8(home)) {
        const std::string base(home);
        for (const char* rest : {"/.local/bin", "/.cargo/bin", "/.bun/bin"}) append_missing(entries, base + rest);
    }
    std::string joined;
    for (const auto& entry : entries) {
        if (!joined.empty()) joined += ':';
        joined += entry;
    }
    return joined;
}

}  // namespace pty
