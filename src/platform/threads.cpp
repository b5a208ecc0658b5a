// The one way this program starts a named thread, so every thread shows its name in the
// system's tools and every escaping exception is reported the same way. No shared state.

#include "platform/threads.h"

#include <pthread.h>

#include <cstdio>
#include <exception>

namespace platform {

std::string system_thread_name(std::string_view name) {
    if (name.size() <= kThreadNameBytes) return std::string(name);
    std::size_t cut = kThreadNameBytes;
    // Back off over continuation bytes, so the cut falls before a whole sequence.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut));
}

std::expected<std::thread, std::error_code> start_named_thread(std::string name, std::move_only_function<void()> body) {
    try {
        std::thread thread([name, body = std::move(body)]() mutable {
            try {
                body();
            } catch (const std::exception& error) {
                std::fprintf(stderr, "warning: %s stopped: %s\n", name.c_str(), error.what());
            } catch (...) {
                std::fprintf(stderr, "warning: %s stopped\n", name.c_str());
            }
        });
        // Named from here rather than from inside, so the name is in place once we return; a
        // failure only loses the name.
        pthread_setname_np(thread.native_handle(), system_thread_name(name).c_str());
        return thread;
    } catch (const std::system_error& error) {
        return std::unexpected(error.code());
    }
}

}  // namespace platform
