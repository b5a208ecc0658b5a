// The connection loop both loopback servers run on, and the workers that answer for it.
//
// One thread owns the epoll set, the listener and every connection: it accepts, reads each
// request as its bytes arrive, and writes each answer as the peer takes it, never blocking on
// a socket. A connection is in one phase at a time: reading (in the idle list, least recently
// active first, under its whole-request deadline), serving (its complete request is with a
// worker; the socket is out of the epoll set), writing (under a deadline renewed by progress)
// or lingering (reading a refused peer's surplus away for a moment). Workers see only requests
// and answers, never a socket: they hand answers back through a queue and an eventfd, and the
// loop thread alone touches connections. Ids, not descriptors, name connections in the epoll
// set, so a descriptor reused after a close can never be mistaken for the old connection.

#include "net/connection_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "net/http_socket.h"

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kStopTag = 0;
constexpr std::uint64_t kWakeTag = 1;
constexpr std::uint64_t kListenerTag = 2;
constexpr std::uint64_t kFirstConnectionTag = 3;

constexpr std::size_t kReadChunkBytes = 64 * 1024;
// What one connection may read in one turn before the others get theirs.
constexpr std::size_t kReadBudgetBytes = 4 << 20;
// What is read away from a peer's surplus input before giving up and closing.
constexpr std::size_t kMaxDrainBytes = 1 << 20;
constexpr int kAcceptsPerTurn = 64;
constexpr int kEventsPerWait = 256;
// How long to wait before accepting again when the process is out of descriptors or memory.
constexpr std::chrono::milliseconds kExhaustedPause{100};
// Descriptors left for everything else the process opens while the loop holds its connections.
constexpr rlim_t kReservedDescriptors = 64;

std::error_code last_error() { return {errno, std::system_category()}; }

void wake(int fd) {
    const std::uint64_t one = 1;
    // A full counter is still readable, which is all the loop needs.
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

std::size_t open_connection_bound(std::size_t configured) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::max<std::size_t>(configured, 1);
    const rlim_t room =
        limit.rlim_cur > 2 * kReservedDescriptors ? limit.rlim_cur - kReservedDescriptors : limit.rlim_cur / 2;
    return std::max<std::size_t>(1, std::min<std::size_t>(configured, static_cast<std::size_t>(room)));
}

// Answers complete requests on up to `max` threads, started as the load asks for them. An
// answer (or nothing, when the handler threw) is queued for the loop, which is woken for it.
class Workers {
public:
    struct Done {
        std::uint64_t id;
        std::optional<HttpAnswer> bytes;
    };

    Workers(std::size_t max, const ServeHandlers& handlers, int wake_fd)
        : max_(max == 0 ? 1 : max), handlers_(handlers), wake_fd_(wake_fd) {}
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() { join(); }

    void submit(std::uint64_t id, HttpRequest request) {
        bool inline_answer = false;
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(Job{id, std::move(request)});
            if (idle_ == 0 && threads_.size() < max_) {
                try {
                    threads_.emplace_back([this] { run(); });
                } catch (const std::system_error& e) {
                    handlers_.warn(std::string("cannot start a connection worker: ") + e.what());
                }
            }
            inline_answer = threads_.empty();
        }
        if (!inline_answer) {
            ready_.notify_one();
            return;
        }
        // Without a single worker the loop answers itself rather than never.
        Job job;
        {
            std::lock_guard lock(mutex_);
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        finish(job);
    }

    std::vector<Done> take_done() {
        std::lock_guard lock(done_mutex_);
        return std::exchange(done_, {});
    }

    // Lets the workers finish what is queued, then joins them.
    void join() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        ready_.notify_all();
        for (auto& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
        threads_.clear();
    }

private:
    struct Job {
        std::uint64_t id = 0;
        HttpRequest request;
    };

    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                ++idle_;
                ready_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
                --idle_;
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            finish(job);
        }
    }

    void finish(Job& job) {
        Done done{job.id, std::nullopt};
        try {
            decode_body(job.request);
            done.bytes = handlers_.answer(std::move(job.request));
        } catch (const std::exception& e) {
            handlers_.warn(std::string("connection dropped: ") + e.what());
        } catch (...) {
            handlers_.warn("connection dropped");
        }
        {
            std::lock_guard lock(done_mutex_);
            done_.push_back(std::move(done));
        }
        wake(wake_fd_);
    }

    const std::size_t max_;
    const ServeHandlers& handlers_;
    const int wake_fd_;

    std::mutex mutex_;  // jobs, idle count, closing flag, thread list
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    std::size_t idle_ = 0;
    bool closing_ = false;
    std::vector<std::thread> threads_;

    std::mutex done_mutex_;
    std::vector<Done> done_;
};

