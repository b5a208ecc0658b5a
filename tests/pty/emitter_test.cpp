/*
 * Drives the emitter loop that gathers queued chunks into batches and spaces them by a minimum
 * interval. Most of the timing is made exact by a fake clock and by sending from inside the emit
 * callback, which runs in the middle of run_emitter on the same thread. Closing or destroying the
 * sender is what lets the loop end once the queue is empty.
 */
#include "pty/emitter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Time moves only when the emitter sleeps or the test says so.
class FakeClock final : public pty::EmitterClock {
public:
    Clock::time_point now() override { return now_; }
    void sleep_for(Clock::duration duration) override {
        slept.push_back(duration);
        now_ += duration;
    }
    void advance(Clock::duration duration) { now_ += duration; }

    // Holds the sleeps the emitter asked for; time moved by advance() is left out, so tests can
    // tell the two apart.
    std::vector<Clock::duration> slept;

private:
    Clock::time_point now_{};
};

struct Emission {
    std::size_t bytes;
    Clock::time_point at;
};

TEST(Emitter, TenChunksMakeOneFullBatchAndALaterOne) {
    auto channel = pty::ChunkChannel::make();
    auto& sender = channel.first;
    FakeClock clock;
    std::vector<Emission> emitted;
    sender.send("y");
    // The ten chunks are queued at once, some time after the first emission.
    pty::run_emitter(channel.second, clock, [&](std::string_view batch) {
        emitted.push_back({batch.size(), clock.now()});
        if (emitted.size() == 1) {
            clock.advance(100ms);
            for (int i = 0; i < 10; ++i) sender.send(std::string(16000, 'a'));
            sender.close();
        }
    });
    ASSERT_EQ(emitted.size(), 3u);
    EXPECT_EQ(emitted[0].bytes, 1u);
    // Eight chunks hold 128,000 bytes, still short of a full batch, so a ninth is taken.
    EXPECT_EQ(emitted[1].bytes, 144000u);
    // 100 ms had already passed since the first batch, so the second goes out without a sleep.
    EXPECT_EQ(emitted[1].at, emitted[0].at + 100ms);
    EXPECT_EQ(emitted[2].bytes, 16000u);
    EXPECT_GE(emitted[2].at - emitted[1].at, pty::kMinEmitInterval);
    // The one sleep belongs to the tenth chunk, which follows the full batch at once and must wait
    // the whole interval.
    ASSERT_EQ(clock.slept.size(), 1u);
    EXPECT_EQ(clock.slept[0], pty::kMinEmitInterval);
}

TEST(Emitter, TrickleWaitsOutTheIntervalAndJoinsWhatArrivedMeanwhile) {
    auto channel = pty::ChunkChannel::make();
    auto& sender = channel.first;
    auto& receiver = channel.second;
    FakeClock clock;
    std::vector<Emission> emitted;
    sender.send("a");
    int calls = 0;
    pty::run_emitter(receiver, clock, [&](std::string_view batch) {
        emitted.push_back({batch.size(), clock.now()});
        if (++calls == 1) {
            // 5 ms are used up here and the emitter sleeps the other 11 ms, which makes up the 16
            // ms interval. "bb" and "ccc" then leave as one batch of 5 bytes.
            clock.advance(5ms);
            sender.send("bb");
            sender.send("ccc");
            sender.close();
        }
    });
    ASSERT_EQ(emitted.size(), 2u);
    EXPECT_EQ(emitted[1].bytes, 5u);
    EXPECT_EQ(emitted[1].at - emitted[0].at, pty::kMinEmitInterval);
    ASSERT_EQ(clock.slept.size(), 1u);
    EXPECT_EQ(clock.slept[0], 11ms);
}

TEST(Emitter, EndsWhenTheSenderHasGoneAndEverythingWasEmitted) {
    auto [sender, receiver] = pty::ChunkChannel::make();
    FakeClock clock;
    std::string all;
    // The sender moves into the thread's function and is destroyed with it, which closes the
    // channel without a call to close().
    std::thread producer([s = std::move(sender)]() mutable {
        for (int i = 0; i < 1000; ++i) s.send(std::to_string(i) + ";");
    });
    // Batch borders depend on how the two threads interleave, so only the joined text is compared.
    pty::run_emitter(receiver, clock, [&](std::string_view batch) { all += batch; });
    producer.join();
    std::string want;
    for (int i = 0; i < 1000; ++i) want += std::to_string(i) + ";";
    EXPECT_EQ(all, want);
}

TEST(Emitter, EventNamesCarryTheId) {
    EXPECT_EQ(pty::pty_data_event(7), "pty:data:7");
    EXPECT_EQ(pty::pty_exit_event(12), "pty:exit:12");
}

}  // namespace
