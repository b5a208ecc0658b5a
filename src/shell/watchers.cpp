// The desktop's file watchers: the data folder's database files and the task artifacts, each
// watched by inotify on its own thread and told to every window as "todos:changed". The watch's
// thread only queues paths; the watcher's thread alone emits.

#include "shell/watchers.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include "base/json.h"
#include "core/db.h"
#include "core/store/sqlite.h"
#include "platform/file_watch.h"

namespace shell {
namespace {

constexpr std::string_view kDatabaseFile = "kestrovan.sqlite3";
constexpr std::string_view kEvent = "todos:changed";

// Paths from the watch's thread to the watcher's thread.
class PathChannel {
public:
    // A path sent after close() is dropped. The lock is released before the notify, so the woken
    // receiver can take the mutex at once.
    void send(std::filesystem::path path) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            paths_.push_back(std::move(path));
        }
        ready_.notify_one();
    }
    // Final, as nothing sets closed_ back. Paths still queued are not handed out afterwards,
    // because take() looks at closed_ first, so stopping does not wait for a backlog.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }
    // The next path; nullopt once closed.
    std::optional<std::filesystem::path> receive() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return closed_ || !paths_.empty(); });
        return take();
    }
    // The next path arriving within `wait`: a path, "quiet" (empty optional, still open) or closed.
    enum class Outcome { Path, Quiet, Closed };
    // `out` is written only for Path. The predicate covers spurious wake-ups, and a path already
    // in the queue is returned without waiting.
    Outcome receive_within(std::chrono::milliseconds wait, std::filesystem::path& out) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, wait, [&] { return closed_ || !paths_.empty(); })) return Outcome::Quiet;
        auto path = take();
        if (!path) return Outcome::Closed;
        out = std::move(*path);
        return Outcome::Path;
    }

private:
    // Needs mutex_ held and the wait's condition met: on an open channel with an empty queue,
    // front() would be undefined behaviour.
    std::optional<std::filesystem::path> take() {
        if (closed_) return std::nullopt;
        auto path = std::move(paths_.front());
        paths_.pop_front();
        return path;
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::filesystem::path> paths_;
    bool closed_ = false;
};

class ThreadedWatcher final : public Watcher {
public:
    // The thread sleeps inside the channel, so close() has to come before join(), which would
    // otherwise wait forever. The join in turn has to come before `thread` is destroyed, since
    // destroying a joinable std::thread ends the program. When the watch failed to start there is
    // no thread yet, hence the joinable() test.
    ~ThreadedWatcher() override {
        watch.reset();
        channel->close();
        if (thread.joinable()) thread.join();
    }
    std::shared_ptr<PathChannel> channel = std::make_shared<PathChannel>();
    std::unique_ptr<platform::FileWatch> watch;
    std::thread thread;
};

// Waits for a burst and lets `add` see each path until `quiet` passes without one. False when
// the channel closed.
template <typename Add>
bool next_burst(PathChannel& channel, std::chrono::milliseconds quiet, Add add) {
    // This first wait has no time limit, so an idle watcher just sleeps. Afterwards each path
    // restarts the quiet period: with 200 ms and paths at 0, 150 and 300 ms, the burst ends at
    // about 500 ms.
    auto first = channel.receive();
    if (!first) return false;
    add(*first);
    for (;;) {
        std::filesystem::path path;
        switch (channel.receive_within(quiet, path)) {
            case PathChannel::Outcome::Path: add(path); break;
            case PathChannel::Outcome::Quiet: return true;
            case PathChannel::Outcome::Closed: return false;
        }
    }
}

// Runs `body` once on a new thread. It must return when the channel closes, or the destructor's
// join() never ends. The watch starts before the thread, and paths arriving in between wait in the
// queue. When the watch cannot start, TRY returns its error and no thread is created.
base::Result<std::unique_ptr<Watcher>> start_watcher(const std::filesystem::path& folder, bool recursive,
                                                     std::function<void(PathChannel&)> body) {
    auto watcher = std::make_unique<ThreadedWatcher>();
    auto channel = watcher->channel;
    watcher->watch = TRY(platform::FileWatch::start(folder, recursive,
                                                    [channel](const std::filesystem::path& path) { channel->send(path); }));
    watcher->thread = std::thread([channel, body = std::move(body)] { body(*channel); });
    return std::unique_ptr<Watcher>(std::move(watcher));
}

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\n\r\f\v");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// Only the file name is compared, as a prefix: "kestrovan.sqlite3-wal" matches whatever folder it
// is in.
bool is_database_path(const std::filesystem::path& path) {
    const auto name = path.filename().string();
    return name.size() >= kDatabaseFile.size() && name.compare(0, kDatabaseFile.size(), kDatabaseFile) == 0;
}

