// The emitter thread's batching: one emitter per terminal is the only sender of its data
// events, so batches arrive in output order. The batch buffer is reused between emissions.

#include "pty/emitter.h"

#include <optional>
#include <thread>

namespace pty {

namespace {

class SteadyClock final : public EmitterClock {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::steady_clock::duration duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

EmitterClock& steady_emitter_clock() {
    // Never destroyed: detached emitter threads may still use it while the process exits.
    static SteadyClock* const clock = new SteadyClock;
    return *clock;
}

void drain_pending_pty_data(ChunkChannel::Receiver& receiver, std::string& batch) {
    while (batch.size() < kBatchFullBytes) {
        auto chunk = receiver.try_recv();
        if (!chunk) return;
        batch += *chunk;
    }
}

void run_emitter(ChunkChannel::Receiver& receiver, EmitterClock& clock,
                 const std::function<void(std::string_view batch)>& emit) {
    std::optional<std::chrono::steady_clock::time_point> last_emit;
    std::string batch;
    for (;;) {
        auto first = receiver.recv();
        if (!first) return;
        batch = std::move(*first);
        drain_pending_pty_data(receiver, batch);
        if (last_emit && batch.size() < kBatchFullBytes) {
            const auto since = clock.now() - *last_emit;
            if (since < kMinEmitInterval) {
                clock.sleep_for(kMinEmitInterval - since);
                drain_pending_pty_data(receiver, batch);
            }
        }
        // Spacing counts from the start of an emission, so a slow window does not slow the next.
        last_emit = clock.now();
        emit(batch);
    }
}

std::string pty_data_event(std::int64_t pty_id) { return "pty:data:" + std::to_string(pty_id); }
std::string pty_exit_event(std::int64_t pty_id) { return "pty:exit:" + std::to_string(pty_id); }

}  // namespace pty
