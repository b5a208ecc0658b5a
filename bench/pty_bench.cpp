// Terminal output speed and registry memory. Figures to watch:
//   RawPty/Emitter: bytes per second of `yes | head -c 200M` read straight off the master, and
//     the same output as it reaches the emitter through the reader, filter and scrollback;
//   Trickle: data events per terminal per second with 50 terminals printing steadily (at most
//     62.5, one per 16 ms);
//   Registry: resident memory added by 50 live, silent terminals.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/pty.h"
#include "pty/pty_state.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kFlood = "yes | head -c 200M";

// Counts what the emitter hands over, per terminal.
class CountingHost final : public pty::PtyHost {
public:
    std::expected<void, std::string> emit_to_all(std::string_view event, const base::OrderedJson& payload) override {
        if (event.starts_with("pty:data:")) {
            const auto& data = payload["data"].get_ref<const std::string&>();
            std::lock_guard lock(mutex_);
            auto& count = counts_[payload["ptyId"].get<std::int64_t>()];
            ++count.events;
            count.base64_bytes += data.size();
        } else if (event.starts_with("pty:exit:")) {
            exits_.fetch_add(1);
        }
        return {};
    }
    core::AppDb* managed_store() override { return nullptr; }

    struct Count {
        std::uint64_t events = 0;
        std::uint64_t base64_bytes = 0;
    };
    std::map<std::int64_t, Count> counts() {
        std::lock_guard lock(mutex_);
        return counts_;
    }
    int exits() const { return exits_.load(); }

private:
    std::mutex mutex_;
    std::map<std::int64_t, Count> counts_;
    std::atomic<int> exits_{0};
};

pty::PtySpawnSpec shell(const std::string& script) {
    pty::PtySpawnSpec launch;
    launch.program = "sh";
    launch.args.emplace_back("-c");
    launch.args.push_back(script);
    launch.cwd = std::string(1, '/');
    return launch;
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return 0;
}

void RawPty(benchmark::State& state) {
    std::uint64_t total = 0;
    for (auto _ : state) {
        auto pair = platform::open_pty({30, 100, 0, 0});
        auto child = platform::spawn_pty_child(pair->slave, {"sh", {"-c", kFlood}, "/", {{"PATH", "/usr/bin:/bin"}}});
        pair->slave.reset();
        auto reader = pair->master.clone_reader();
        std::string buffer(16384, '\0');
        for (;;) {
            auto got = reader->read(buffer);
            if (!got || *got == 0) break;
            total += *got;
        }
        [[maybe_unused]] auto status = child->wait();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
}
BENCHMARK(RawPty)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void Emitter(benchmark::State& state) {
    std::uint64_t total = 0;
    std::uint64_t events = 0;
    for (auto _ : state) {
        pty::PtyState registry;
        auto host = std::make_shared<CountingHost>();
        auto id = registry.spawn_process(host, shell(kFlood));
        // The emitter has handed everything over when its threads let go of the host.
        while (host.use_count() > 1) std::this_thread::sleep_for(1ms);
        const auto count = host->counts()[*id];
        total += count.base64_bytes / 4 * 3;
        events += count.events;
        [[maybe_unused]] auto closed = registry.close(*id);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
    state.counters["events"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
}
BENCHMARK(Emitter)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void Trickle(benchmark::State& state) {
    constexpr int kTerminals = 50;
    double per_terminal_rate = 0;
    for (auto _ : state) {
        pty::PtyState registry;
        auto host = std::make_shared<CountingHost>();
        std::vector<std::int64_t> ids;
        for (int i = 0; i < kTerminals; ++i) {
            ids.push_back(*registry.spawn_process(host, shell("while :; do echo tick; sleep 0.002; done")));
        }
        std::this_thread::sleep_for(500ms);
        const auto before = host->counts();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(3s);
        const auto after = host->counts();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double worst = 0;
        for (const auto id : ids) {
            const auto b = before.contains(id) ? before.at(id).events : 0;
            const auto a = after.contains(id) ? after.at(id).events : 0;
            worst = std::max(worst, static_cast<double>(a - b) / seconds);
        }
        per_terminal_rate = worst;
        for (const auto id : ids) [[maybe_unused]] auto closed = registry.close(id);
        while (host->exits() < kTerminals) std::this_thread::sleep_for(10ms);
    }
    state.counters["max_events_per_terminal_per_s"] = per_terminal_rate;
}
BENCHMARK(Trickle)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void Registry(benchmark::State& state) {
    constexpr int kTerminals = 50;
    double added_mib = 0;
    for (auto _ : state) {
        pty::PtyState registry;
        auto host = std::make_shared<CountingHost>();
        const long before = resident_kib();
        std::vector<std::int64_t> ids;
        for (int i = 0; i < kTerminals; ++i) ids.push_back(*registry.spawn_process(host, shell("exec sleep 600")));
        std::this_thread::sleep_for(500ms);
        added_mib = static_cast<double>(resident_kib() - before) / 1024.0;
        for (const auto id : ids) [[maybe_unused]] auto closed = registry.close(id);
        while (host->exits() < kTerminals) std::this_thread::sleep_for(10ms);
    }
    state.counters["rss_added_mib"] = added_mib;
}
BENCHMARK(Registry)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
