/*
 * Decodes, checks, trims and case-maps UTF-8 text that may hold invalid bytes. Validation,
 * decoding and repair all rest on scan_sequence, so they agree on what a valid sequence is. Case
 * mapping first repairs its input, then takes the ASCII path for plain text or where no case map
 * can be had, and ICU otherwise. The one state kept here is a case map for each thread, opened
 * when first needed.
 */
#include "base/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/icu.h"

namespace base::text {
namespace {

// What stands at `pos`: the length of a valid sequence there (0 when invalid) and, for an
// invalid one, how many bytes form the maximal prefix of a valid sequence (at least 1), which
// lossy decoding replaces by one U+FFFD.
struct Scan {
    size_t valid = 0;
    size_t prefix = 1;
};

// The lead byte sets the length and the range of the second byte; later bytes must be 80..BF.
// Example: E2 82 41 wants three bytes, stops at 41 and gives {0, 2}, so E2 82 becomes a single
// U+FFFD and 41 is read afresh.
Scan scan_sequence(std::string_view s, size_t pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) return {1, 1};
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        // The narrowed second byte keeps out overlong forms (E0 below A0, F0 below 90), surrogates
        // (ED above 9F) and code points past U+10FFFF (F4 above 8F).
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // 80..C1 and F5..FF start no valid sequence; the defaults make this a one-byte error.
        return {};
    }
    size_t i = 1;
    for (; i < len && pos + i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) break;
    }
    if (i == len) return {len, len};
    return {0, i};
}

size_t valid_sequence_length(std::string_view s, size_t pos) { return scan_sequence(s, pos).valid; }

// One root-locale case map per thread; null when ICU could not be loaded.
UCaseMap* root_case_map(const icu::Functions& f) {
    struct Owned {
        UCaseMap* map = nullptr;
        void (*close)(UCaseMap*) = nullptr;
        ~Owned() {
            if (map != nullptr) close(map);
        }
    };
    // Built in place from the returned temporary: a copy would make two owners close the same map.
    thread_local const Owned owned = [&f] {
        UErrorCode err = U_ZERO_ERROR;
        UCaseMap* map = f.casemap_open("", 0, &err);
        return Owned{U_SUCCESS(err) ? map : nullptr, f.casemap_close};
    }();
    return owned.map;
}

using CaseMapping = decltype(icu::Functions::utf8_to_lower);

// Full Unicode case mapping of the (lossily decoded) text, in the root locale; `ascii` maps
// text that is plain ASCII, and everything where ICU is missing.
std::string map_case(std::string_view text, CaseMapping icu::Functions::*mapping,
                     std::string (*ascii)(std::string_view)) {
    if (text.empty()) return {};
    const std::string input = lossy_utf8(text);
    // ASCII maps to ASCII alike in every locale but Turkish, so plain text needs no ICU.
    const bool plain = std::ranges::all_of(input, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const icu::Functions* f = plain ? nullptr : icu::functions();
    UCaseMap* map = f != nullptr ? root_case_map(*f) : nullptr;
    // Null for plain text, a missing ICU or a failed open; in the last two cases non-ASCII letters
    // stay as they are.
    if (map == nullptr) return ascii(input);
    std::string out(input.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode err = U_ZERO_ERROR;
        const int32_t n = (f->*mapping)(map, out.data(), static_cast<int32_t>(out.size()), input.data(),
                                        static_cast<int32_t>(input.size()), &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow ICU answers the length it needs, so the second attempt fits. Example:
            // ten U+0390 are 20 bytes and get a buffer of 36, but upper-case to three code points
            // each, 60 bytes; the retry has 61, one for the NUL.
            out.assign(static_cast<size_t>(n) + 1, '\0');
            continue;
        }
        if (U_FAILURE(err)) return input;
        out.resize(static_cast<size_t>(n));
        return out;
    }
    return input;
}

}  // namespace

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            // Ends before U+200B, the zero width space, which is not White_Space.
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Needs pos < s.size(). An invalid byte gives U+FFFD and moves `pos` on by one byte, so loops over
// broken text still end.
char32_t next_code_point(std::string_view s, size_t& pos) {
    const size_t len = valid_sequence_length(s, pos);
    if (len == 0) {
        ++pos;
        return 0xFFFD;
    }
    const auto b0 = static_cast<unsigned char>(s[pos]);
    // The lead byte gives its payload bits, each later byte six more. Example: E2 82 AC starts as
    // 2, becomes 0x82, then 0x20AC.
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
    pos += len;
    return cp;
}

std::string_view trim(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t next = begin;
        if (!is_white_space(next_code_point(text, next))) break;
        begin = next;
    }
    size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last code point.
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        size_t probe = start;
        const char32_t cp = next_code_point(text, probe);
        // A sequence that stops short of `end` means the tail is broken UTF-8, which is kept.
        // Example: for C2 A0 80 the probe stops at 2, not 3.
        if (probe != end || !is_white_space(cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string to_lower(std::string_view text) { return map_case(text, &icu::Functions::utf8_to_lower, ascii_lower); }
std::string to_upper(std::string_view text) { return map_case(text, &icu::Functions::utf8_to_upper, ascii_upper); }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

bool is_ascii_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool is_valid_utf8(std::string_view bytes) {
    for (size_t pos = 0; pos < bytes.size();) {
        // Eight ASCII bytes at a time, the common case.
        if (pos + 8 <= bytes.size()) {
            std::uint64_t word = 0;
            // memcpy reads the word at any alignment, and the mask tests the top bit of every
            // byte, so byte order does not matter.
            std::memcpy(&word, bytes.data() + pos, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                pos += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const size_t len = valid_sequence_length(bytes, pos);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (size_t pos = 0; pos < bytes.size();) {
        const size_t len = valid_sequence_length(bytes, pos);
        if (len > 0) {
            out.append(bytes.substr(pos, len));
            pos += len;
        } else {
            out += "\xEF\xBF\xBD";
            pos += scan_sequence(bytes, pos).prefix;
        }
    }
    return out;
}

}  // namespace base::text
