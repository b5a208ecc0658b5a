#pragma once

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
// Each maximal invalid subsequence becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Decodes the code point at `pos` of valid UTF-8 and advances `pos`.
char32_t next_code_point(std::string_view text, size_t& pos);

}  // namespace base::text
