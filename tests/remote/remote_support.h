#pragma once

// What the remote tests share: a fake `ssh` first on PATH, and a loopback server that answers
// every connection with fixed bytes (or never answers).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "net/http_socket.h"
#include "support/temp_dir.h"

namespace remote_test {

namespace fs = std::filesystem;

// Puts the fake ssh first on PATH for the life of the object; each run appends its arguments,
// as a JSON array, to a line of `log()`.
class FakeSsh {
public:
    FakeSsh()
        : path_("PATH", (dir_ / "bin").string() + ":" + current_path()),
          log_env_("FAKE_SSH_LOG", (dir_ / "ssh.log").string()) {
        fs::create_directories(dir_ / "bin");
        const auto ssh = dir_ / "bin" / "ssh";
        fs::copy_file(fs::path(KESTROVAN_SOURCE_DIR) / "tests/remote/fake_ssh.py", ssh);
        fs::permissions(ssh, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }

    std::vector<std::string> log_lines() const {
        std::ifstream in(dir_ / "ssh.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    static std::string current_path() {
        const char* path = std::getenv("PATH");
        return path != nullptr ? path : "/usr/bin:/bin";
    }

    test_support::TempDir dir_;
    test_support::ScopedEnv path_;
    test_support::ScopedEnv log_env_;
};

// Whether something accepts connections on 127.0.0.1:port right now.
inline bool port_accepts(std::uint16_t port) {
    base::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Reads each connection's request (head and Content-Length body), then writes `answer` and
// closes; with `answer_at_all` false it holds the connection without a word until destroyed.
class CannedServer {
public:
    explicit CannedServer(std::string answer, bool answer_at_all = true)
        : answer_(std::move(answer)), answer_at_all_(answer_at_all) {
        auto listener = net::bind_loopback_listener(0);
        if (!listener) return;
        listener_ = std::move(*listener);
        port_ = net::local_port(listener_.get()).value_or(0);
        thread_ = std::thread([this] { serve(); });
    }
    ~CannedServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    CannedServer(const CannedServer&) = delete;
    CannedServer& operator=(const CannedServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string last_request() {
        std::lock_guard lock(mutex_);
        return request_;
    }

private:
    // Waits until `fd` is readable or the server stops; false on stop.
    bool wait_readable(int fd) {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) return true;
        }
        return false;
    }

    void serve() {
        while (wait_readable(listener_.get())) {
            base::UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection) continue;
            std::string request;
            std::size_t wanted = std::string::npos;
            char buffer[4096];
            while (request.size() < wanted && wait_readable(connection.get())) {
                const ssize_t n = ::recv(connection.get(), buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
                const auto head_end = request.find("\r\n\r\n");
                if (head_end != std::string::npos && wanted == std::string::npos) {
                    std::size_t length = 0;
                    const auto at = request.find("Content-Length: ");
                    if (at != std::string::npos && at < head_end) length = std::stoul(request.substr(at + 16));
                    wanted = head_end + 4 + length;
                }
            }
            {
                std::lock_guard lock(mutex_);
                request_ = request;
            }
            if (!answer_at_all_) {
                while (wait_readable(connection.get())) {
                    if (::recv(connection.get(), buffer, sizeof buffer, 0) <= 0) break;
                }
                continue;
            }
            (void)::send(connection.get(), answer_.data(), answer_.size(), MSG_NOSIGNAL);
            ::shutdown(connection.get(), SHUT_WR);
        }
    }

    std::string answer_;
    bool answer_at_all_;
    base::UniqueFd listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::string request_;
};

}  // namespace remote_test
