/*
 * Writes a whole byte string to a file, replacing or extending its content, and reports the first
 * system error. Truncation happens at open, so a later failure can leave a shortened file.
 */
#include "commands/file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/error.h"

namespace commands {

CommandResult<void> write_file_bytes(const std::filesystem::path& path, std::string_view bytes, WriteMode mode) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == WriteMode::Append ? O_APPEND : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return std::unexpected(base::errno_text(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than offered: after 4 of 10, the next call offers the
        // remaining 6.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // close may overwrite errno, so it is saved first.
            const int err = errno;
            ::close(fd);
            return std::unexpected(base::errno_text(err));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return std::unexpected(base::errno_text(errno));
    return {};
}

}  // namespace commands
