// The application's MCP port over real loopback sockets, on a store of 2,000 tasks in 20
// projects, with the recording shell stand-in in place of the windows. Each figure is the
// median over the iterations.
//
// - OthersBesideHeldConnections: 8 agents sending `ping` while 200 connections sit idle
//   and 50 trickle a request a byte at a time; `p99_ms` beside `floor_p99_ms`, the same agents
//   with nothing held, and `ratio`. Goal: p99 under 50 ms.
// - IdleConnectionsMemory: `extra_MB` of resident memory and `heap_MB` of heap in use for
//   1,000 idle connections. Goal: under 50 MB.
// - LargeBody: a 48 MiB `get_todo` call answered (`answer_ms`), beside `floor_transfer_ms` (the
//   bytes through a loopback socket to a reader that drops them) and `floor_parse_ms` (parsing
//   them here). Goal: under 3 s.
// - NestedBrackets: a body of 1,000,000 '[' refused with 400 (`refusal_ms`), beside `floor_ms`,
//   a call as large made of one string. Goal: under 100 ms.
// - AgentsBesideTheWindow: 32 agents calling the tools for 15 s (`list_todos`, `get_todo`,
//   `update_todo_state` and `message_todo` on tasks of their own) while the window reads its
//   settings every 100 ms, as its `app_settings` command does; `window_p99_ms` and
//   `window_p50_ms` beside `floor_window_p99_ms` (the window alone, for 3 s), `agent_calls_per_s`,
//   `failed` (calls not answered 200) and `lost` (acknowledged states and messages the store does
//   not hold afterwards). Goal: the window's p99 under 50 ms, nothing lost.
//
// Build with -DCMAKE_BUILD_TYPE=Release -DKESTROVAN_SANITIZE=OFF for numbers worth comparing.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/settings_commands.h"
#include "core/store/sqlite.h"
#include "loopback_load.h"
#include "mcp/server.h"
#include "net/http_socket.h"
#include "platform/process.h"
#include "support/app_handle_fake.h"

namespace {

using namespace loopback_load;

constexpr int kTasks = 2'000;
constexpr int kProjects = 20;

struct Fixture {
    TempRoot root;
    std::filesystem::path db_path = root.path() / "kestrovan.sqlite3";
    std::optional<core::AppDb> store;
    std::shared_ptr<commands::FakeAppHandle> app;
    mcp::McpServerState state;
    std::vector<net::Header> headers;
    std::uint16_t port = 0;

