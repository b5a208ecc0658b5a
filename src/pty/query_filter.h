#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pty {

// Answers the few terminal queries programs send before any terminal view is attached (cursor
// position once at the very start, device attributes) and passes every other byte on. A
// sequence split across reads is held in `pending` until it completes.
class TerminalQueryFilter {
public:
    enum class State : std::uint8_t { Ground = 0, Escape = 1, ControlSequence = 2 };

    // Appends what to show to `output` and what to send back to the program to `replies`.
    void process(std::string_view chunk, std::string& output, std::string& replies);

    State state() const { return state_; }
    std::uint64_t output_bytes() const { return output_bytes_; }

private:
    void finish_control_sequence(std::size_t output_before, std::string& output, std::string& replies);

    std::string pending;
    std::uint64_t output_bytes_ = 0;
    bool dsr_answered = false;
    State state_ = State::Ground;
};

}  // namespace pty
