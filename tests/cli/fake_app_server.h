/*
 * Gives client tests a small HTTP peer whose behaviour they choose. The constructor binds and
 * listens before it starts one worker thread, so a test can connect to port() as soon as the
 * object exists. The worker takes one connection at a time, stores what it read under the mutex
 * and then replies, while the test reads copies through requests(). Its waits end through the
 * atomic stop flag, which the destructor relies on.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cli_test {

// A stand-in for the application's control endpoint on 127.0.0.1 (a port the system picks).
// Each connection: read one request (head plus Content-Length bytes), record it, answer
// `response` and close. `Silent` keeps the connection open without a word until the server is
// destroyed; `HangUp` closes each connection as soon as it is accepted, reading nothing.
class FakeAppServer {
public:
    enum class Mode { Answer, Silent, HangUp };

    explicit FakeAppServer(std::string response, Mode mode = Mode::Answer)
        : response_(std::move(response)), mode_(mode) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port left at zero asks the system for a free one; getsockname writes the choice back
        // into address, in network byte order.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::abort();
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeAppServer() {
        // The flag must be set before the join, or the worker would never leave its loop. The
        // listener is closed only after the join, so the worker cannot poll a descriptor that is
        // gone or reused.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    FakeAppServer(const FakeAppServer&) = delete;
    FakeAppServer& operator=(const FakeAppServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Polls in 20 ms slices so that a raised stop flag is noticed soon. False means the server is
    // stopping, not that one slice ran out.
    bool wait_readable(int fd) {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) return true;
        }
        return false;
    }

    // Gives the full request size, or npos while the blank line is still missing, which keeps the
    // caller reading. For "POST / HTTP/1.1" with "Content-Length: 5" as its only header, blank is
    // 34 and the result is 34 + 4 + 5 = 43.
    static std::size_t wanted_size(const std::string& data) {
        const auto blank = data.find("\r\n\r\n");
        if (blank == std::string::npos) return std::string::npos;
        std::size_t body = 0;
        const auto header = data.find("Content-Length: ");
        if (header != std::string::npos && header < blank) body = std::stoul(data.substr(header + 16));
        return blank + 4 + body;
    }

    void serve() {
        while (wait_readable(listener_)) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            if (mode_ == Mode::HangUp) {
                ::close(fd);
                continue;
            }
            std::string data;
            char buffer[4096];
            while (data.size() < wanted_size(data) && wait_readable(fd)) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                data.append(buffer, static_cast<std::size_t>(n));
            }
            {
                // Stored before the reply goes out, so a client that has its answer can already
                // find its request in requests(). A peer that closes early leaves a partial entry.
                std::lock_guard lock(mutex_);
                requests_.push_back(data);
            }
            if (mode_ == Mode::Answer) {
                (void)::send(fd, response_.data(), response_.size(), MSG_NOSIGNAL);
            } else {
                while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ::close(fd);
        }
    }

    std::string response_;
    Mode mode_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A port on which nothing listens: bound once by us, then released.
inline std::uint16_t closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::abort();
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// An HTTP 200 answer around a JSON body.
inline std::string ok_answer(const std::string& body) {
    // The length counts bytes, so the body {} gives Content-Length: 2.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace cli_test
