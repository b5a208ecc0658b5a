#pragma once

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

// ICU, loaded on first use. Linking it would cost every start of the program a mapping of its
// data and thousands of relocations, and most command-line runs never map a case.
namespace base::icu {

struct Functions {
    decltype(&ucasemap_open) casemap_open = nullptr;
    decltype(&ucasemap_close) casemap_close = nullptr;
    decltype(&ucasemap_utf8ToLower) utf8_to_lower = nullptr;
    decltype(&ucasemap_utf8ToUpper) utf8_to_upper = nullptr;
    decltype(&u_isprint) is_print = nullptr;
    decltype(&u_hasBinaryProperty) has_binary_property = nullptr;
};

// The library's functions; null when it cannot be loaded, and callers then keep to ASCII.
const Functions* functions();

}  // namespace base::icu
