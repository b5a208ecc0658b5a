#pragma once

#include <memory>

#include "commands/agent_terminal_input.h"
#include "commands/app_handle.h"
#include "pty/pty_host.h"
#include "pty/pty_state.h"

namespace commands {

// The terminal threads' view of the application handle.
class AppHandlePtyHost final : public pty::PtyHost {
public:
    explicit AppHandlePtyHost(std::shared_ptr<AppHandle> app) : app_(std::move(app)) {}
    std::expected<void, std::string> emit_to_all(std::string_view event, const base::OrderedJson& payload) override;
    core::AppDb* managed_store() override;

private:
    std::shared_ptr<AppHandle> app_;
};

// Starts a terminal for a command that holds the application handle.
CommandResult<std::int64_t> spawn_terminal(pty::PtyState& state, std::shared_ptr<AppHandle> app,
                                           pty::PtySpawnSpec launch);
// The same for a caller that holds the handle by reference; the handle must be shared, since
// the terminal's threads keep it.
CommandResult<std::int64_t> spawn_terminal(pty::PtyState& state, AppHandle& app, pty::PtySpawnSpec launch);
// Once the command has stored the row of a terminal it started: what the terminal printed or how
// it ended before the row existed reaches the row now.
void catch_up_terminal(const pty::PtyState& state, std::shared_ptr<AppHandle> app, std::int64_t pty_id);
void catch_up_terminal(const pty::PtyState& state, AppHandle& app, std::int64_t pty_id);

// Message typing into running agents goes straight to the registry, without input ownership.
class PtyTextInput final : public TerminalTextInput {
public:
    explicit PtyTextInput(pty::PtyState& state) : state_(state) {}
    CommandResult<void> write_text(std::int64_t pty_id, std::string_view text) override {
        return state_.write_text(pty_id, text);
    }

private:
    pty::PtyState& state_;
};

}  // namespace commands
