// The accept side and worker pool that both loopback servers run on.
//
// Leader and followers: of the pool's threads at most one, the leader, waits in poll on the
// listener and the stop signal. Having accepted a connection it hands the lead to an idle
// follower (or starts a thread, up to `workers`) and serves the connection itself, so a request
// never waits for a hand-off to another thread. With every thread serving nobody accepts and
// further clients wait in the kernel's listen queue. The lead, the thread list and the ending
// flag are guarded by one mutex. Each connection keeps its own read deadline and send time-out
// (set by the handler), so a slow peer holds only its own thread.

#include "net/connection_pool.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/http_socket.h"

namespace net {
namespace {

// How long to wait before accepting again when the process is out of descriptors or memory.
constexpr std::chrono::milliseconds kExhaustedPause{100};

std::error_code last_error() { return {errno, std::system_category()}; }

void run_guarded(const ConnectionHandler& handler, base::UniqueFd connection, const WarningSink& warn) {
    try {
        handler(std::move(connection));
    } catch (const std::exception& e) {
        warn(std::string("connection dropped: ") + e.what());
    } catch (...) {
        warn("connection dropped");
    }
}

class LeaderPool {
public:
    LeaderPool(int listener, const StopSignal& stop, const ConnectionHandler& handler, std::size_t workers,
               const WarningSink& warn)
        : listener_(listener), stop_(stop), handler_(handler), warn_(warn), max_threads_(workers == 0 ? 1 : workers) {}

    LeaderPool(const LeaderPool&) = delete;
    LeaderPool& operator=(const LeaderPool&) = delete;

    // Runs the calling thread as the pool's first member; returns once the pool has ended and
    // every thread it started has finished its connection and been joined.
    ServeOutcome run() {
        member();
        std::vector<std::thread> started;
        {
            std::lock_guard lock(mutex_);
            started.swap(threads_);
        }
        for (auto& thread : started) thread.join();
        return outcome_;
    }

private:
    void member() {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                ++idle_;
                promoted_.wait(lock, [&] { return ended_ || !has_leader_; });
                --idle_;
                if (ended_) return;
                has_leader_ = true;
            }
            std::optional<ServeOutcome> ending;
            base::UniqueFd connection = lead(ending);
            {
                std::lock_guard lock(mutex_);
                has_leader_ = false;
                if (ending) {
                    ended_ = true;
                    outcome_ = *ending;
                } else {
                    pass_lead_locked();
                }
            }
            if (ending) {
                promoted_.notify_all();
                return;
            }
            promoted_.notify_one();
            run_guarded(handler_, std::move(connection), warn_);
        }
    }

    // Someone must wait on the listener while this thread serves: an idle follower if there
    // is one, else a new thread while the pool has room.
    void pass_lead_locked() {
        if (idle_ > 0 || threads_.size() + 1 >= max_threads_) return;
        try {
            threads_.emplace_back([this] { member(); });
        } catch (const std::system_error& e) {
            // The pool serves on with the threads it has.
            warn_(std::string("cannot start a connection worker: ") + e.what());
        }
    }

    // Waits for and accepts one connection; sets `ending` instead when the stop is requested
    // or the listener breaks.
    base::UniqueFd lead(std::optional<ServeOutcome>& ending) {
        for (;;) {
            if (stop_.requested()) {
                ending = ServeOutcome{};
                return {};
            }
            pollfd looks[2] = {{stop_.fd(), POLLIN, 0}, {listener_, POLLIN, 0}};
            if (::poll(looks, 2, -1) < 0) {
                if (errno == EINTR) continue;
                ending = ServeOutcome{true, last_error()};
                return {};
            }
            if (looks[0].revents != 0 || looks[1].revents == 0) continue;
            if ((looks[1].revents & POLLNVAL) != 0) {
                ending = ServeOutcome{true, std::make_error_code(std::errc::bad_file_descriptor)};
                return {};
            }
            auto outcome = accept_connection(listener_);
            // A stop that came while accepting closes the new connection unanswered.
            if (stop_.requested()) {
                ending = ServeOutcome{};
                return {};
            }
            switch (outcome.kind) {
                case AcceptOutcome::Kind::Connection:
                    return std::move(outcome.connection);
                case AcceptOutcome::Kind::Idle:
                case AcceptOutcome::Kind::Retry:
                    break;
                case AcceptOutcome::Kind::Exhausted: {
                    pollfd wait_stop{stop_.fd(), POLLIN, 0};
                    (void)::poll(&wait_stop, 1, static_cast<int>(kExhaustedPause.count()));
                    break;
                }
                case AcceptOutcome::Kind::Failed:
                    ending = ServeOutcome{true, outcome.error};
                    return {};
            }
        }
    }

    const int listener_;
    const StopSignal& stop_;
    const ConnectionHandler& handler_;
    const WarningSink& warn_;
    const std::size_t max_threads_;  // the calling thread included

    std::mutex mutex_;
    std::condition_variable promoted_;
    bool has_leader_ = false;
    bool ended_ = false;
    std::size_t idle_ = 0;  // members waiting for the lead
    ServeOutcome outcome_;
    std::vector<std::thread> threads_;  // started by the pool, never the calling thread
};

}  // namespace

std::expected<std::shared_ptr<StopSignal>, std::error_code> StopSignal::create() {
    base::UniqueFd event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!event) return std::unexpected(last_error());
    return std::make_shared<StopSignal>(std::move(event));
}

void StopSignal::request() {
    requested_.store(true, std::memory_order_seq_cst);
    const std::uint64_t one = 1;
    // A full counter is still readable, which is all a waiter needs.
    while (::write(event_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

ServeOutcome serve_connections(int listener, const StopSignal& stop, const ConnectionHandler& handler,
                               std::size_t workers, const WarningSink& warn) {
    LeaderPool pool(listener, stop, handler, workers, warn);
    return pool.run();
}

}  // namespace net