enum class Phase { Reading, Serving, Writing, Lingering };

struct Connection {
    Connection(std::uint64_t id_, base::UniqueFd fd_, const HttpLimits& limits)
        : id(id_), fd(std::move(fd_)), parser(limits) {}

    std::uint64_t id;
    base::UniqueFd fd;
    Phase phase = Phase::Reading;
    RequestParser parser;
    bool idle = false;
    std::list<std::uint64_t>::iterator idle_at;
    std::optional<Clock::time_point> deadline;
    bool watched = false;
    HttpAnswer out;
    std::size_t sent = 0;       // of the head and then the body
    std::size_t part_base = 0;  // body bytes of the source's parts before the current one
    bool linger = false;
    std::size_t drained = 0;
    std::uint64_t reserved = 0;  // body bytes counted against the bytes in flight
    bool parked = false;
    std::list<std::uint64_t>::iterator parked_at;
};

class Loop {
public:
    Loop(base::UniqueFd listener, const StopSignal& stop, const ServeConfig& config, const ServeHandlers& handlers)
        : listener_(std::move(listener)),
          stop_(stop),
          config_(config),
          handlers_(handlers),
          max_open_(open_connection_bound(config.max_connections)),
          scratch_(kReadChunkBytes) {}

    ServeOutcome run() {
        epoll_ = base::UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
        wake_ = base::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!epoll_ || !wake_ || !add(stop_.fd(), kStopTag, EPOLLIN) || !add(wake_.get(), kWakeTag, EPOLLIN) ||
            !add(listener_.get(), kListenerTag, EPOLLIN)) {
            return ServeOutcome{true, last_error()};
        }
        listener_watched_ = true;
        workers_.emplace(config_.workers, handlers_, wake_.get());
        if (stop_.requested()) begin_stop();

        std::vector<epoll_event> events(kEventsPerWait);
        while (!(stopping_ && connections_.empty())) {
            const int ready = ::epoll_wait(epoll_.get(), events.data(), kEventsPerWait, next_timeout_ms());
            if (ready < 0) {
                if (errno == EINTR) continue;
                outcome_ = ServeOutcome{true, last_error()};
                break;
            }
            for (int i = 0; i < ready; ++i) dispatch(events[static_cast<std::size_t>(i)]);
            const auto now = Clock::now();
            expire_deadlines(now);
            if (resume_at_ && *resume_at_ <= now) {
                resume_at_.reset();
                resume_listening();
            }
        }
        workers_->join();
        connections_.clear();
        return outcome_;
    }

