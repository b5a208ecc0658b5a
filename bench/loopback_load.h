#pragma once

// What the loopback server benchmarks share: a store filled straight with SQL, connections that
// sit idle or trickle a request a byte at a time while others are measured, latency figures and
// the process's resident size.

#include <malloc.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "bench_store.h"
#include "base/json.h"
#include "base/timestamp.h"
#include "core/db.h"
#include "net/http_client.h"
#include "net/http_socket.h"

namespace loopback_load {

using bench_store::check;
using bench_store::TempRoot;

// `tasks` tasks spread over `projects` projects, written straight with SQL in one transaction;
// the store's operations would measure nothing of interest here. Task ids run from 1.
inline void fill(core::AppDb& db, int projects, int tasks) {
    auto locked = db.lock_conn();
    auto& conn = locked.conn();
    auto tx = check(core::sql::Transaction::begin(conn), "begin");
    const std::string now = base::format_timestamp(base::now_instant());
    auto project =
        check(core::sql::Statement::prepare(conn,
                                            "INSERT INTO projects (id, name, working_directory, display_id_prefix, "
                                            "actions_directory, last_seq, last_used_at, created_at, updated_at) "
                                            "VALUES (?1, ?2, ?3, ?4, 'actions', ?5, ?6, ?6, ?6)"),
              "prepare projects");
    // Names are appended piece by piece: GCC 12 at -O2 warns falsely on "literal" + string.
    const auto named = [](std::string_view prefix, int n) {
        std::string text(prefix);
        text += std::to_string(n);
        return text;
    };
    for (int p = 1; p <= projects; ++p) {
        check(project.bind_all(p, named("Project ", p), named("~/work/p", p), named("P", p), tasks / projects, now),
              "bind");
        check(project.run(), "insert project");
        check(project.reset(), "reset");
    }
    auto todo = check(core::sql::Statement::prepare(
                          conn,
                          "INSERT INTO todos (id, project_id, seq, display_id, title, description_markdown, state, "
                          "priority, created_at, updated_at, position) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'To Do', 'None', ?7, ?7, ?3)"),
                      "prepare todos");
    for (int id = 1; id <= tasks; ++id) {
        const int p = (id - 1) % projects + 1;
        const int seq = (id - 1) / projects + 1;
        check(todo.bind_all(id, p, seq, named("P", p) + named("-", seq), named("Task number ", id),
                            named("Some words about task ", id), now),
              "bind");
        check(todo.run(), "insert todo");
        check(todo.reset(), "reset");
    }
    check(tx.commit(), "commit");
}

// One request on its own connection, as the servers' peers send them; the whole answer or
// nothing.
inline std::string post(std::uint16_t port, std::string_view target, const std::vector<net::Header>& headers,
                        std::string_view body, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    auto answer = net::post_loopback(port, target, headers, body, timeout);
    return answer ? std::move(*answer) : std::string();
}

inline bool answered_ok(const std::string& answer) { return answer.starts_with("HTTP/1.1 200 "); }

// The whole request as it goes on the wire, so a large one is built before the clock starts.
inline std::string wire_request(std::string_view target, const std::vector<net::Header>& headers,
                                std::string_view body) {
    std::string request = "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1";
    for (const auto& [name, value] : headers) request += "\r\n" + name + ": " + value;
    request += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    request += body;
    return request;
}

// Sends prepared bytes on a connection of their own and reads the answer to its end.
inline std::string exchange(std::uint16_t port, const std::string& request) {
    auto socket = net::connect_loopback(port, std::chrono::seconds(60));
    if (!socket || !net::send_all(socket->get(), request)) return {};
    std::string answer;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::recv(socket->get(), buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        answer.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return answer;
}

// Opens `idle` connections that send nothing and `trickling` ones that send a request one byte
// every `pause` (never finishing within a run), and keeps them open until dropped.
class HeldConnections {
public:
    HeldConnections(std::uint16_t port, int idle, int trickling,
                    std::chrono::milliseconds pause = std::chrono::milliseconds(100)) {
        for (int i = 0; i < idle + trickling; ++i) {
            auto socket = net::connect_loopback(port, std::chrono::seconds(10));
            if (!socket) {
                std::fprintf(stderr, "cannot hold connection %d: %s\n", i,
                             net::client_error_text(socket.error().error_number).c_str());
                std::abort();
            }
            (i < idle ? idle_ : trickling_).push_back(std::move(*socket));
        }
        trickler_ = std::thread([this, pause] {
            const std::string request =
                "POST /command HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(4096, 'p') + "\r\n\r\n";
            std::size_t at = 0;
            while (!stop_.load()) {
                for (auto& socket : trickling_) {
                    (void)::send(socket.get(), request.data() + at % request.size(), 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                }
                ++at;
                std::this_thread::sleep_for(pause);
            }
        });
    }
    ~HeldConnections() {
        stop_ = true;
        trickler_.join();
    }
    HeldConnections(const HeldConnections&) = delete;
    HeldConnections& operator=(const HeldConnections&) = delete;

    // How many of the held connections the server has closed or answered so far.
    int answered_or_closed() const {
        int count = 0;
        for (const auto* group : {&idle_, &trickling_}) {
            for (const auto& socket : *group) {
                pollfd p{socket.get(), POLLIN, 0};
                if (::poll(&p, 1, 0) == 1) ++count;
            }
        }
        return count;
    }

private:
    std::vector<base::UniqueFd> idle_;
    std::vector<base::UniqueFd> trickling_;
    std::atomic<bool> stop_{false};
    std::thread trickler_;
};

inline double percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
}

inline double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// Latencies of `clients` threads each sending `requests` requests made by `make(client, i)`, in
// milliseconds; `failed` counts answers that were not 200.
template <typename Send>
std::vector<double> measure_clients(int clients, int requests, const Send& send, std::size_t& failed) {
    std::vector<std::vector<double>> per_client(static_cast<std::size_t>(clients));
    std::vector<std::size_t> failures(static_cast<std::size_t>(clients), 0);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            for (int i = 0; i < requests; ++i) {
                const auto sent = std::chrono::steady_clock::now();
                const bool ok = send(c, i);
                const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - sent;
                per_client[static_cast<std::size_t>(c)].push_back(took.count());
                if (!ok) ++failures[static_cast<std::size_t>(c)];
            }
        });
    }
    for (auto& t : threads) t.join();
    std::vector<double> all;
    for (int c = 0; c < clients; ++c) {
        all.insert(all.end(), per_client[static_cast<std::size_t>(c)].begin(),
                   per_client[static_cast<std::size_t>(c)].end());
        failed += failures[static_cast<std::size_t>(c)];
    }
    return all;
}

