// The task server over real loopback sockets, one connection per request as its peers use it:
// one client's sequential `app_settings` requests (requests per second), and 32 clients at
// once against a store of 2,000 tasks, each sending a mix of reads (`app_settings`,
// `app_snapshot`) and writes (`update_todo_priority`), counted as requests per second and the
// 99th percentile of their latencies (`p99_ms`).
//
// Build with -DCMAKE_BUILD_TYPE=Release -DKESTROVAN_SANITIZE=OFF for numbers worth comparing.

#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/timestamp.h"
#include "core/db.h"
#include "net/http_client.h"
#include "server/dispatch.h"
#include "server/loopback_server.h"

namespace {

constexpr int kTasks = 2'000;
constexpr int kProjects = 20;
constexpr int kClients = 32;
constexpr int kRequestsPerClient = 24;
constexpr std::chrono::milliseconds kTimeout{30'000};

class TempRoot {
public:
    TempRoot() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrovan-server-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~TempRoot() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void check(const base::Unit& done, const char* what) {
    if (done) return;
    std::fprintf(stderr, "%s: %s\n", what, done.error().message().c_str());
    std::abort();
}

template <typename T>
T check(base::Result<T> value, const char* what) {
    if (value) return std::move(*value);
    std::fprintf(stderr, "%s: %s\n", what, value.error().message().c_str());
    std::abort();
}

// Written straight with SQL in one transaction; the store operations would measure nothing of
// interest here.
void fill(core::AppDb& db) {
    auto locked = db.lock_conn();
    auto& conn = locked.conn();
    auto tx = check(core::sql::Transaction::begin(conn), "begin");
    const std::string now = base::format_timestamp(base::now_instant());
    auto project = check(core::sql::Statement::prepare(
                             conn,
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
    for (int p = 1; p <= kProjects; ++p) {
        check(project.bind_all(p, named("Project ", p), named("~/work/p", p), named("P", p), kTasks / kProjects, now),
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
    for (int id = 1; id <= kTasks; ++id) {
        const int p = (id - 1) % kProjects + 1;
        const int seq = (id - 1) / kProjects + 1;
        check(todo.bind_all(id, p, seq, named("P", p) + named("-", seq), named("Task number ", id),
                            named("Some words about task ", id), now),
              "bind");
        check(todo.run(), "insert todo");
        check(todo.reset(), "reset");
    }
    check(tx.commit(), "commit");
}

// One server for the whole program, over a store in a temporary folder.
struct Fixture {
    TempRoot root;
    std::optional<server::RunningServer> server;

    Fixture() {
        auto store = check(core::AppDb::open_path(root.path() / "kestrovan.sqlite3"), "open");
        fill(store);
        auto started = server::spawn(std::move(store), 0, server::served_commands());
        if (!started) {
            std::fprintf(stderr, "spawn: %s\n", started.error().message().c_str());
            std::abort();
        }
        server.emplace(std::move(*started));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

bool post(std::uint16_t port, const std::string& body) {
    const std::vector<net::Header> headers = {{"Content-Type", "application/json"}};
    auto answer = net::post_loopback(port, "/command", headers, body, kTimeout);
    return answer && answer->starts_with("HTTP/1.1 200 ");
}

const std::string kAppSettings = R"({"command":"app_settings","args":null})";

void BM_SequentialAppSettings(benchmark::State& state) {
    const std::uint16_t port = fixture().server->port();
    for (auto _ : state) {
        if (!post(port, kAppSettings)) {
            state.SkipWithError("request failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SequentialAppSettings)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

// Half the requests read the settings, a quarter the whole snapshot, a quarter change one
// task's priority (each client its own tasks, so no two writes race for one row).
std::string mixed_request(int client, int i) {
    switch (i % 4) {
        case 0: {
            const int todo = (client * kRequestsPerClient + i) % kTasks + 1;
            const char* priority = (i / 4) % 2 == 0 ? "High" : "Low";
            return R"({"command":"update_todo_priority","args":{"input":{"todoId":)" + std::to_string(todo) +
                   R"(,"priority":")" + priority + R"("}}})";
        }
        case 1:
            return R"({"command":"app_snapshot","args":{"projectId":)" + std::to_string(client % kProjects + 1) + "}}";
        default:
            return kAppSettings;
    }
}

void BM_ConcurrentMixed(benchmark::State& state) {
    const std::uint16_t port = fixture().server->port();
    std::vector<double> latencies_ms;
    std::size_t failures = 0;
    double seconds = 0;
    for (auto _ : state) {
        std::vector<std::vector<double>> per_client(kClients);
        std::vector<std::size_t> failed(kClients, 0);
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, c] {
                for (int i = 0; i < kRequestsPerClient; ++i) {
                    const auto sent = std::chrono::steady_clock::now();
                    if (!post(port, mixed_request(c, i))) ++failed[static_cast<std::size_t>(c)];
                    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - sent;
                    per_client[static_cast<std::size_t>(c)].push_back(took.count());
                }
            });
        }
        for (auto& t : clients) t.join();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (int c = 0; c < kClients; ++c) {
            latencies_ms.insert(latencies_ms.end(), per_client[static_cast<std::size_t>(c)].begin(),
                                per_client[static_cast<std::size_t>(c)].end());
            failures += failed[static_cast<std::size_t>(c)];
        }
    }
    std::sort(latencies_ms.begin(), latencies_ms.end());
    const auto at = [&](double q) {
        if (latencies_ms.empty()) return 0.0;
        return latencies_ms[std::min(latencies_ms.size() - 1, static_cast<std::size_t>(q * latencies_ms.size()))];
    };
    state.counters["requests_per_s"] = static_cast<double>(latencies_ms.size()) / seconds;
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["failed"] = static_cast<double>(failures);
}
BENCHMARK(BM_ConcurrentMixed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
