// The reader thread's filter of terminal queries. One filter per terminal, owned by its reader,
// so nothing here is shared. A held-back sequence is at most 256 bytes; longer ones are passed
// on unchanged. A plain run without ESC is copied in one step, the common case for bulk output.

#include "pty/query_filter.h"

#include <cstring>

namespace pty {

namespace {

constexpr char kEsc = '\x1b';
constexpr std::size_t kMaxPending = 255;
constexpr std::uint64_t kDsrWindow = 64;

}  // namespace

void TerminalQueryFilter::process(std::string_view chunk, std::string& output, std::string& replies) {
    const std::size_t output_start = output.size();
    std::size_t i = 0;
    while (i < chunk.size()) {
        if (state_ == State::Ground) {
            // Copy the run up to the next ESC at once.
            const void* esc = std::memchr(chunk.data() + i, kEsc, chunk.size() - i);
            const std::size_t end = esc ? static_cast<std::size_t>(static_cast<const char*>(esc) - chunk.data()) : chunk.size();
            output.append(chunk.data() + i, end - i);
            i = end;
            if (i < chunk.size()) {
                pending.assign(1, kEsc);
                state_ = State::Escape;
                ++i;
            }
            continue;
        }
        const char byte = chunk[i++];
        if (state_ == State::Escape) {
            if (byte == kEsc) {
                output += pending;
                pending.assign(1, kEsc);
            } else if (byte == '[') {
                pending += byte;
                state_ = State::ControlSequence;
            } else {
                output += pending;
                output += byte;
                pending.clear();
                state_ = State::Ground;
            }
            continue;
        }
        pending += byte;
        const auto u = static_cast<unsigned char>(byte);
        if (u < 0x40 || u > 0x7e) {
            if (pending.size() > kMaxPending) {
                output += pending;
                pending.clear();
                state_ = State::Ground;
            }
            continue;
        }
        finish_control_sequence(output.size() - output_start, output, replies);
    }
    output_bytes_ += output.size() - output_start;
}

void TerminalQueryFilter::finish_control_sequence(std::size_t output_before, std::string& output, std::string& replies) {
    // pending = ESC '[' params final
    const std::string_view params(pending.data() + 2, pending.size() - 3);
    const char final_byte = pending.back();
    bool swallow = false;
    if (final_byte == 'n' && params == "6") {
        if (!dsr_answered && output_bytes_ + output_before <= kDsrWindow) {
            dsr_answered = true;
            replies += "\x1b[1;1R";
            swallow = true;
        }
    } else if (final_byte == 'c' && params.find_first_of("?;") == std::string_view::npos) {
        const char first = params.empty() ? '0' : params.front();
        if ((first >= '0' && first <= '9') || first == '\0') {
            replies += "\x1b[?1;2c";
            swallow = true;
        } else if (first == '>') {
            replies += "\x1b[>0;276;0c";
            swallow = true;
        } else if (first == '=') {
            swallow = true;
        }
    }
    if (!swallow) output += pending;
    pending.clear();
    state_ = State::Ground;
}

}  // namespace pty