// Heap bytes in use, in MB: what the process holds whether or not the pages were touched yet.
inline double heap_mb() { return static_cast<double>(::mallinfo2().uordblks) / (1024.0 * 1024.0); }

inline double resident_mb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Milliseconds to push `bytes` through a loopback socket to a thread that only reads them.
inline double raw_transfer_ms(const std::string& bytes) {
    auto listener = net::bind_loopback_listener(0);
    const std::uint16_t port = net::local_port(listener->get()).value();
    std::thread reader([&] {
        pollfd p{listener->get(), POLLIN, 0};
        (void)::poll(&p, 1, 10'000);
        auto accepted = net::accept_connection(listener->get());
        (void)net::set_nonblocking(accepted.connection.get(), false);
        std::vector<char> sink(1 << 20);
        while (::recv(accepted.connection.get(), sink.data(), sink.size(), 0) > 0) {
        }
    });
    const auto start = std::chrono::steady_clock::now();
    {
        auto socket = net::connect_loopback(port, std::chrono::seconds(30));
        (void)net::send_all(socket->get(), bytes);
    }
    reader.join();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Milliseconds to parse `text` in this process, as a server must before it can answer it.
inline double parse_ms(const std::string& text) {
    const auto start = std::chrono::steady_clock::now();
    auto parsed = base::parse_json(text);
    const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!parsed) std::abort();
    return took;
}

template <typename F>
double timed_ms(const F& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace loopback_load
