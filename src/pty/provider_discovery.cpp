#include "pty/provider_discovery.h"

#include <fstream>
#include <thread>

#include "base/json.h"
#include "base/text.h"
#include "core/db.h"
#include "platform/threads.h"

namespace pty {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string strip_terminal_escapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\x1b') {
            out += text[i];
            continue;
        }
        // For ESC "[1;32mSession" the inner loop passes over "1;32", stops at "m", and copying
        // resumes at "S". A sequence cut off by the end of the text takes everything after it
        // along, because j then equals the size and the outer loop ends.
        if (i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < text.size() && !is_ascii_letter(text[j])) ++j;
            i = j;  // the letter itself is dropped too
        }
    }
    return out;
}

std::string_view unquoted_first_word(std::string_view text) {
    text = base::text::trim(text);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        // next_code_point moves `next` past one whole code point, so white space beyond ASCII ends
        // the word too and pos stays on a character boundary.
        if (base::text::is_white_space(base::text::next_code_point(text, next))) break;
        pos = next;
    }
    std::string_view word = text.substr(0, pos);
    while (!word.empty() && (word.front() == '\'' || word.front() == '"')) word.remove_prefix(1);
    while (!word.empty() && (word.back() == '\'' || word.back() == '"')) word.remove_suffix(1);
    return word;
}

namespace {

// The id must end where the match ends: with display id "AB-1", the names "AB-1", "AB-1: fix" and
// "AB-1 fix" match, while "AB-12: fix" does not, as "2" follows. Letter case counts here.
bool starts_with_display_id(std::string_view name, std::string_view display_id) {
    name = base::text::trim(name);
    if (!name.starts_with(display_id)) return false;
    const auto rest = name.substr(display_id.size());
    if (rest.empty() || rest.front() == ':') return true;
    std::size_t pos = 0;
    return base::text::is_white_space(base::text::next_code_point(rest, pos));
}

}  // namespace

std::optional<std::string> provider_session_id_from_pty_output(std::string_view provider, std::string_view output) {
    const std::string name = base::text::ascii_lower(base::text::trim(provider));
    if (name != "codex" && name != "claude") return std::nullopt;
    const std::string clean = strip_terminal_escapes(base::text::lossy_utf8(output));
    std::string_view rest = clean;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // At the last line without a newline, end is npos and end + 1 would wrap to 0, giving the
        // same text again forever; the empty view ends the loop instead.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = base::text::trim(line);
        const std::string lower = base::text::ascii_lower(line);
        if (!lower.starts_with("session id:") && !lower.starts_with("session:")) continue;
        // Lower-casing is used only for the label test; the id is cut from the original line, so
        // its case survives. The label guarantees that find meets a colon. A label with nothing
        // behind it does not end the search, and later lines are still tried.
        const auto id = unquoted_first_word(line.substr(line.find(':') + 1));
        if (!id.empty()) return std::string(id);
    }
    return std::nullopt;
}

void emit_provider_session_discovered(PtyHost& host, std::int64_t todo_id) {
    base::OrderedJson payload;
    payload["todoId"] = todo_id;
    payload["changeType"] = "agent_provider_session_discovered";
    [[maybe_unused]] auto emitted = host.emit_to_all("todos:changed", payload);
}

void discover_provider_session_from_output(PtyHost& host, std::int64_t pty_id, std::string_view provider,
                                           std::string_view output) {
    const auto id = provider_session_id_from_pty_output(provider, output);
    if (!id) return;
    core::AppDb* store = host.managed_store();
    if (store == nullptr) return;
    auto session = store->record_agent_session_provider_session_from_pty(pty_id, *id);
    if (session && *session) emit_provider_session_discovered(host, (*session)->todo_id);
}

std::optional<std::string> latest_codex_session_id_from_index(const std::filesystem::path& index,
                                                              std::string_view display_id, base::Instant since) {
    std::ifstream in(index, std::ios::binary);
    if (!in) return std::nullopt;
    char buffer[8192];
    in.rdbuf()->pubsetbuf(buffer, sizeof buffer);
    std::optional<std::string> best;
    base::Instant best_at;
    std::string line;
    while (std::getline(in, line)) {
        // A line that is not valid UTF-8 ends the scan, and the best entry found before it is
        // still returned. A line that is merely not a JSON object is skipped.
        if (!base::text::is_valid_utf8(line)) break;
        const auto entry = base::Json::parse(line, nullptr, false);
        if (entry.is_discarded() || !entry.is_object()) continue;
        const auto name = entry.find("thread_name");
        const auto id = entry.find("id");
        const auto updated = entry.find("updated_at");
        if (name == entry.end() || !name->is_string() || id == entry.end() || !id->is_string() ||
            updated == entry.end() || !updated->is_string())
            continue;
        if (!starts_with_display_id(name->get_ref<const std::string&>(), display_id)) continue;
        const auto candidate = base::text::trim(id->get_ref<const std::string&>());
        if (candidate.empty()) continue;
        const auto at = base::parse_rfc3339(updated->get_ref<const std::string&>());
        if (!at || at->instant < since) continue;
        // The file's order does not matter, only updated_at does. On equal times the earlier line
        // stays, since the comparison is strict.
        if (!best || best_at < at->instant) {
            best = std::string(candidate);
            best_at = at->instant;
        }
    }
    return best;
}

std::optional<std::filesystem::path> codex_session_index_path(const EnvLookup& lookup) {
    if (auto home = lookup("CODEX_HOME")) return std::filesystem::path(*home) / "session_index.jsonl";
    if (auto home = lookup("HOME")) return std::filesystem::path(*home) / ".codex" / "session_index.jsonl";
    return std::nullopt;
}

void run_codex_session_discovery(PtyHost& host, const std::filesystem::path& index, std::string_view display_id,
                                 base::Instant since, std::int64_t pty_id, CodexDiscoveryPolling polling) {
    for (int attempt = 0; attempt < polling.tries; ++attempt) {
        // An id alone does not end the polling: the store must also give back a row, so a terminal
        // whose row is recorded late is picked up by a later try. With the default 60 tries and
        // 500 ms pauses the sleeping adds up to 30 seconds.
        if (const auto id = latest_codex_session_id_from_index(index, display_id, since)) {
            if (core::AppDb* store = host.managed_store()) {
                auto session = store->record_agent_session_provider_session_from_pty(pty_id, *id);
                if (session && *session) {
                    emit_provider_session_discovered(host, (*session)->todo_id);
                    return;
                }
            }
        }
        std::this_thread::sleep_for(polling.pause);
    }
}

void spawn_codex_session_discovery(std::shared_ptr<PtyHost> host, std::filesystem::path index,
                                   std::string display_id, base::Instant since, std::int64_t pty_id) {
    auto thread = platform::start_named_thread(
        "kestrovan-codex-session-discovery-" + std::to_string(pty_id),
        [host = std::move(host), index = std::move(index), display_id = std::move(display_id), since, pty_id] {
            try {
                run_codex_session_discovery(*host, index, display_id, since, pty_id);
            } catch (...) {
                // A failed look never reaches anyone.
            }
        });
    // No thread, no discovery.
    if (thread) thread->detach();
}

}  // namespace pty
