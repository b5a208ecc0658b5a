#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pty/chunk_channel.h"

namespace pty {

// A batch is sent at once when it reaches this size, however soon after the previous one.
inline constexpr std::size_t kBatchFullBytes = 131072;
inline constexpr std::chrono::milliseconds kMinEmitInterval{16};

// The emitter's time, injectable so batching can be tested without sleeping.
class EmitterClock {
public:
    virtual ~EmitterClock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleep_for(std::chrono::steady_clock::duration duration) = 0;
};
EmitterClock& steady_emitter_clock();

// Takes queued chunks without waiting while the batch holds less than a full batch.
void drain_pending_pty_data(ChunkChannel::Receiver& receiver, std::string& batch);

// Runs until the channel has closed and every chunk was handed to `emit`, one batch at a time.
// Batches of a trickle are at least kMinEmitInterval apart; a full batch goes out at once.
void run_emitter(ChunkChannel::Receiver& receiver, EmitterClock& clock,
                 const std::function<void(std::string_view batch)>& emit);

// The "pty:data:{id}" event name.
std::string pty_data_event(std::int64_t pty_id);
std::string pty_exit_event(std::int64_t pty_id);

}  // namespace pty
