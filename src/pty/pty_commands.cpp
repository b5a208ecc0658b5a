// The terminal IPC commands: argument checks in the order the window relies on (id header,
// owner header, body), then the registry. No lock is held here; PtyState takes its own.

#include "pty/pty_commands.h"

#include <charconv>

#include "base/text.h"

namespace pty {

namespace {

bool is_header_text(std::string_view value) {
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u != '\t' && (u < 0x20 || u > 0x7e)) return false;
    }
    return true;
}

// The first header with a matching name wins. The pointer leads into the request, so it is valid
// only as long as the request's header list is left alone.
const std::string* find_header(const PtyWriteRequest& request, std::string_view name) {
    for (const auto& [key, value] : request.headers) {
        if (base::text::ascii_iequals(key, name)) return &value;
    }
    return nullptr;
}

}  // namespace

std::optional<std::int64_t> parse_pty_id_header(std::string_view value) {
    if (!is_header_text(value)) return std::nullopt;
    std::string_view digits = value;
    bool negative = false;
    // One sign at most is taken off: "+-5" leaves "-5", which fails the digit test, and a lone "-"
    // leaves nothing. The plus is not put back, since from_chars does not accept one; "+42" is
    // parsed as "42".
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !base::text::is_ascii_digits(digits)) return std::nullopt;
    // Parse with the sign so that the most negative id still fits.
    std::string text;
    text.reserve(digits.size() + 1);
    if (negative) text += '-';
    text.append(digits);
    std::int64_t id = 0;
    // from_chars reports a number beyond 64 bits as an error, so 9223372036854775808 is refused
    // while -9223372036854775808 passes.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return id;
}

PtyResult<void> pty_write(PtyState& state, const PtyWriteRequest& request) {
    const std::string* id_header = find_header(request, "x-pty-id");
    // A missing header and an unreadable id give the same error text, so the window cannot tell
    // them apart.
    const auto id = id_header ? parse_pty_id_header(*id_header) : std::nullopt;
    if (!id) return std::unexpected(std::string("pty_write: missing x-pty-id header"));
    const std::string* owner = find_header(request, "x-pty-input-owner");
    // An empty owner passes this check, as it has no bad character; it is refused later by
    // write_input, with the owner's own error text.
    if (owner == nullptr || !is_header_text(*owner)) {
        return std::unexpected(std::string("pty_write: missing x-pty-input-owner header"));
    }
    if (!request.raw_body) return std::unexpected(std::string("pty_write: expected raw body"));
    return state.write_input(*id, *owner, request.body);
}

PtyResult<void> pty_claim_input(PtyState& state, std::int64_t id, std::string_view owner) {
    return state.claim_input(id, owner);
}

PtyResult<void> pty_release_input(PtyState& state, std::int64_t id, std::string_view owner) {
    return state.release_input(id, owner);
}

PtyResult<void> pty_resize(PtyState& state, std::int64_t id, std::uint16_t cols, std::uint16_t rows) {
    return state.resize(id, cols, rows);
}

PtyResult<void> pty_close(PtyState& state, std::int64_t id) { return state.close(id); }

PtyResult<PtyScrollback> pty_scrollback(PtyState& state, std::int64_t id) { return state.scrollback(id); }

}  // namespace pty
