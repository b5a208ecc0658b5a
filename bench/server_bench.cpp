// The task server over real loopback sockets, one connection per request as its peers use it,
// on a store of 2,000 tasks in 20 projects. Each figure is the median over the iterations.
//
// - SequentialAppSettings: one client's `app_settings` requests one after another.
// - OthersBesideHeldConnections: 8 clients sending `app_settings` while 200 connections sit
//   idle and 50 trickle a request a byte at a time; `p99_ms` beside `floor_p99_ms`, the same
//   clients with nothing held, and `ratio` of the two. Goal: p99 under 50 ms.
// - IdleConnectionsMemory: `extra_MB` of resident memory and `heap_MB` of heap in use for
//   1,000 idle connections held open (the clients' sockets are in this process too, and cost it
//   nothing). Goal: under 50 MB.
// - LargeBody: a 48 MiB `app_settings` request answered (`answer_ms`), beside
//   `floor_transfer_ms`, the same bytes sent over a loopback socket to a reader that drops them,
//   and `floor_parse_ms`, parsing them in this process. Goal: under 3 s.
// - NestedBrackets: a body of 1,000,000 '[' refused with 400 (`refusal_ms`), beside
//   `floor_ms`, a request as large made of one string. Goal: under 100 ms.
// - ConcurrentMixed: 64 clients at once, each sending half `app_settings`, a quarter
//   `app_snapshot` and a quarter `update_todo_priority` on tasks of its own; `p99_ms`,
//   `requests_per_s`, `failed` (answers other than 200) and `lost` (acknowledged priorities the
//   store does not hold afterwards, read on a connection of its own), beside `serial_mean_ms`,
//   the mean cost of the same requests sent one at a time by one client. Goal: p99 under
//   250 ms, nothing failed or lost.
//
// Build with -DCMAKE_BUILD_TYPE=Release -DKESTROVAN_SANITIZE=OFF for numbers worth comparing.

#include <benchmark/benchmark.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/store/sqlite.h"
#include "loopback_load.h"
#include "net/http_socket.h"
#include "platform/process.h"
#include "server/dispatch.h"
#include "server/loopback_server.h"

namespace {

using namespace loopback_load;

constexpr int kTasks = 2'000;
constexpr int kProjects = 20;

// One server for the whole program, over a store in a temporary folder.
struct Fixture {
    TempRoot root;
    std::filesystem::path db_path = root.path() / "kestrovan.sqlite3";
    std::optional<server::RunningServer> server;

