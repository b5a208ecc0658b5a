// What a write costs at scale, each next to the floor of the same work done by the sqlite3 shell
// in the same run (alternating, medians of several runs), as ratios:
//   - BM_StateChangeAnswer: a state change sent to the task server over loopback, timed until
//     its whole answer (the fresh snapshot) has arrived, against the shell doing the UPDATE and
//     dumping every task row with -json (`ratio_to_sqlite3`; goal 1.5 at 10,000 tasks with
//     100,000 events; `answer_ms` under 25 at 2,000 tasks);
//   - BM_ColdSnapshot: the first snapshot of a freshly opened handle (both texts), against the
//     shell's -json dump of every task row (goal: ratio at most 1);
//   - BM_LargeStoreStateChange: 50,000 tasks with 4 KB descriptions in a running task server
//     program: one state change answered (goal under 2 s) and the server's resident peak while
//     it answers over the answer's size (`peak_over_answer`, goal under 3); beside it, writing
//     the answer's size into fresh memory (`fresh_memory_s`), the client's own floor.
// The shell works on a copy of the store, so its writes never reach the store under test (a
// commit by another connection drops the cache, as it must).
//
// Build with -DCMAKE_BUILD_TYPE=Release -DKESTROVAN_BUILD_TESTS=OFF for numbers worth comparing.

#include <signal.h>
#include <sys/mman.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "bench_store.h"
#include "net/http_client.h"
#include "server/dispatch.h"
#include "server/loopback_server.h"

namespace {

using bench_store::check;
using bench_store::median;
using bench_store::seconds_of;

constexpr std::chrono::milliseconds kTimeout{120'000};
constexpr int kRuns = 9;

std::optional<std::string> post(std::uint16_t port, const std::string& body) {
    const std::vector<net::Header> headers = {{"Content-Type", "application/json"}};
    auto answer = net::post_loopback(port, "/command", headers, body, kTimeout);
    if (!answer || !answer->starts_with("HTTP/1.1 200 ")) return std::nullopt;
    return std::move(*answer);
}

std::string state_change(std::int64_t todo_id, bool doing) {
    return R"({"command":"update_todo_state","args":{"input":{"todoId":)" + std::to_string(todo_id) +
           R"(,"state":")" + (doing ? "Doing" : "To Do") + R"("}}})";
}

std::string shell_state_change(std::int64_t todo_id, bool doing) {
    return "UPDATE todos SET state = '" + std::string(doing ? "Doing" : "To Do") + "' WHERE id = " +
           std::to_string(todo_id) + "; SELECT * FROM todos;";
}

// A filled store, its copy for the shell, and a task server over the store in this process.
struct ServedStore {
    bench_store::TempRoot root{"kestrovan-write-bench"};
    std::filesystem::path copy;
    std::optional<server::RunningServer> server;
    std::int64_t todo_id = 0;

    explicit ServedStore(const bench_store::Scale& scale) {
        auto store = check(core::AppDb::open_path(root.path() / "kestrovan.sqlite3"), "open");
        bench_store::fill(store, scale);
        copy = root.path() / "copy.sqlite3";
        bench_store::copy_store(store, copy);
        todo_id = scale.tasks / 2 + 3;
        auto started = server::spawn(std::move(store), 0, server::served_commands());
        if (!started) std::abort();
        server.emplace(std::move(*started));
    }
};

void BM_StateChangeAnswer(benchmark::State& state) {
    const auto sqlite3 = bench_store::find_on_path("sqlite3");
    if (!sqlite3) {
        state.SkipWithError("sqlite3 is not installed");
        return;
    }
    bench_store::Scale scale;
    scale.tasks = static_cast<int>(state.range(0));
    scale.projects = scale.tasks / 100;
    scale.events_per_task = 10;
    ServedStore served(scale);
    const std::uint16_t port = served.server->port();
    // The first answer reads the whole store; the goal is about the ones after it.
    if (!post(port, R"({"command":"app_snapshot","args":null})")) {
        state.SkipWithError("snapshot failed");
        return;
    }
    std::vector<double> ours;
    std::vector<double> shell;
    std::size_t answer_bytes = 0;
    bool doing = false;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            doing = !doing;
            std::optional<std::string> answer;
            ours.push_back(seconds_of([&] { answer = post(port, state_change(served.todo_id, doing)); }));
            if (!answer) {
                state.SkipWithError("state change failed");
                return;
            }
            answer_bytes = answer->size();
            std::optional<std::size_t> dumped;
            shell.push_back(seconds_of([&] {
                dumped = bench_store::run_reading(
                    {*sqlite3, "-json", served.copy.string(), shell_state_change(served.todo_id, doing)});
            }));
            if (!dumped) {
                state.SkipWithError("sqlite3 failed");
                return;
            }
        }
    }
    state.counters["answer_ms"] = median(ours) * 1e3;
    state.counters["sqlite3_ms"] = median(shell) * 1e3;
    state.counters["ratio_to_sqlite3"] = median(ours) / median(shell);
    state.counters["answer_MB"] = static_cast<double>(answer_bytes) / 1e6;
}
BENCHMARK(BM_StateChangeAnswer)->ArgName("tasks")->Arg(2'000)->Arg(10'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColdSnapshot(benchmark::State& state) {
    const auto sqlite3 = bench_store::find_on_path("sqlite3");
    if (!sqlite3) {
        state.SkipWithError("sqlite3 is not installed");
        return;
    }
    bench_store::TempRoot root("kestrovan-cold-bench");
    const auto path = root.path() / "kestrovan.sqlite3";
    {
        auto store = check(core::AppDb::open_path(path), "open");
        bench_store::Scale scale;
        scale.tasks = static_cast<int>(state.range(0));
        bench_store::fill(store, scale);
    }
    std::vector<double> record_order;
    std::vector<double> sorted;
    std::vector<double> shell;
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            for (const bool sorted_form : {false, true}) {
                auto store = check(core::AppDb::connect_path(path, core::ConnectMode::ReadOnly), "connect");
                const double took = seconds_of([&] {
                    const auto answer = check(store.snapshot_answer(std::nullopt, std::nullopt), "snapshot");
                    const auto text = sorted_form ? answer.sorted_text() : answer.ipc_text();
                    bytes = text.size();
                    benchmark::DoNotOptimize(text.data());
                });
                (sorted_form ? sorted : record_order).push_back(took);
            }
            std::optional<std::size_t> dumped;
            shell.push_back(seconds_of(
                [&] { dumped = bench_store::run_reading({*sqlite3, "-json", path.string(), "SELECT * FROM todos;"}); }));
            if (!dumped) {
                state.SkipWithError("sqlite3 failed");
                return;
            }
        }
    }
    state.counters["ipc_ms"] = median(record_order) * 1e3;
    state.counters["sorted_ms"] = median(sorted) * 1e3;
    state.counters["sqlite3_ms"] = median(shell) * 1e3;
    state.counters["ratio_to_sqlite3"] = median(record_order) / median(shell);
    state.counters["sorted_ratio_to_sqlite3"] = median(sorted) / median(shell);
    state.counters["snapshot_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ColdSnapshot)->ArgName("tasks")->Arg(10'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The task server program, started on a store file; the port comes from its first line.
class ServerProgram {
public:
    ServerProgram(const std::string& binary, const std::filesystem::path& db) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        const std::vector<std::string> args = {binary, "--db", db.string(), "-p", "0"};
        std::vector<char*> argv;
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        const auto colon = line.find("127.0.0.1:");
        if (colon != std::string::npos) port_ = static_cast<std::uint16_t>(std::atoi(line.c_str() + colon + 10));
    }
    ~ServerProgram() {
        if (pid_ == 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }
    std::uint16_t port() const { return port_; }

private:
    pid_t pid_ = 0;
    std::uint16_t port_ = 0;
};

std::string server_binary() {
    if (const char* explicit_path = std::getenv("PLOVENDALE_SERVER_BIN")) return explicit_path;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "apps" / "plovendale_server").string();
}

