// Remote mode as the desktop's command table calls it. Thread rules are the tunnel's and the
// client's own: any thread, any number at once.
#include "remote/desktop_remote.h"

#include "remote/command_client.h"

namespace remote {

commands::CommandResult<commands::RemoteTunnelSummary> DesktopRemote::start_remote_tunnel(
    const commands::models::StartRemoteTunnelCommand& input) {
    return remote::start_remote_tunnel(tunnel_, input);
}

commands::CommandResult<void> DesktopRemote::stop_remote_tunnel() { return remote::stop_remote_tunnel(tunnel_); }

commands::CommandResult<base::Json> DesktopRemote::remote_invoke(const commands::models::RemoteInvokeCommand& input) {
    return remote::remote_invoke(input);
}

}  // namespace remote
