// The SSH tunnel: starting, replacing and ending the one `ssh` child of the process. The state's
// mutex guards the child and is held for a whole start (its wait for the forward included) or
// stop, so the two never interleave. While a tunnel runs a drainer thread reads what ssh writes
// now and then: ssh logs a line for every forwarded connection that fails, and a full pipe would
// stall it.
#include "remote/tunnel.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "net/http_client.h"
#include "net/http_socket.h"

namespace remote {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxReportedOutput = 2000;

// ssh's own words (its standard error, else its standard output), trimmed, the end kept when long.
std::string ssh_said(const platform::ProcessOutput& output) {
    std::string_view text = base::text::trim(output.stderr_text);
    if (text.empty()) text = base::text::trim(output.stdout_text);
    if (text.size() > kMaxReportedOutput) text = text.substr(text.size() - kMaxReportedOutput);
    return base::text::lossy_utf8(text);
}

std::string with_output(std::string text, const platform::ProcessOutput& output) {
    const auto said = ssh_said(output);
    if (!said.empty()) text += ": " + said;
    return text;
}

bool accepts_connections(std::uint16_t port) { return net::connect_loopback(port, 1s).has_value(); }

// Ends a child that is no longer wanted; how it ended does not matter any more.
void end_process(std::unique_ptr<platform::RunningProcess> process) {
    if (!process) return;
    (void)process->kill();
    (void)process->wait();
}

}  // namespace

std::vector<std::string> ssh_arguments(std::string_view host, std::uint16_t local_port, std::uint16_t server_port) {
    // The forward names the loopback address on this side too, so a GatewayPorts setting in the
    // user's configuration cannot offer the task server, which has no login, to the network.
    return {"-N",
            "-o",
            "ExitOnForwardFailure=yes",
            "-L",
            "127.0.0.1:" + std::to_string(local_port) + ":127.0.0.1:" + std::to_string(server_port),
            "--",
            std::string(host)};
}

commands::CommandResult<void> check_ssh_host(std::string_view host) {
    if (host.starts_with('-')) return std::unexpected(commands::CommandError("SSH host must not start with \"-\""));
    const auto refused =
        std::unexpected(commands::CommandError("SSH host must not contain white space or control characters"));
    if (!base::text::is_valid_utf8(host)) return refused;
    for (std::size_t pos = 0; pos < host.size();) {
        const char32_t c = base::text::next_code_point(host, pos);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || base::text::is_white_space(c)) return refused;
    }
    return {};
}

std::string exit_status_text(const platform::ProcessExit& exit) {
    if (exit.signal != 0) {
        std::string text = "signal: " + std::to_string(exit.signal);
        if (const char* name = sigabbrev_np(exit.signal)) text += " (SIG" + std::string(name) + ")";
        return text;
    }
    return "exit status: " + std::to_string(exit.code);
}

RemoteTunnelState::RemoteTunnelState(platform::ProcessRunner& runner, TunnelOptions options)
    : runner_(runner), options_(options) {}

RemoteTunnelState::~RemoteTunnelState() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    if (drainer_.joinable()) drainer_.join();
    end_process(std::move(process_));
}

void RemoteTunnelState::keep_draining() {
    std::unique_lock lock(mutex_);
    while (!closing_) {
        if (process_) (void)process_->poll(0ms);
        wake_.wait_for(lock, 500ms);
    }
}

commands::CommandResult<commands::RemoteTunnelSummary> RemoteTunnelState::start(
    const commands::models::StartRemoteTunnelCommand& input) {
    const std::string host(base::text::trim(input.ssh_host));
    if (host.empty()) return std::unexpected(commands::CommandError("SSH host is required"));
    TRY(check_ssh_host(host));

    const std::lock_guard lock(mutex_);
    // Port 0 would leave the choice to ssh, and nothing could then tell where it listens.
    std::uint16_t local_port = input.local_port.value_or(0);
    if (local_port == 0) {
        auto probe = net::bind_loopback_listener(0);
        if (!probe)
            return std::unexpected(
                commands::CommandError("cannot allocate local tunnel port: " + probe.error().message()));
        auto port = net::local_port(probe->get());
        if (!port)
            return std::unexpected(
                commands::CommandError("cannot allocate local tunnel port: " + port.error().message()));
        local_port = *port;
    } else if (process_ != nullptr && local_port_ == local_port) {
        // The new ssh needs the running tunnel's port, so that tunnel gives it up first.
        end_process(std::move(process_));
        local_port_ = 0;
    } else if (auto taken = net::bind_loopback_listener(local_port); !taken) {
        // Another program there would answer the readiness check below in ssh's place.
        return std::unexpected(commands::CommandError("cannot use local tunnel port " + std::to_string(local_port) +
                                                      ": " + taken.error().message()));
    }

    platform::ProcessOptions options;
    options.argv = ssh_arguments(host, local_port, input.server_port);
    options.argv.insert(options.argv.begin(), "ssh");
    auto started = runner_.start(options);
    if (!started)
        return std::unexpected(commands::CommandError("cannot start SSH tunnel: " + started.error().message()));
    std::unique_ptr<platform::RunningProcess> process = std::move(*started);

    // The older tunnel ends only once its successor runs, so a failed start leaves it alone.
    end_process(std::move(process_));
    local_port_ = 0;

    // Answer only once ssh has logged in and listens, or has given up: a wrong host or a refused
    // login is then this command's error, in ssh's own words.
    const auto deadline = std::chrono::steady_clock::now() + options_.open_wait;
    for (;;) {
        auto ended = process->poll(50ms);
        if (!ended) return std::unexpected(commands::CommandError(ended.error().message()));
        if (*ended) {
            return std::unexpected(commands::CommandError(
                with_output("SSH tunnel exited immediately: " + exit_status_text((*ended)->exit), **ended)));
        }
        if (accepts_connections(local_port)) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            (void)process->kill();
            auto output = process->wait();
            const auto seconds = std::chrono::ceil<std::chrono::seconds>(options_.open_wait).count();
            std::string text = "SSH tunnel did not open local port " + std::to_string(local_port) + " within " +
                               std::to_string(seconds) + " s";
            return std::unexpected(commands::CommandError(output ? with_output(std::move(text), *output) : text));
        }
    }

    process_ = std::move(process);
    local_port_ = local_port;
    if (!drainer_.joinable()) drainer_ = std::thread([this] { keep_draining(); });
    return commands::RemoteTunnelSummary{
        .base_url = "http://127.0.0.1:" + std::to_string(local_port),
        .local_port = local_port,
        .server_port = input.server_port,
        .ssh_host = host,
    };
}

commands::CommandResult<void> RemoteTunnelState::stop() {
    const std::lock_guard lock(mutex_);
    end_process(std::move(process_));
    local_port_ = 0;
    return {};
}

commands::CommandResult<commands::RemoteTunnelSummary> start_remote_tunnel(
    RemoteTunnelState& state, const commands::models::StartRemoteTunnelCommand& input) {
    return state.start(input);
}

commands::CommandResult<void> stop_remote_tunnel(RemoteTunnelState& state) { return state.stop(); }

}  // namespace remote
