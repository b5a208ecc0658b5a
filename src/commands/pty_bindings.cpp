// Adapters between the command layer and the terminal registry below it: the application
// handle as the terminal threads' host, and the registry as the message typist.

#include "commands/pty_bindings.h"

namespace commands {

std::expected<void, std::string> AppHandlePtyHost::emit_to_all(std::string_view event,
                                                                const base::OrderedJson& payload) {
    auto emitted = app_->emit_to_all(event, payload);
    if (!emitted) return std::unexpected(emitted.error().message());
    return {};
}

core::AppDb* AppHandlePtyHost::managed_store() { return app_->managed_store(); }

CommandResult<std::int64_t> spawn_terminal(pty::PtyState& state, std::shared_ptr<AppHandle> app,
                                           pty::PtySpawnSpec launch) {
    return state.spawn_process(std::make_shared<AppHandlePtyHost>(std::move(app)), std::move(launch));
}

CommandResult<std::int64_t> spawn_terminal(pty::PtyState& state, AppHandle& app, pty::PtySpawnSpec launch) {
    auto shared = app.shared_handle();
    if (!shared) return std::unexpected(CommandError("the application handle is not shared"));
    return spawn_terminal(state, std::move(shared), std::move(launch));
}

void catch_up_terminal(const pty::PtyState& state, std::shared_ptr<AppHandle> app, std::int64_t pty_id) {
    AppHandlePtyHost host(std::move(app));
    state.catch_up_after_recording(host, pty_id);
}

void catch_up_terminal(const pty::PtyState& state, AppHandle& app, std::int64_t pty_id) {
    // spawn_terminal refuses a handle that is not shared, so a terminal always has one.
    if (auto shared = app.shared_handle()) catch_up_terminal(state, std::move(shared), pty_id);
}

}  // namespace commands