void BM_LargeStoreStateChange(benchmark::State& state) {
    bench_store::TempRoot root("kestrovan-large-bench");
    const auto path = root.path() / "kestrovan.sqlite3";
    {
        auto store = check(core::AppDb::open_path(path), "open");
        bench_store::Scale scale;
        scale.tasks = 50'000;
        scale.projects = 100;
        scale.events_per_task = 2;
        scale.description_bytes = 4'096;
        bench_store::fill(store, scale);
    }
    std::error_code ec;
    const double file_mb = static_cast<double>(std::filesystem::file_size(path, ec)) / 1e6;
    ServerProgram program(server_binary(), path);
    if (program.port() == 0) {
        state.SkipWithError("the task server did not start");
        return;
    }
    std::optional<std::string> first;
    const double cold = seconds_of([&] { first = post(program.port(), R"({"command":"app_snapshot","args":null})"); });
    if (!first) {
        state.SkipWithError("snapshot failed");
        return;
    }
    const double peak_with_cold = bench_store::status_mb(program.pid(), "VmHWM");
    std::vector<double> answers;
    std::vector<double> peaks;
    std::size_t bytes = 0;
    bool doing = false;
    for (auto _ : state) {
        for (int run = 0; run < 3; ++run) {
            doing = !doing;
            bench_store::reset_peak(program.pid());
            std::optional<std::string> answer;
            answers.push_back(seconds_of([&] { answer = post(program.port(), state_change(25'003, doing)); }));
            if (!answer) {
                state.SkipWithError("state change failed");
                return;
            }
            bytes = answer->size();
            peaks.push_back(bench_store::status_mb(program.pid(), "VmHWM"));
        }
    }
    const double answer_mb = static_cast<double>(bytes) / 1e6;
    // What receiving the answer into memory cannot go below: writing as many bytes into memory
    // freshly mapped, as the client's answer buffer is. Machines whose page faults are dear
    // (some virtual ones) pay most of the state change here.
    std::vector<double> fresh;
    for (int run = 0; run < 3; ++run) {
        fresh.push_back(seconds_of([&] {
            void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory == MAP_FAILED) std::abort();
            std::memset(memory, 'x', bytes);
            benchmark::DoNotOptimize(memory);
            ::munmap(memory, bytes);
        }));
    }
    state.counters["fresh_memory_s"] = median(fresh);
    state.counters["ratio_to_fresh_memory"] = median(answers) / median(fresh);
    state.counters["file_MB"] = file_mb;
    state.counters["cold_snapshot_s"] = cold;
    state.counters["state_change_s"] = median(answers);
    state.counters["answer_MB"] = answer_mb;
    state.counters["peak_MB"] = median(peaks);
    state.counters["peak_over_answer"] = median(peaks) / answer_mb;
    state.counters["peak_with_cold_MB"] = peak_with_cold;
}
BENCHMARK(BM_LargeStoreStateChange)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
