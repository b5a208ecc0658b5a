#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace base::text {

// Unicode White_Space (the set a trim must remove), for one code point.
bool is_white_space(char32_t c);

// Trims Unicode white space at both ends of UTF-8 text.
std::string_view trim(std::string_view text);

// Full Unicode case mapping (root locale), so "ß" upper-cases to "SS".
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// A-Z only, every other byte unchanged.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
// Non-empty and made of 0-9 only.
bool is_ascii_digits(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// Whether any of the eight bytes at `bytes` is a control character, '"', '\\' or not ASCII:
// what a JSON string writer must look at one by one.
inline bool needs_escape_in_word(const char* bytes) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    const auto zero_byte = [&](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHighs;
    return (control | zero_byte(word ^ (kOnes * '"')) | zero_byte(word ^ (kOnes * '\\')) | (word & kHighs)) != 0;
}
// Each maximal invalid subsequence becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Decodes the code point at `pos` of valid UTF-8 and advances `pos`.
char32_t next_code_point(std::string_view text, size_t& pos);

}  // namespace base::text
