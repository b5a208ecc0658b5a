// The accept thread and worker pool that both loopback servers run on.
//
// One accept thread owns the listener; it takes a connection only while a worker is free, so at
// most `workers` connections are in hand and the rest wait in the kernel's listen queue. The
// queue between the two sides, its count of connections in hand and the closing flag are
// guarded by one mutex; a worker that comes free says so through an eventfd, which the accept
// thread polls beside the listener and the stop signal, so nothing ever sleeps on a timer.
// Each connection keeps its own read deadline and send time-out (set by the handler), so a
// slow peer holds only its own worker.

#include "net/connection_pool.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/http_socket.h"

namespace net {
namespace {

// How long to wait before accepting again when the process is out of descriptors or memory.
constexpr std::chrono::milliseconds kExhaustedPause{100};

std::error_code last_error() { return {errno, std::system_category()}; }

void signal_event(int fd) {
    const std::uint64_t one = 1;
    // A full counter is still readable, which is all a waiter needs.
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void drain_event(int fd) {
    std::uint64_t count = 0;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

void run_guarded(const ConnectionHandler& handler, base::UniqueFd connection, const WarningSink& warn) {
    try {
        handler(std::move(connection));
    } catch (const std::exception& e) {
        warn(std::string("connection dropped: ") + e.what());
    } catch (...) {
        warn("connection dropped");
    }
}

// The workers and their queue. Destruction closes what is still queued and joins every worker,
// whatever way the accept loop ended.
class WorkerPool {
public:
    WorkerPool(const ConnectionHandler& handler, std::size_t workers, const WarningSink& warn, int freed_fd)
        : handler_(handler), warn_(warn), max_workers_(workers == 0 ? 1 : workers), freed_fd_(freed_fd) {}

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    ~WorkerPool() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            queue_.clear();
        }
        ready_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

    bool has_room() {
        std::lock_guard lock(mutex_);
        return in_hand_ < max_workers_;
    }

    // Called only when `has_room` said so. Workers start as they are first needed, so an idle
    // server holds one thread.
    void hand_over(base::UniqueFd connection) {
        bool start_worker = false;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(connection));
            ++in_hand_;
            start_worker = in_hand_ > threads_.size();
        }
        if (start_worker) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error& e) {
                if (threads_.empty()) {
                    // Without any worker the accept thread serves the connection itself.
                    warn_(std::string("cannot start a connection worker: ") + e.what());
                    serve_inline();
                    return;
                }
            }
        }
        ready_.notify_one();
    }

private:
    void serve_inline() {
        base::UniqueFd connection;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return;
            connection = std::move(queue_.front());
            queue_.pop_front();
        }
        run_guarded(handler_, std::move(connection), warn_);
        std::lock_guard lock(mutex_);
        --in_hand_;
    }

    void work() {
        for (;;) {
            base::UniqueFd connection;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return closing_ || !queue_.empty(); });
                if (closing_) return;
                connection = std::move(queue_.front());
                queue_.pop_front();
            }
            run_guarded(handler_, std::move(connection), warn_);
            {
                std::lock_guard lock(mutex_);
                --in_hand_;
            }
            signal_event(freed_fd_);
        }
    }

    const ConnectionHandler& handler_;
    const WarningSink& warn_;
    const std::size_t max_workers_;
    const int freed_fd_;

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<base::UniqueFd> queue_;
    std::size_t in_hand_ = 0;  // queued plus being served
    bool closing_ = false;
    // Touched by the accept thread only.
    std::vector<std::thread> threads_;
};

}  // namespace

std::expected<std::shared_ptr<StopSignal>, std::error_code> StopSignal::create() {
    base::UniqueFd event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!event) return std::unexpected(last_error());
    return std::make_shared<StopSignal>(std::move(event));
}

void StopSignal::request() {
    requested_.store(true, std::memory_order_seq_cst);
    signal_event(event_.get());
}

ServeOutcome serve_connections(int listener, const StopSignal& stop, const ConnectionHandler& handler,
                               std::size_t workers, const WarningSink& warn) {
    base::UniqueFd freed(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!freed) return ServeOutcome{true, last_error()};
    WorkerPool pool(handler, workers, warn, freed.get());

    for (;;) {
        if (stop.requested()) return {};
        const bool room = pool.has_room();
        pollfd looks[3] = {{stop.fd(), POLLIN, 0}, {freed.get(), POLLIN, 0}, {listener, POLLIN, 0}};
        const int ready = ::poll(looks, room ? 3 : 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return ServeOutcome{true, last_error()};
        }
        if (looks[1].revents != 0) drain_event(freed.get());
        if (looks[0].revents != 0 || !room || looks[2].revents == 0) continue;
        if ((looks[2].revents & POLLNVAL) != 0) return ServeOutcome{true, std::make_error_code(std::errc::bad_file_descriptor)};

        auto outcome = accept_connection(listener);
        // A stop that came while accepting closes the new connection unanswered.
        if (stop.requested()) return {};
        switch (outcome.kind) {
            case AcceptOutcome::Kind::Connection:
                pool.hand_over(std::move(outcome.connection));
                break;
            case AcceptOutcome::Kind::Idle:
            case AcceptOutcome::Kind::Retry:
                break;
            case AcceptOutcome::Kind::Exhausted: {
                pollfd wait_stop{stop.fd(), POLLIN, 0};
                (void)::poll(&wait_stop, 1, static_cast<int>(kExhaustedPause.count()));
                break;
            }
            case AcceptOutcome::Kind::Failed:
                return ServeOutcome{true, outcome.error};
        }
    }
}

}  // namespace net
