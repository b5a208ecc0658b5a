#pragma once

#include "commands/remote_mode.h"
#include "remote/tunnel.h"

namespace remote {

// Remote mode for the desktop's command table: the process's tunnel and the command client.
class DesktopRemote final : public commands::RemoteMode {
public:
    explicit DesktopRemote(platform::ProcessRunner& runner = platform::system_process_runner(),
                           TunnelOptions options = {})
        : tunnel_(runner, options) {}

    commands::CommandResult<commands::RemoteTunnelSummary> start_remote_tunnel(
        const commands::models::StartRemoteTunnelCommand& input) override;
    commands::CommandResult<void> stop_remote_tunnel() override;
    commands::CommandResult<base::Json> remote_invoke(const commands::models::RemoteInvokeCommand& input) override;

private:
    RemoteTunnelState tunnel_;
};

}  // namespace remote
