#pragma once

#include <dlfcn.h>

namespace base {

// Sets `out` to the function `name` of a library opened with dlopen; false when it has none.
template <typename F>
bool look_up_function(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(library, name));
    return out != nullptr;
}

}  // namespace base
