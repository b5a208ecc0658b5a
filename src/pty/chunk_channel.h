#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace pty {

// Unbounded first-in-first-out channel of output chunks from one reader to one emitter. Each
// end closes its side when dropped: the receiver then sees the end once the queue is empty, the
// sender sees its sends fail.
class ChunkChannel {
public:
    class Sender;
    class Receiver;
    static std::pair<Sender, Receiver> make();

    class Sender {
    public:
        Sender() = default;
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&&) noexcept = default;
        ~Sender() { close(); }
        // False when the receiver has gone; the chunk is then dropped.
        bool send(std::string chunk);
        void close();

    private:
        friend class ChunkChannel;
        explicit Sender(std::shared_ptr<ChunkChannel> channel) : channel_(std::move(channel)) {}
        std::shared_ptr<ChunkChannel> channel_;
    };

    class Receiver {
    public:
        Receiver() = default;
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&&) noexcept = default;
        ~Receiver() { close(); }
        // Blocks for the next chunk; nothing once the sender has closed and the queue is empty.
        std::optional<std::string> recv();
        // The next chunk when one is queued; never waits.
        std::optional<std::string> try_recv();
        void close();

    private:
        friend class ChunkChannel;
        explicit Receiver(std::shared_ptr<ChunkChannel> channel) : channel_(std::move(channel)) {}
        std::shared_ptr<ChunkChannel> channel_;
    };

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> queue_;
    bool sender_open_ = true;
    bool receiver_open_ = true;
};

inline std::pair<ChunkChannel::Sender, ChunkChannel::Receiver> ChunkChannel::make() {
    auto channel = std::make_shared<ChunkChannel>();
    return {Sender(channel), Receiver(channel)};
}

inline bool ChunkChannel::Sender::send(std::string chunk) {
    if (!channel_) return false;
    {
        std::lock_guard lock(channel_->mutex_);
        if (!channel_->receiver_open_) return false;
        channel_->queue_.push_back(std::move(chunk));
    }
    channel_->ready_.notify_one();
    return true;
}

inline void ChunkChannel::Sender::close() {
    if (!channel_) return;
    {
        std::lock_guard lock(channel_->mutex_);
        channel_->sender_open_ = false;
    }
    channel_->ready_.notify_all();
    channel_.reset();
}

inline std::optional<std::string> ChunkChannel::Receiver::recv() {
    if (!channel_) return std::nullopt;
    std::unique_lock lock(channel_->mutex_);
    channel_->ready_.wait(lock, [&] { return !channel_->queue_.empty() || !channel_->sender_open_; });
    if (channel_->queue_.empty()) return std::nullopt;
    auto chunk = std::move(channel_->queue_.front());
    channel_->queue_.pop_front();
    return chunk;
}

inline std::optional<std::string> ChunkChannel::Receiver::try_recv() {
    if (!channel_) return std::nullopt;
    std::lock_guard lock(channel_->mutex_);
    if (channel_->queue_.empty()) return std::nullopt;
    auto chunk = std::move(channel_->queue_.front());
    channel_->queue_.pop_front();
    return chunk;
}

inline void ChunkChannel::Receiver::close() {
    if (!channel_) return;
    {
        std::lock_guard lock(channel_->mutex_);
        channel_->receiver_open_ = false;
        channel_->queue_.clear();
    }
    channel_.reset();
}

}  // namespace pty
