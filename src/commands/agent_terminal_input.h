#pragma once

#include <cstdint>
#include <string_view>

#include "commands/command_error.h"

namespace commands {

// Types text into a running terminal of this application, as if the user had typed it. The
// terminal registry implements it; `message_todo` uses it to hand a reply to a working agent.
class TerminalTextInput {
public:
    virtual ~TerminalTextInput() = default;
    virtual CommandResult<void> write_text(std::int64_t pty_id, std::string_view text) = 0;
};

}  // namespace commands