    Fixture() {
        platform::raise_open_file_limit();
        auto store = check(core::AppDb::open_path(db_path), "open");
        fill(store, kProjects, kTasks);
        auto started = server::spawn(std::move(store), 0, server::served_commands());
        if (!started) {
            std::fprintf(stderr, "spawn: %s\n", started.error().message().c_str());
            std::abort();
        }
        server.emplace(std::move(*started));
    }
    std::uint16_t port() const { return server->port(); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

const std::vector<net::Header> kJson = {{"Content-Type", "application/json"}};
const std::string kAppSettings = R"({"command":"app_settings","args":null})";

bool post_command(std::uint16_t port, std::string_view body) {
    return answered_ok(post(port, "/command", kJson, body));
}

void BM_SequentialAppSettings(benchmark::State& state) {
    const std::uint16_t port = fixture().port();
    for (auto _ : state) {
        if (!post_command(port, kAppSettings)) {
            state.SkipWithError("request failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SequentialAppSettings)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

std::vector<double> settings_latencies(std::uint16_t port, std::size_t& failed) {
    return measure_clients(
        8, 50, [&](int, int) { return post_command(port, kAppSettings); }, failed);
}

void BM_OthersBesideHeldConnections(benchmark::State& state) {
    const std::uint16_t port = fixture().port();
    std::vector<double> held_p99;
    std::vector<double> floor_p99;
    std::size_t failed = 0;
    for (auto _ : state) {
        floor_p99.push_back(percentile(settings_latencies(port, failed), 0.99));
        HeldConnections held(port, 200, 50);
        held_p99.push_back(percentile(settings_latencies(port, failed), 0.99));
        if (held.answered_or_closed() != 0) state.SkipWithError("a held connection was dropped");
    }
    state.counters["p99_ms"] = median(held_p99);
    state.counters["floor_p99_ms"] = median(floor_p99);
    state.counters["ratio"] = median(held_p99) / std::max(median(floor_p99), 1e-9);
    state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_OthersBesideHeldConnections)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_IdleConnectionsMemory(benchmark::State& state) {
    const std::uint16_t port = fixture().port();
    std::vector<double> extra;
    std::vector<double> heap;
    for (auto _ : state) {
        // Warm: the workers and the loop's own buffers are in place before the first look.
        (void)post_command(port, kAppSettings);
        const double before = resident_mb();
        const double heap_before = heap_mb();
        HeldConnections held(port, 1'000, 0);
        // Answered only after the loop has taken every connection queued ahead of it.
        if (!post_command(port, kAppSettings)) state.SkipWithError("request failed");
        extra.push_back(resident_mb() - before);
        heap.push_back(heap_mb() - heap_before);
        if (held.answered_or_closed() != 0) state.SkipWithError("an idle connection was dropped");
    }
    state.counters["extra_MB"] = median(extra);
    state.counters["heap_MB"] = median(heap);
}
BENCHMARK(BM_IdleConnectionsMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LargeBody(benchmark::State& state) {
    const std::uint16_t port = fixture().port();
    const std::string body =
        R"({"command":"app_settings","args":{"padding":")" + std::string(48u << 20, 'x') + R"("}})";
    const std::string request = wire_request("/command", kJson, body);
    std::vector<double> answer;
    std::vector<double> transfer;
    std::vector<double> parse;
    for (auto _ : state) {
        transfer.push_back(raw_transfer_ms(body));
        parse.push_back(parse_ms(body));
        answer.push_back(timed_ms([&] {
            if (!answered_ok(exchange(port, request))) state.SkipWithError("the large request was not answered 200");
        }));
    }
    state.counters["answer_ms"] = median(answer);
    state.counters["floor_transfer_ms"] = median(transfer);
    state.counters["floor_parse_ms"] = median(parse);
}
BENCHMARK(BM_LargeBody)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_NestedBrackets(benchmark::State& state) {
    const std::uint16_t port = fixture().port();
    const std::string nested(1'000'000, '[');
    const std::string flat = R"({"command":"app_settings","args":")" + std::string(1'000'000, 'x') + R"("})";
    std::vector<double> refusal;
    std::vector<double> floor;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        (void)post_command(port, flat);
        floor.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        start = std::chrono::steady_clock::now();
        const std::string answer = post(port, "/command", kJson, nested);
        refusal.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!answer.starts_with("HTTP/1.1 400 ")) state.SkipWithError("the nested body was not refused");
    }
    state.counters["refusal_ms"] = median(refusal);
    state.counters["floor_ms"] = median(floor);
}
BENCHMARK(BM_NestedBrackets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

constexpr int kClients = 64;
constexpr int kRequestsPerClient = 16;

const char* priority_for(int client, int i) { return (client + i / 4) % 2 == 0 ? "High" : "Low"; }

// Each client its own tasks, so no two writes race for one row.
int own_task(int client, int i) { return client * (kTasks / kClients) + (i / 4) % (kTasks / kClients) + 1; }

// Half the requests read the settings, a quarter the snapshot of one project, a quarter change
// one task's priority (answered with a snapshot too).
std::string mixed_request(int client, int i) {
    switch (i % 4) {
        case 0:
            return R"({"command":"update_todo_priority","args":{"input":{"todoId":)" +
                   std::to_string(own_task(client, i)) + R"(,"priority":")" + priority_for(client, i) + R"("}}})";
        case 1:
            return R"({"command":"app_snapshot","args":{"projectId":)" + std::to_string(client % kProjects + 1) + "}}";
        default:
            return kAppSettings;
    }
}

void BM_ConcurrentMixed(benchmark::State& state) {
    const std::uint16_t port = fixture().port();
    std::vector<double> p99;
    std::vector<double> rates;
    std::vector<double> serial;
    std::size_t failed = 0;
    std::size_t lost = 0;
    for (auto _ : state) {
        // The same mix from one client, one request at a time: what each costs with no one beside it.
        serial.push_back(timed_ms([&] {
                             for (int i = 0; i < 16; ++i) (void)post_command(port, mixed_request(i % kClients, i));
                         }) /
                         16);
        std::mutex acknowledged_mutex;
        std::map<int, std::string> acknowledged;  // task id -> the last priority answered 200
        const auto start = std::chrono::steady_clock::now();
        const auto latencies = measure_clients(
            kClients, kRequestsPerClient,
            [&](int client, int i) {
                if (i % 4 != 0) return post_command(port, mixed_request(client, i));
                const int todo = own_task(client, i);
                if (!post_command(port, mixed_request(client, i))) return false;
                std::lock_guard lock(acknowledged_mutex);
                acknowledged[todo] = priority_for(client, i);
                return true;
            },
            failed);
        rates.push_back(static_cast<double>(latencies.size()) /
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        p99.push_back(percentile(latencies, 0.99));

        auto reader = check(core::sql::Connection::open(fixture().db_path.native(), SQLITE_OPEN_READONLY), "open");
        auto select =
            check(core::sql::Statement::prepare(reader, "SELECT priority FROM todos WHERE id = ?1"), "prepare");
        for (const auto& [todo, priority] : acknowledged) {
            check(select.bind_all(todo), "bind");
            const bool row = check(select.step(), "step");
            if (!row || select.row().text(0) != priority) ++lost;
            check(select.reset(), "reset");
        }
    }
    state.counters["p99_ms"] = median(p99);
    state.counters["requests_per_s"] = median(rates);
    state.counters["serial_mean_ms"] = median(serial);
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_ConcurrentMixed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
