#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/command_error.h"
#include "commands/models/remote_records.h"
#include "commands/remote_mode.h"
#include "platform/process.h"

// The SSH tunnel of remote mode: one `ssh` child per desktop process forwarding a loopback port
// here to the task server's loopback port on the other machine.
namespace remote {

struct TunnelOptions {
    // How long a start waits for ssh to log in and open the local port.
    std::chrono::milliseconds open_wait{10'000};
};

// The running ssh, if any. Shared by the whole process; every method may be called from any
// thread. Destroying it ends the tunnel.
class RemoteTunnelState {
public:
    explicit RemoteTunnelState(platform::ProcessRunner& runner = platform::system_process_runner(),
                               TunnelOptions options = {});
    ~RemoteTunnelState();
    RemoteTunnelState(const RemoteTunnelState&) = delete;
    RemoteTunnelState& operator=(const RemoteTunnelState&) = delete;

    commands::CommandResult<commands::RemoteTunnelSummary> start(
        const commands::models::StartRemoteTunnelCommand& input);
    commands::CommandResult<void> stop();

private:
    void keep_draining();

    platform::ProcessRunner& runner_;
    TunnelOptions options_;
    std::mutex mutex_;
    std::unique_ptr<platform::RunningProcess> process_;  // guarded by mutex_
    std::uint16_t local_port_ = 0;                       // of process_
    std::condition_variable wake_;
    bool closing_ = false;
    std::thread drainer_;
};

commands::CommandResult<commands::RemoteTunnelSummary> start_remote_tunnel(
    RemoteTunnelState& state, const commands::models::StartRemoteTunnelCommand& input);
commands::CommandResult<void> stop_remote_tunnel(RemoteTunnelState& state);

// What follows "ssh": -N -o ExitOnForwardFailure=yes -L 127.0.0.1:{local}:127.0.0.1:{server} -- {host}.
std::vector<std::string> ssh_arguments(std::string_view host, std::uint16_t local_port, std::uint16_t server_port);

// A trimmed host that ssh would read as an option ("-..."), or that holds white space or control
// characters, is refused with the reason.
commands::CommandResult<void> check_ssh_host(std::string_view host);

// "exit status: {code}" or "signal: {n} (SIG{NAME})".
std::string exit_status_text(const platform::ProcessExit& exit);

}  // namespace remote
