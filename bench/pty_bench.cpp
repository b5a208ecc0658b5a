// Terminal output speed and registry memory. Figures to watch:
//   RawPty/Emitter: bytes per second of `yes | head -c 200M` read straight off the master, and
//     the same output as it reaches the emitter through the reader, filter and scrollback, with
//     the emitter's events per second and bytes per event;
//   Streaming: 50 terminals flooding at once: events per second in all and per terminal, and
//     the bytes per second that reach the emitters together;
//   Trickle: data events per terminal per second with 50 terminals printing steadily (at most
//     62.5, one per 16 ms);
//   Registry/RegistryFullScrollback: resident memory added per live terminal, silent, and with
//     its 512 KiB scrollback full; the latter also gives the memory beyond the scrollbacks.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/pty.h"
#include "pty/pty_session.h"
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
    state.counters["events_per_s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
    state.counters["bytes_per_event"] = events == 0 ? 0.0 : static_cast<double>(total) / static_cast<double>(events);
}
BENCHMARK(Emitter)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Every terminal floods until its output ends; the figures cover the time until the last
// emitter has handed everything over.
void Streaming(benchmark::State& state) {
    constexpr int kTerminals = 50;
    constexpr const char* kEach = "yes | head -c 2M";
    double seconds = 0;
    std::uint64_t events = 0;
    std::uint64_t bytes = 0;
    double slowest_rate = 0;
    double fastest_rate = 0;
    for (auto _ : state) {
        pty::PtyState registry;
        auto host = std::make_shared<CountingHost>();
        std::vector<std::int64_t> ids;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kTerminals; ++i) ids.push_back(*registry.spawn_process(host, shell(kEach)));
        while (host->exits() < kTerminals || host.use_count() > 1) std::this_thread::sleep_for(1ms);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds += took;
        slowest_rate = 1e300;
        fastest_rate = 0;
        for (const auto& [id, count] : host->counts()) {
            events += count.events;
            bytes += count.base64_bytes / 4 * 3;
            slowest_rate = std::min(slowest_rate, static_cast<double>(count.events) / took);
            fastest_rate = std::max(fastest_rate, static_cast<double>(count.events) / took);
        }
        for (const auto id : ids) [[maybe_unused]] auto closed = registry.close(id);
    }
    state.counters["events_per_s"] = static_cast<double>(events) / seconds;
    state.counters["bytes_per_s"] = static_cast<double>(bytes) / seconds;
    state.counters["per_terminal_events_per_s_min"] = slowest_rate;
    state.counters["per_terminal_events_per_s_max"] = fastest_rate;
}
BENCHMARK(Streaming)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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

// `script` runs in each of 50 terminals; `printed` is how many bytes each prints before it
// falls silent, waited for before measuring.
void measure_registry(benchmark::State& state, const std::string& script, std::uint64_t printed) {
    constexpr int kTerminals = 50;
    double added_kib = 0;
    for (auto _ : state) {
        pty::PtyState registry;
        auto host = std::make_shared<CountingHost>();
        const long before = resident_kib();
        std::vector<std::int64_t> ids;
        for (int i = 0; i < kTerminals; ++i) ids.push_back(*registry.spawn_process(host, shell(script)));
        const auto all_printed = [&] {
            const auto counts = host->counts();
            if (counts.size() < ids.size() && printed > 0) return false;
            return std::all_of(counts.begin(), counts.end(),
                                [&](const auto& entry) { return entry.second.base64_bytes / 4 * 3 >= printed; });
        };
        while (!all_printed()) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(500ms);
        added_kib = static_cast<double>(resident_kib() - before);
        for (const auto id : ids) [[maybe_unused]] auto closed = registry.close(id);
        while (host->exits() < kTerminals) std::this_thread::sleep_for(10ms);
    }
    state.counters["rss_added_mib"] = added_kib / 1024.0;
    state.counters["rss_per_terminal_kib"] = added_kib / kTerminals;
    if (printed >= pty::kScrollbackBytes) {
        const double scrollbacks_kib = static_cast<double>(kTerminals * pty::kScrollbackBytes) / 1024.0;
        state.counters["rss_beyond_scrollbacks_mib"] = (added_kib - scrollbacks_kib) / 1024.0;
    }
}

void Registry(benchmark::State& state) { measure_registry(state, "exec sleep 600", 0); }
BENCHMARK(Registry)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Each terminal prints more than its scrollback keeps, so every scrollback is full.
void RegistryFullScrollback(benchmark::State& state) {
    constexpr std::uint64_t kPrinted = pty::kScrollbackBytes + 100'000;
    measure_registry(state, "yes | head -c " + std::to_string(kPrinted) + "; exec sleep 600", kPrinted);
}
BENCHMARK(RegistryFullScrollback)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