    Fixture() {
        platform::raise_open_file_limit();
        store.emplace(check(core::AppDb::open_path(db_path), "open"));
        fill(*store, kProjects, kTasks);
        app = std::make_shared<commands::FakeAppHandle>(root.path(), &*store);
        std::uint16_t free = 0;
        {
            auto probe = net::bind_loopback_listener(0);
            free = net::local_port(probe->get()).value();
        }
        const auto settings = check(store->set_mcp_port(free), "port");
        auto applied = state.apply_settings(app, settings);
        if (!applied) {
            std::fprintf(stderr, "MCP did not start: %s\n", applied.error().c_str());
            std::abort();
        }
        port = state.running_port().value();
        headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + settings.mcp_token}};
    }
    ~Fixture() { state.stop(); }

    static std::string call_text(std::string_view tool, const base::Json& arguments) {
        return base::dump_compact(base::Json{{"id", 1},
                                             {"jsonrpc", "2.0"},
                                             {"method", "tools/call"},
                                             {"params", {{"name", tool}, {"arguments", arguments}}}});
    }
    std::string send(const std::string& body) const { return post(port, "/mcp", headers, body); }
    bool call(std::string_view tool, const base::Json& arguments) const {
        const std::string answer = send(call_text(tool, arguments));
        // A tool's failure travels inside a 200 answer as a JSON-RPC error.
        return answered_ok(answer) && answer.find(R"("error":)") == std::string::npos;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// `ping` passes every check of the port (the settings read, the token) and touches no task, so
// what it measures is the connection handling.
std::vector<double> ping_latencies(const Fixture& f, std::size_t& failed) {
    const std::string ping = R"({"id":1,"jsonrpc":"2.0","method":"ping"})";
    return measure_clients(
        8, 50, [&](int, int) { return answered_ok(f.send(ping)); }, failed);
}

void BM_OthersBesideHeldConnections(benchmark::State& state) {
    const Fixture& f = fixture();
    std::vector<double> held_p99;
    std::vector<double> floor_p99;
    std::size_t failed = 0;
    for (auto _ : state) {
        floor_p99.push_back(percentile(ping_latencies(f, failed), 0.99));
        HeldConnections held(f.port, 200, 50);
        held_p99.push_back(percentile(ping_latencies(f, failed), 0.99));
        if (held.answered_or_closed() != 0) state.SkipWithError("a held connection was dropped");
    }
    state.counters["p99_ms"] = median(held_p99);
    state.counters["floor_p99_ms"] = median(floor_p99);
    state.counters["ratio"] = median(held_p99) / std::max(median(floor_p99), 1e-9);
    state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_OthersBesideHeldConnections)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_IdleConnectionsMemory(benchmark::State& state) {
    const Fixture& f = fixture();
    std::vector<double> extra;
    std::vector<double> heap;
    for (auto _ : state) {
        (void)f.call("get_todo", {{"todoId", 1}});
        const double before = resident_mb();
        const double heap_before = heap_mb();
        HeldConnections held(f.port, 1'000, 0);
        if (!f.call("get_todo", {{"todoId", 1}})) state.SkipWithError("request failed");
        extra.push_back(resident_mb() - before);
        heap.push_back(heap_mb() - heap_before);
        if (held.answered_or_closed() != 0) state.SkipWithError("an idle connection was dropped");
    }
    state.counters["extra_MB"] = median(extra);
    state.counters["heap_MB"] = median(heap);
}
BENCHMARK(BM_IdleConnectionsMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LargeBody(benchmark::State& state) {
    const Fixture& f = fixture();
    const std::string body = Fixture::call_text("get_todo", {{"todoId", 1}, {"padding", std::string(48u << 20, 'x')}});
    const std::string request = wire_request("/mcp", f.headers, body);
    std::vector<double> answer;
    std::vector<double> transfer;
    std::vector<double> parse;
    for (auto _ : state) {
        transfer.push_back(raw_transfer_ms(body));
        parse.push_back(parse_ms(body));
        answer.push_back(timed_ms([&] {
            if (!answered_ok(exchange(f.port, request))) state.SkipWithError("the large call was not answered 200");
        }));
    }
    state.counters["answer_ms"] = median(answer);
    state.counters["floor_transfer_ms"] = median(transfer);
    state.counters["floor_parse_ms"] = median(parse);
}
BENCHMARK(BM_LargeBody)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_NestedBrackets(benchmark::State& state) {
    const Fixture& f = fixture();
    const std::string nested(1'000'000, '[');
    const std::string flat = Fixture::call_text("get_todo", {{"todoId", 1}, {"padding", std::string(1'000'000, 'x')}});
    std::vector<double> refusal;
    std::vector<double> floor;
    for (auto _ : state) {
        floor.push_back(timed_ms([&] { (void)f.send(flat); }));
        std::string answer;
        refusal.push_back(timed_ms([&] { answer = f.send(nested); }));
        if (!answer.starts_with("HTTP/1.1 400 ")) state.SkipWithError("the nested body was not refused");
    }
    state.counters["refusal_ms"] = median(refusal);
    state.counters["floor_ms"] = median(floor);
}
BENCHMARK(BM_NestedBrackets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

constexpr int kAgents = 32;
constexpr int kTasksPerAgent = kTasks / kAgents;
constexpr auto kAgentRun = std::chrono::seconds(15);
constexpr auto kWindowAlone = std::chrono::seconds(3);
constexpr auto kWindowPause = std::chrono::milliseconds(100);

// The window's settings reads, every 100 ms until `stop`, in milliseconds.
std::vector<double> window_reads(core::AppDb& store, const std::atomic<bool>& stop) {
    std::vector<double> took;
    while (!stop.load()) {
        const auto start = std::chrono::steady_clock::now();
        (void)commands::load_app_settings_from_db(store);
        took.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        std::this_thread::sleep_for(kWindowPause);
    }
    return took;
}

void BM_AgentsBesideTheWindow(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<double> window_p99;
    std::vector<double> window_p50;
    std::vector<double> floor_p99;
    std::vector<double> rates;
    std::size_t failed = 0;
    std::size_t lost = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        {
            std::atomic<bool> stop{false};
            std::thread window([&] { floor_p99.push_back(percentile(window_reads(*f.store, stop), 0.99)); });
            std::this_thread::sleep_for(kWindowAlone);
            stop = true;
            window.join();
        }

        std::mutex acknowledged_mutex;
        std::map<int, std::string> states;  // task id -> the last state answered
        std::vector<std::string> messages;
        std::atomic<bool> stop{false};
        std::atomic<std::size_t> calls{0};
        std::atomic<std::size_t> failures{0};
        std::vector<double> window_took;
        std::thread window([&] { window_took = window_reads(*f.store, stop); });
        std::vector<std::thread> agents;
        for (int a = 0; a < kAgents; ++a) {
            agents.emplace_back([&, a] {
                for (int i = 0; !stop.load(); ++i) {
                    const int todo = a * kTasksPerAgent + i % kTasksPerAgent + 1;
                    bool ok = true;
                    switch (i % 4) {
                        case 0:
                            ok = f.call("list_todos", {{"projectId", a % kProjects + 1}});
                            break;
                        case 1:
                            ok = f.call("get_todo", {{"todoId", todo}});
                            break;
                        case 2: {
                            const std::string next = (i / 4) % 2 == 0 ? "Doing" : "To Do";
                            ok = f.call("update_todo_state", {{"todoId", todo}, {"state", next}});
                            if (ok) {
                                std::lock_guard lock(acknowledged_mutex);
                                states[todo] = next;
                            }
                            break;
                        }
                        default: {
                            const std::string text = "round " + std::to_string(round) + " agent " + std::to_string(a) +
                                                     " call " + std::to_string(i);
                            ok = f.call("message_todo", {{"todoId", todo}, {"message", text}});
                            if (ok) {
                                std::lock_guard lock(acknowledged_mutex);
                                messages.push_back(text);
                            }
                            break;
                        }
                    }
                    ++calls;
                    if (!ok) ++failures;
                }
            });
        }
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kAgentRun);
        stop = true;
        for (auto& agent : agents) agent.join();
        window.join();
        rates.push_back(static_cast<double>(calls.load()) /
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        window_p99.push_back(percentile(window_took, 0.99));
        window_p50.push_back(percentile(window_took, 0.50));
        failed += failures.load();

        auto reader = check(core::sql::Connection::open(f.db_path.native(), SQLITE_OPEN_READONLY), "open");
        auto state_of =
            check(core::sql::Statement::prepare(reader, "SELECT state FROM todos WHERE id = ?1"), "prepare");
        for (const auto& [todo, label] : states) {
            check(state_of.bind_all(todo), "bind");
            if (!check(state_of.step(), "step") || state_of.row().text(0) != label) ++lost;
            check(state_of.reset(), "reset");
        }
        auto message =
            check(core::sql::Statement::prepare(reader, "SELECT count(*) FROM events WHERE message = ?1"), "prepare");
        for (const auto& text : messages) {
            check(message.bind_all(text), "bind");
            if (!check(message.step(), "step") || message.row().int64(0) != 1) ++lost;
            check(message.reset(), "reset");
        }
        f.app->clear_emitted();
    }
    state.counters["window_p99_ms"] = median(window_p99);
    state.counters["window_p50_ms"] = median(window_p50);
    state.counters["floor_window_p99_ms"] = median(floor_p99);
    state.counters["agent_calls_per_s"] = median(rates);
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_AgentsBesideTheWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
