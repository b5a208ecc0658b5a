/*
 * Looks up the real user's password entry and returns its shell when that is an absolute path this
 * process may execute, and /bin/sh otherwise.
 */
#include "platform/user_shell.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace platform {

std::string account_shell() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_shell != nullptr && found->pw_shell[0] == '/' && access(found->pw_shell, X_OK) == 0) {
        return found->pw_shell;
    }
    return "/bin/sh";
}

}  // namespace platform
