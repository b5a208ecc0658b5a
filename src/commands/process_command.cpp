/*
 * Turns program arguments into text in two separate styles and checks required text fields.
 * `shell_join` passes each argument through `rendered`, which falls back to `quoted` for display
 * escapes, while `shell_script_arg` writes single-quoted text for bash. Both styles share one test
 * for plain characters, so widening that test changes both. The functions keep no state between
 * calls.
 */
#include "commands/process_command.h"

#include <cstdio>

#include "base/icu.h"
#include "base/text.h"

namespace commands {

namespace {

// Explicit ranges keep the answer independent of the locale. Bytes of multi-byte UTF-8 characters
// fall outside them, so such text is quoted.
bool is_plain_word_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '/' || c == ':' || c == '=' || c == '_';
}

// Expects a valid code point. For example U+00E9 takes the two-byte branch: 0xC0 | 3 gives 0xC3,
// and 0x80 | 0x29 gives 0xA9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string quoted(std::string_view arg) {
    const std::string text = base::text::lossy_utf8(arg);
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = base::text::next_code_point(text, pos);
        // Each `continue` belongs to the `while` loop, so an escaped character skips the printable
        // test below.
        switch (c) {
            case '\\':
                out += "\\\\";
                continue;
            case '"':
                out += "\\\"";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case 0:
                out += "\\0";
                continue;
            default:
                break;
        }
        const auto code = static_cast<UChar32>(c);
        // Without ICU only printable ASCII stands as it is.
        const base::icu::Functions* icu = base::icu::functions();
        // Combining characters are escaped because they would otherwise merge visibly with the
        // character before them.
        const bool printable = icu != nullptr
                                   ? icu->is_print(code) && !icu->has_binary_property(code, UCHAR_GRAPHEME_EXTEND)
                                   : c > 0x20 && c < 0x7F;
        if (c == ' ' || printable) {
            append_utf8(out, c);
        } else {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    out += '"';
    return out;
}

std::string rendered(std::string_view arg) {
    if (arg.empty()) return {};
    for (const char c : arg) {
        if (!is_plain_word_char(c)) return quoted(arg);
    }
    return std::string(arg);
}

}  // namespace

CommandResult<std::string> required_command_text(std::string_view field, std::string_view value) {
    const auto trimmed = base::text::trim(value);
    if (trimmed.empty()) return std::unexpected(std::string(field) + " is required");
    return std::string(trimmed);
}

std::string shell_join(std::string_view program, const std::vector<std::string>& args) {
    std::string out(program);
    for (const auto& arg : args) {
        out += ' ';
        out += rendered(arg);
    }
    return out;
}

std::string shell_script_arg(std::string_view value) {
    bool plain = true;
    for (char c : value) plain = plain && is_plain_word_char(c);
    if (plain) return std::string(value);
    std::string out = "'";
    for (char c : value) {
        if (c == '\'') {
            // A single-quoted bash string cannot contain a single quote, so the string is closed,
            // the quote is added in double quotes, and a new string is opened: it's becomes
            // 'it'"'"'s'.
            out += "'\"'\"'";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

}  // namespace commands
