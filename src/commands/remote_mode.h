#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"
#include "commands/command_error.h"
#include "commands/models/remote_records.h"

// The remote mode as the command table reaches it: the SSH tunnel of this desktop process and
// the client that sends commands through it. The remote layer, above this one, implements it.
namespace commands {

// What `start_remote_tunnel` answers (keys in this order).
struct RemoteTunnelSummary {
    std::string base_url;  // "http://127.0.0.1:{local port}"
    std::uint16_t local_port = 0;
    std::uint16_t server_port = 0;
    std::string ssh_host;  // trimmed

    base::OrderedJson to_json() const {
        base::OrderedJson out;
        out["baseUrl"] = base_url;
        out["localPort"] = local_port;
        out["serverPort"] = server_port;
        out["sshHost"] = ssh_host;
        return out;
    }
    bool operator==(const RemoteTunnelSummary&) const = default;
};

class RemoteMode {
public:
    virtual ~RemoteMode() = default;
    // May wait (about ten seconds at most) for ssh to log in and open its forward.
    virtual CommandResult<RemoteTunnelSummary> start_remote_tunnel(const models::StartRemoteTunnelCommand& input) = 0;
    virtual CommandResult<void> stop_remote_tunnel() = 0;
    // The command's data as the task server sent it; may wait for the connection's time-outs.
    virtual CommandResult<base::Json> remote_invoke(const models::RemoteInvokeCommand& input) = 0;
};

}  // namespace commands