private:
    bool add(int fd, std::uint64_t tag, std::uint32_t events) {
        epoll_event event{};
        event.events = events;
        event.data.u64 = tag;
        return ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) == 0;
    }

    void dispatch(const epoll_event& event) {
        switch (event.data.u64) {
            case kStopTag:
                begin_stop();
                return;
            case kWakeTag:
                take_answers();
                return;
            case kListenerTag:
                accept_ready();
                return;
            default:
                break;
        }
        const auto found = connections_.find(event.data.u64);
        if (found == connections_.end()) return;  // closed earlier in this turn
        Connection& c = *found->second;
        switch (c.phase) {
            case Phase::Reading:
                read_some(c);
                return;
            case Phase::Writing:
                write_some(c);
                return;
            case Phase::Lingering:
                linger_some(c);
                return;
            case Phase::Serving:
                return;
        }
    }

    // ---- accepting

    void accept_ready() {
        for (int i = 0; i < kAcceptsPerTurn && listener_; ++i) {
            // Full of connections that are all being answered: the rest wait in the listen queue.
            if (connections_.size() >= max_open_ && idle_.empty()) {
                pause_listening(std::nullopt);
                return;
            }
            auto outcome = accept_connection(listener_.get());
            switch (outcome.kind) {
                case AcceptOutcome::Kind::Connection:
                    // Room is made only for a connection that came, never ahead of one.
                    if (connections_.size() >= max_open_) evict_idlest();
                    open(std::move(outcome.connection));
                    break;
                case AcceptOutcome::Kind::Idle:
                    return;
                case AcceptOutcome::Kind::Retry:
                    break;
                case AcceptOutcome::Kind::Exhausted:
                    if (evict_idlest()) break;
                    pause_listening(Clock::now() + kExhaustedPause);
                    return;
                case AcceptOutcome::Kind::Failed:
                    outcome_ = ServeOutcome{true, outcome.error};
                    begin_stop();
                    return;
            }
        }
    }

    void open(base::UniqueFd fd) {
        const std::uint64_t id = next_id_++;
        auto connection = std::make_unique<Connection>(id, std::move(fd), config_.limits);
        Connection& c = *connection;
        if (!add(c.fd.get(), id, EPOLLIN | EPOLLRDHUP)) return;  // dropped unanswered, as if never taken
        c.watched = true;
        c.idle = true;
        c.idle_at = idle_.insert(idle_.end(), id);
        set_deadline(c, Clock::now() + config_.limits.read_timeout);
        connections_.emplace(id, std::move(connection));
    }

    // Makes room by closing the reading connection that has been quiet longest.
    bool evict_idlest() {
        if (idle_.empty()) return false;
        close(*connections_.at(idle_.front()));
        return true;
    }

    void pause_listening(std::optional<Clock::time_point> until) {
        if (listener_watched_) {
            ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, listener_.get(), nullptr);
            listener_watched_ = false;
        }
        resume_at_ = until;
    }

    void resume_listening() {
        if (!listener_ || listener_watched_ || resume_at_) return;
        listener_watched_ = add(listener_.get(), kListenerTag, EPOLLIN);
    }

    void begin_stop() {
        if (stopping_) return;
        stopping_ = true;
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, stop_.fd(), nullptr);
        pause_listening(std::nullopt);
        listener_.reset();
        // A connection that has sent nothing is dropped like a client still in the listen queue.
        std::vector<std::uint64_t> silent;
        for (const std::uint64_t id : idle_) {
            if (!connections_.at(id)->parser.started()) silent.push_back(id);
        }
        for (const std::uint64_t id : silent) close(*connections_.at(id));
    }

    // ---- reading

    void read_some(Connection& c) {
        std::size_t got = 0;
        bool wait_for_room = false;
        while (c.parser.state() == RequestParser::State::NeedMore && got < kReadBudgetBytes) {
            ssize_t n = 0;
            if (c.parser.in_body()) {
                if (c.reserved == 0 && !reserve(c)) {
                    wait_for_room = true;
                    break;
                }
                const auto space = c.parser.body_space();
                n = ::recv(c.fd.get(), space.data(), space.size(), 0);
                if (n > 0) c.parser.body_received(static_cast<std::size_t>(n));
            } else {
                n = ::recv(c.fd.get(), scratch_.data(), scratch_.size(), 0);
                if (n > 0) c.parser.feed(std::string_view(scratch_.data(), static_cast<std::size_t>(n)));
            }
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                continue;
            }
            if (n == 0) {
                c.parser.end_of_stream();
                break;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            // Reset or broken: there is nobody left to answer.
            close(c);
            return;
        }
        if (got > 0 && c.idle) idle_.splice(idle_.end(), idle_, c.idle_at);
        if (wait_for_room) {
            park(c);
            return;
        }
        switch (c.parser.state()) {
            case RequestParser::State::NeedMore:
                return;
            case RequestParser::State::Complete:
                hand_off(c);
                return;
            case RequestParser::State::Failed: {
                const base::AppError& error = c.parser.error();
                // Only a request over a limit leaves a peer that may still be sending.
                refuse(c, error.message(), error.is_invalid_input());
                return;
            }
        }
    }

    // ---- bodies in flight

    bool reserve(Connection& c) {
        const std::uint64_t wanted = c.parser.declared_body_bytes();
        // One body always fits, however large the limit lets it be.
        if (reserved_total_ != 0 && reserved_total_ + wanted > config_.max_body_bytes_in_flight) return false;
        reserved_total_ += wanted;
        c.reserved = wanted;
        return true;
    }

    void release(Connection& c) {
        if (c.reserved == 0) return;
        reserved_total_ -= c.reserved;
        c.reserved = 0;
        while (!parked_.empty()) {
            Connection& next = *connections_.at(parked_.front());
            if (!reserve(next)) return;
            leave_parked(next);
            watch(next, EPOLLIN | EPOLLRDHUP);
        }
    }

    void park(Connection& c) {
        unwatch(c);
        c.parked = true;
        c.parked_at = parked_.insert(parked_.end(), c.id);
    }

    void leave_parked(Connection& c) {
        if (!c.parked) return;
        parked_.erase(c.parked_at);
        c.parked = false;
    }

    void hand_off(Connection& c) {
        leave_idle(c);
        clear_deadline(c);
        unwatch(c);
        c.phase = Phase::Serving;
        workers_->submit(c.id, c.parser.take());
    }

    void refuse(Connection& c, std::string_view text, bool linger) {
        leave_idle(c);
        leave_parked(c);
        clear_deadline(c);
        start_writing(c, handlers_.refuse(400, text), linger);
    }

    // ---- writing

    void take_answers() {
        std::uint64_t count = 0;
        while (::read(wake_.get(), &count, sizeof count) < 0 && errno == EINTR) {
        }
        for (auto& done : workers_->take_done()) {
            const auto found = connections_.find(done.id);
            if (found == connections_.end()) continue;
            Connection& c = *found->second;
            // The worker has let go of the request, and so of its body.
            release(c);
            if (!done.bytes) {
                close(c);
                continue;
            }
            start_writing(c, std::move(*done.bytes), false);
        }
    }

    void start_writing(Connection& c, HttpAnswer bytes, bool linger) {
        c.phase = Phase::Writing;
        c.out = std::move(bytes);
        c.sent = 0;
        c.part_base = 0;
        c.linger = linger;
        write_some(c);
    }

    void write_some(Connection& c) {
        bool progressed = false;
        while (c.sent < c.out.size()) {
            // Head and body leave in one call, straight from where they were made.
            iovec parts[2];
            std::size_t count = 0;
            const std::size_t head = c.out.head.size();
            std::size_t body_sent = (c.sent > head ? c.sent - head : 0) - c.part_base;
            if (c.out.source && body_sent == c.out.body.size()) {
                // The next part of a made body, taken before the head has gone so both leave together.
                c.part_base += c.out.body.size();
                c.out.body.clear();
                bool more = false;
                try {
                    more = c.out.source->next(c.out.body);
                } catch (const std::exception& e) {
                    handlers_.warn(std::string("answer body failed: ") + e.what());
                }
                if (!more || c.out.body.empty()) {
                    // Fewer bytes than its head told: the peer must not take a cut answer as whole.
                    close(c);
                    return;
                }
                body_sent = 0;
            }
            if (c.sent < head) parts[count++] = iovec{c.out.head.data() + c.sent, head - c.sent};
            if (body_sent < c.out.body.size())
                parts[count++] = iovec{c.out.body.data() + body_sent, c.out.body.size() - body_sent};
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = count;
            const ssize_t n = ::sendmsg(c.fd.get(), &message, MSG_NOSIGNAL);
            if (n > 0) {
                c.sent += static_cast<std::size_t>(n);
                progressed = true;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // A peer that stops taking the answer is given up after the read deadline.
                if (progressed || !c.deadline) set_deadline(c, Clock::now() + config_.limits.read_timeout);
                watch(c, EPOLLOUT);
                return;
            }
            close(c);
            return;
        }
        c.out = HttpAnswer();
        finish(c);
    }

    void finish(Connection& c) {
        clear_deadline(c);
        if (c.linger) {
            // The end of our side tells a peer that is still sending that the answer is complete.
            ::shutdown(c.fd.get(), SHUT_WR);
            c.phase = Phase::Lingering;
            set_deadline(c, Clock::now() + config_.linger_after_refusal);
            watch(c, EPOLLIN | EPOLLRDHUP);
            linger_some(c);
            return;
        }
        // Closing with unread input resets the connection, which can destroy the answer before
        // the peer reads it: what has arrived is read away first.
        drain(c);
        close(c);
    }

    // Reads away what has arrived; false when the peer closed, broke, or sent too much.
    bool drain(Connection& c) {
        while (c.drained < kMaxDrainBytes) {
            const ssize_t n = ::recv(c.fd.get(), scratch_.data(), scratch_.size(), MSG_DONTWAIT);
            if (n > 0) {
                c.drained += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return false;
    }

    void linger_some(Connection& c) {
        if (!drain(c)) close(c);
    }

    // ---- bookkeeping

    void watch(Connection& c, std::uint32_t events) {
        epoll_event event{};
        event.events = events;
        event.data.u64 = c.id;
        const int op = c.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
        if (::epoll_ctl(epoll_.get(), op, c.fd.get(), &event) == 0) {
            c.watched = true;
        } else {
            close(c);
        }
    }

    void unwatch(Connection& c) {
        if (!c.watched) return;
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, c.fd.get(), nullptr);
        c.watched = false;
    }

    void leave_idle(Connection& c) {
        if (!c.idle) return;
        idle_.erase(c.idle_at);
        c.idle = false;
    }

    void set_deadline(Connection& c, Clock::time_point at) {
        clear_deadline(c);
        c.deadline = at;
        deadlines_.emplace(at, c.id);
    }

    void clear_deadline(Connection& c) {
        if (!c.deadline) return;
        deadlines_.erase({*c.deadline, c.id});
        c.deadline.reset();
    }

    void expire_deadlines(Clock::time_point now) {
        while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
            Connection& c = *connections_.at(deadlines_.begin()->second);
            clear_deadline(c);
            if (c.phase == Phase::Reading) {
                refuse(c, deadline_error(config_.limits).message(), false);
            } else {
                close(c);
            }
        }
    }

    int next_timeout_ms() const {
        std::optional<Clock::time_point> next;
        if (!deadlines_.empty()) next = deadlines_.begin()->first;
        if (resume_at_ && (!next || *resume_at_ < *next)) next = resume_at_;
        if (!next) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
        return static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
    }

    // Forgets the connection; `c` is gone when this returns.
    void close(Connection& c) {
        leave_idle(c);
        leave_parked(c);
        clear_deadline(c);
        unwatch(c);
        const std::uint64_t id = c.id;
        release(c);
        connections_.erase(id);
        resume_listening();
    }

    base::UniqueFd listener_;
    const StopSignal& stop_;
    const ServeConfig& config_;
    const ServeHandlers& handlers_;
    const std::size_t max_open_;
    std::vector<char> scratch_;

    base::UniqueFd epoll_;
    base::UniqueFd wake_;
    std::optional<Workers> workers_;
    bool listener_watched_ = false;
    std::optional<Clock::time_point> resume_at_;
    bool stopping_ = false;
    ServeOutcome outcome_;

    std::uint64_t next_id_ = kFirstConnectionTag;
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections_;
    std::list<std::uint64_t> idle_;    // reading connections, the one quiet longest first
    std::list<std::uint64_t> parked_;  // reading connections waiting for room for their bodies
    std::uint64_t reserved_total_ = 0;
    std::set<std::pair<Clock::time_point, std::uint64_t>> deadlines_;
};

}  // namespace

std::expected<std::shared_ptr<StopSignal>, std::error_code> StopSignal::create() {
    base::UniqueFd event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!event) return std::unexpected(last_error());
    return std::make_shared<StopSignal>(std::move(event));
}

void StopSignal::request() {
    requested_.store(true, std::memory_order_seq_cst);
    wake(event_.get());
}

ServeOutcome serve_connections(base::UniqueFd listener, const StopSignal& stop, const ServeConfig& config,
                               const ServeHandlers& handlers) {
    Loop loop(std::move(listener), stop, config, handlers);
    return loop.run();
}

}  // namespace net
