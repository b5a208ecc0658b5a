/*
 * Loads ICU's case mapping and character functions with dlopen and keeps them for the life of the
 * process. The first call of functions() runs load(), and later calls reuse that result, a failure
 * included, so the warning is printed once at most. The table is usable as a whole or not at all.
 */
#include "base/icu.h"

#include <dlfcn.h>

#include <cstdio>

#include "base/shared_library.h"

// The exported names carry the library's version (ucasemap_open_72): the headers' renaming
// macros give them, stringified after expansion.
#define KESTROVAN_ICU_TEXT2(x) #x
#define KESTROVAN_ICU_TEXT(x) KESTROVAN_ICU_TEXT2(x)

namespace base::icu {
namespace {

Functions load() {
    constexpr const char* kLibrary = "libicuuc.so." KESTROVAN_ICU_TEXT(U_ICU_VERSION_MAJOR_NUM);
    Functions f;
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    const bool found = library != nullptr &&
                       look_up_function(library, KESTROVAN_ICU_TEXT(ucasemap_open), f.casemap_open) &&
                       look_up_function(library, KESTROVAN_ICU_TEXT(ucasemap_close), f.casemap_close) &&
                       look_up_function(library, KESTROVAN_ICU_TEXT(ucasemap_utf8ToLower), f.utf8_to_lower) &&
                       look_up_function(library, KESTROVAN_ICU_TEXT(ucasemap_utf8ToUpper), f.utf8_to_upper) &&
                       look_up_function(library, KESTROVAN_ICU_TEXT(u_isprint), f.is_print) &&
                       look_up_function(library, KESTROVAN_ICU_TEXT(u_hasBinaryProperty), f.has_binary_property);
    if (!found) {
        const char* reason = dlerror();
        std::fprintf(stderr, "warning: Unicode case mapping unavailable (%s)\n", reason != nullptr ? reason : kLibrary);
        // Not `f`: a later lookup can fail after casemap_open is set, and functions() would then
        // take the partial table for a loaded one.
        return {};
    }
    return f;
}

}  // namespace

const Functions* functions() {
    static const Functions loaded = load();
    return loaded.casemap_open != nullptr ? &loaded : nullptr;
}

}  // namespace base::icu