// "artifacts/project-12/ T-3 .md" gives 12 and "T-3". Only the file and its direct parent folder
// are looked at, and ".md" must be lower case. A blank stem, "project-" without a number, trailing
// characters as in "project-12x" and a number beyond 64 bits all give nullopt.
std::optional<std::pair<std::int64_t, std::string>> parse_artifact_path(const std::filesystem::path& path) {
    if (path.extension() != ".md") return std::nullopt;
    auto display_id = trim(path.stem().string());
    if (display_id.empty()) return std::nullopt;
    // ".md" alone has no extension in path terms; it never gets here.
    const auto parent = path.parent_path().filename().string();
    constexpr std::string_view prefix = "project-";
    if (parent.size() <= prefix.size() || parent.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::string_view digits(parent);
    digits.remove_prefix(prefix.size());
    // from_chars accepts a minus sign but no plus sign, so one leading plus is dropped by hand.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int64_t project_id = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), project_id);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return std::pair{project_id, std::move(display_id)};
}

void emit_for_path(commands::AppHandle& app, const std::filesystem::path& path) {
    const auto parsed = parse_artifact_path(path);
    if (!parsed) return;
    auto* store = app.managed_store();
    if (store == nullptr) return;
    // The answer has two layers: an error means the lookup failed and gets a warning, while an
    // empty optional means there is no such task and is passed over in silence.
    const auto todo_id = store->todo_id_for_artifact(parsed->first, parsed->second);
    if (!todo_id) {
        std::fprintf(stderr, "warning: cannot find the task of %s: %s\n", path.c_str(),
                     todo_id.error().message().c_str());
        return;
    }
    if (!*todo_id) return;
    base::OrderedJson payload;
    payload["todoId"] = **todo_id;
    payload["changeType"] = "artifact_file_changed";
    (void)app.emit_to_all(kEvent, payload);
}

base::Result<std::unique_ptr<Watcher>> spawn_database_watcher(std::shared_ptr<commands::AppHandle> app,
                                                              std::chrono::milliseconds quiet) {
    auto* store = app->managed_store();
    if (store == nullptr) return std::unique_ptr<Watcher>();
    // The watcher's own read-only connection: its data version moves with every commit of the
    // store's connection and of other processes alike. Without one, file events decide. Its
    // first reading is taken before the watch starts, so no commit can fall between the two.
    const auto database = store->data_dir() / kDatabaseFile;
    // NOMUTEX leaves out SQLite's own locking, so two threads must not use this connection at
    // once. The caller's thread takes the baseline before the watcher's thread exists; from then
    // on only that thread reads.
    auto opened = core::sql::Connection::open(database.native(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (opened) (void)opened->execute_batch("PRAGMA busy_timeout = 100");
    // std::function copies its callable, so the connection sits behind a shared pointer and the
    // copies use the same one. That matters because data_version values can only be compared when
    // they come from one connection.
    auto probe = std::make_shared<std::optional<core::sql::Connection>>();
    if (opened) probe->emplace(std::move(*opened));
    const auto version = [probe]() -> std::optional<std::int64_t> {
        if (!probe->has_value()) return std::nullopt;
        auto read = core::sql::query_one(**probe, "PRAGMA data_version", core::sql::first_int64);
        return read ? std::optional(*read) : std::nullopt;
    };
    const auto baseline = version();
    // The captured `app` keeps the app handle alive for as long as the thread may emit.
    return start_watcher(store->data_dir(), false, [app, quiet, version, baseline](PathChannel& channel) {
        const auto tell = [&] {
            base::OrderedJson payload;
            payload["changeType"] = "database_file_changed";
            (void)app->emit_to_all(kEvent, payload);
        };
        DatabaseBurst burst(baseline);
        for (;;) {
            auto first = channel.receive();
            if (!first) return;
            if (burst.changed(is_database_path(*first), version())) tell();
            // Only a path moves this time, not a version poll, so polling cannot prolong the
            // burst. Paths that are not database files do count and extend it.
            auto last_path = std::chrono::steady_clock::now();
            for (;;) {
                const auto left = quiet - std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - last_path);
                if (left <= std::chrono::milliseconds::zero()) {
                    if (burst.quiet(version())) tell();
                    break;
                }
                std::filesystem::path path;
                // With a quiet period of 300 ms and a commit not visible yet, the version is read
                // about every 5 ms; with 3 ms left the wait is 3 ms. Once the burst's first notice
                // is out, the whole remainder is waited in one go.
                const auto wait = burst.waiting() ? std::min(left, kDatabaseVersionPoll) : left;
                const auto outcome = channel.receive_within(wait, path);
                if (outcome == PathChannel::Outcome::Closed) return;
                if (outcome == PathChannel::Outcome::Path) {
                    if (burst.changed(is_database_path(path), version())) tell();
                    last_path = std::chrono::steady_clock::now();
                } else if (burst.poll(version())) {
                    tell();
                }
            }
        }
    });
}

base::Result<std::unique_ptr<Watcher>> spawn_artifact_watcher(std::shared_ptr<commands::AppHandle> app,
                                                              std::chrono::milliseconds quiet) {
    auto* store = app->managed_store();
    if (store == nullptr) return std::unique_ptr<Watcher>();
    const auto folder = store->data_dir() / "artifacts";
    // A failure to create the folder is not reported here; the caller gets the result of starting
    // the watch.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return start_watcher(folder, true, [app, quiet](PathChannel& channel) {
        for (;;) {
            // One save can report the same path several times; the set reduces that to one event
            // per file and burst. If the channel closes in mid-burst, the paths gathered so far
            // are dropped.
            std::set<std::filesystem::path> paths;
            if (!next_burst(channel, quiet, [&](const std::filesystem::path& path) { paths.insert(path); })) return;
            for (const auto& path : paths) emit_for_path(*app, path);
        }
    });
}

}  // namespace shell
