/*
 * Turns inotify events into callback paths through a map from watch descriptor to folder. The map
 * has no lock: start() fills it on the caller's thread before run() launches the loop, and from
 * then on only that thread touches it. The loop sleeps on inotify and an eventfd, and destruction
 * writes the eventfd to end it.
 */
#include "platform/file_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/unique_fd.h"

namespace platform {
namespace {

constexpr std::uint32_t kEvents = IN_CREATE | IN_MODIFY | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                  IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

class InotifyWatch final : public FileWatch {
public:
    InotifyWatch(base::UniqueFd inotify, base::UniqueFd wake, bool recursive, Callback on_path)
        : inotify_(std::move(inotify)), wake_(std::move(wake)), recursive_(recursive), on_path_(std::move(on_path)) {}

    // The join means no callback runs once this returns, so the watch must not be destroyed from
    // inside its own callback. After a failed start there is no thread to join.
    ~InotifyWatch() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
        if (thread_.joinable()) thread_.join();
    }

    // Watches `folder` and, for recursive watches, every folder below it.
    base::Unit add_tree(const std::filesystem::path& folder, bool report_entries) {
        const int wd = inotify_add_watch(inotify_.get(), folder.c_str(), kEvents | IN_ONLYDIR);
        if (wd < 0) return base::fail(base::AppError::io_errno(errno));
        // inotify returns the same descriptor for a folder already watched, so when a renamed
        // folder is added again, its old path is overwritten here.
        folders_[wd] = folder;
        if (!recursive_) return {};
        std::error_code ec;
        // The watch precedes the listing, so an entry made meanwhile may be reported twice but is
        // not missed between the two.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            // Entries made before the new folder's watch existed would go unseen otherwise.
            if (report_entries) on_path_(it->path());
            std::error_code type_ec;
            // Symlinks are skipped, so a link to a parent cannot cause endless recursion. A
            // subfolder that fails, perhaps already deleted, does not stop the others.
            if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) {
                (void)add_tree(it->path(), report_entries);
            }
        }
        return {};
    }

    void run() {
        thread_ = std::thread([this] { loop(); });
    }

private:
    void loop() {
        alignas(inotify_event) std::array<char, 16384> buffer{};
        std::array<pollfd, 2> fds = {pollfd{inotify_.get(), POLLIN, 0}, pollfd{wake_.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Checked before reading, so stopping wins over queued events.
            if (fds[1].revents != 0) return;
            const auto length = ::read(inotify_.get(), buffer.data(), buffer.size());
            if (length <= 0) {
                if (length < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                return;
            }
            for (std::size_t at = 0; at < static_cast<std::size_t>(length);) {
                inotify_event event{};
                std::memcpy(&event, buffer.data() + at, sizeof event);
                const char* name = buffer.data() + at + sizeof event;
                // Records vary in length: a 16-byte header with len 16 advances 32 bytes. The name
                // is padded with NULs, which the string conversion drops.
                at += sizeof event + event.len;
                handle(event, event.len > 0 ? std::string(name) : std::string());
            }
        }
    }

    void handle(const inotify_event& event, const std::string& name) {
        // The kernel has removed this watch, for example because its folder was deleted.
        if (event.mask & IN_IGNORED) {
            folders_.erase(event.wd);
            return;
        }
        const auto folder = folders_.find(event.wd);
        if (folder == folders_.end()) return;
        // An event without a name concerns the watched folder itself.
        const auto path = name.empty() ? folder->second : folder->second / name;
        on_path_(path);
        if (recursive_ && (event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO)) && !name.empty()) {
            (void)add_tree(path, true);
        }
    }

    base::UniqueFd inotify_;
    base::UniqueFd wake_;
    bool recursive_;
    Callback on_path_;
    std::unordered_map<int, std::filesystem::path> folders_;
    std::thread thread_;
};

}  // namespace

base::Result<std::unique_ptr<FileWatch>> FileWatch::start(const std::filesystem::path& folder, bool recursive,
                                                          Callback on_path) {
    base::UniqueFd inotify(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!inotify) return base::fail(base::AppError::io_errno(errno));
    base::UniqueFd wake(eventfd(0, EFD_CLOEXEC));
    if (!wake) return base::fail(base::AppError::io_errno(errno));
    auto watch = std::make_unique<InotifyWatch>(std::move(inotify), std::move(wake), recursive, std::move(on_path));
    // Changes made before the thread starts wait in the inotify queue.
    TRY(watch->add_tree(folder, false));
    watch->run();
    return std::unique_ptr<FileWatch>(std::move(watch));
}

}  // namespace platform
