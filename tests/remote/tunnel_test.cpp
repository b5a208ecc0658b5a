/*
 * Checks the ssh tunnel from its argument list up to its whole life in `RemoteTunnelState`: start,
 * replacement, failed start, stop and destruction. A fake ssh logs each run and forwards a local
 * port to a canned server, so the tests judge a tunnel by the log, by the returned summary and by
 * whether the port accepts connections. In each test the state is declared after the fake ssh and
 * the server, and so ends its tunnel while they still exist.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "net/http_socket.h"
#include "remote/command_client.h"
#include "remote/remote_support.h"
#include "remote/tunnel.h"

namespace {

using commands::models::StartRemoteTunnelCommand;
using remote_test::CannedServer;
using remote_test::FakeSsh;
using remote_test::port_accepts;

// Generous: the fake ssh is a Python script, slow to start on a busy machine.
constexpr remote::TunnelOptions kPatient{.open_wait = std::chrono::seconds(120)};

// The length must match the body exactly: the 23 counts the bytes from the opening to the closing
// brace. Change both together.
constexpr char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 23\r\n\r\n{\"data\":\"hi\",\"ok\":true}";

// The listener closes on return, which frees the port for the tunnel. The number is therefore not
// reserved, so use it soon.
std::uint16_t free_port() {
    auto listener = net::bind_loopback_listener(0);
    return net::local_port(listener->get()).value();
}

std::string logged(std::uint16_t local, std::uint16_t server, const std::string& host) {
    return base::dump_compact(base::Json{"-N", "-o", "ExitOnForwardFailure=yes", "-L",
                                         "127.0.0.1:" + std::to_string(local) + ":127.0.0.1:" + std::to_string(server),
                                         "--", host});
}

// After `--` ssh takes the host as an operand, never as an option. `ExitOnForwardFailure=yes`
// makes ssh exit when it cannot set up the forward, instead of staying connected without one.
TEST(SshArguments, ForwardBindsLoopbackAndTheHostComesAfterDashDash) {
    EXPECT_EQ(remote::ssh_arguments("me@box", 40001, 8790),
              (std::vector<std::string>{"-N", "-o", "ExitOnForwardFailure=yes", "-L", "127.0.0.1:40001:127.0.0.1:8790",
                                        "--", "me@box"}));
}

TEST(RemoteTunnel, StartsSshForwardingAFreePortAndStops) {
    FakeSsh ssh;
    CannedServer server(kAnswer);
    remote::RemoteTunnelState state(platform::system_process_runner(), kPatient);
    // The blanks and the tab around the host are deliberate: the summary and the logged arguments
    // must both show it trimmed. No local port is given, so the start has to choose one.
    const auto summary = state.start({.ssh_host = "  me@box \t", .server_port = server.port()});
    ASSERT_TRUE(summary.has_value()) << summary.error();
    EXPECT_EQ(summary->ssh_host, "me@box");
    EXPECT_EQ(summary->server_port, server.port());
    EXPECT_NE(summary->local_port, 0);
    EXPECT_EQ(summary->base_url, "http://127.0.0.1:" + std::to_string(summary->local_port));
    // Compared as text, so the key order and the unquoted port numbers count too.
    EXPECT_EQ(base::dump_compact(summary->to_json()), R"({"baseUrl":")" + summary->base_url + R"(","localPort":)" +
                                                          std::to_string(summary->local_port) + R"(,"serverPort":)" +
                                                          std::to_string(server.port()) + R"(,"sshHost":"me@box"})");
    // Exactly one line means one start ran ssh once, with the same local port the summary reports.
    EXPECT_EQ(ssh.log_lines(), std::vector<std::string>{logged(summary->local_port, server.port(), "me@box")});

    // The start answered once the forward was open: a command goes through at once.
    const auto data = remote::invoke_remote_command(summary->base_url, "app_settings", std::nullopt);
    ASSERT_TRUE(data.has_value()) << data.error();
    // The client hands back only the `data` member of the server's answer, not the object around
    // it.
    EXPECT_EQ(*data, base::Json("hi"));

    ASSERT_TRUE(state.stop().has_value());
    // There is no retry here: by the time `stop` returns, the port must already be closed.
    EXPECT_FALSE(port_accepts(summary->local_port));
    EXPECT_TRUE(state.stop().has_value()) << "stopping without a tunnel succeeds";
}

TEST(RemoteTunnel, ASecondStartReplacesTheFirstAndAGivenPortIsKept) {
    FakeSsh ssh;
    CannedServer server(kAnswer);
    remote::RemoteTunnelState state(platform::system_process_runner(), kPatient);
    const auto first = state.start({.ssh_host = "box", .server_port = server.port()});
    ASSERT_TRUE(first.has_value()) << first.error();
    // Picked while the first tunnel still holds its own port, so the two numbers differ and the
    // checks below can tell the tunnels apart.
    const std::uint16_t wanted = free_port();
    const auto second = state.start({.ssh_host = "box", .server_port = server.port(), .local_port = wanted});
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(second->local_port, wanted);
    EXPECT_EQ(second->base_url, "http://127.0.0.1:" + std::to_string(wanted));
    EXPECT_FALSE(port_accepts(first->local_port));
    EXPECT_TRUE(port_accepts(wanted));
    // Restarting on the running tunnel's own port is allowed: the old one gives it up first.
    const auto third = state.start({.ssh_host = "box", .server_port = server.port(), .local_port = wanted});
    ASSERT_TRUE(third.has_value()) << third.error();
    EXPECT_TRUE(port_accepts(wanted));
}

TEST(RemoteTunnel, RefusedHostsStartNothing) {
    FakeSsh ssh;
    struct Case {
        std::string host;
        std::string error;
    };
    const std::string space = "SSH host must not contain white space or control characters";
    const Case cases[] = {
        {"", "SSH host is required"},
        {" \t\n", "SSH host is required"},
        {"-oProxyCommand=touch /tmp/x", "SSH host must not start with \"-\""},
        {" -box", "SSH host must not start with \"-\""},
        {"me box", space},
        {"me\tbox", space},
        {"box\n-oProxyCommand=x", space},
        {"box\x7f", space},
        {"box\u00a0x", space},
    };
    remote::RemoteTunnelState state(platform::system_process_runner(), kPatient);
    for (const auto& c : cases) {
        const auto summary = state.start({.ssh_host = c.host, .server_port = 8790});
        ASSERT_FALSE(summary.has_value()) << c.host;
        EXPECT_EQ(summary.error(), c.error) << c.host;
    }
    // With no ssh run the log file does not exist, and `log_lines` then gives an empty list.
    EXPECT_TRUE(ssh.log_lines().empty());
}

TEST(RemoteTunnel, ARefusedLoginFailsTheStartWithSshsWordsAndLeavesNoTunnel) {
    FakeSsh ssh;
    CannedServer server(kAnswer);
    remote::RemoteTunnelState state(platform::system_process_runner(), kPatient);
    const auto running = state.start({.ssh_host = "box", .server_port = server.port()});
    ASSERT_TRUE(running.has_value()) << running.error();

    const auto refused = state.start({.ssh_host = "me@bad-login", .server_port = server.port()});
    ASSERT_FALSE(refused.has_value());
    // The message joins the exit status with what ssh printed, so the user sees why the login
    // failed.
    EXPECT_EQ(refused.error(),
              "SSH tunnel exited immediately: exit status: 255: me@bad-login: Permission denied (publickey).");
    EXPECT_FALSE(port_accepts(running->local_port)) << "the older tunnel was replaced before the check";
}

TEST(RemoteTunnel, StartWaitsForASlowLogin) {
    FakeSsh ssh;
    CannedServer server(kAnswer);
    remote::RemoteTunnelState state(platform::system_process_runner(), kPatient);
    // A start that returned as soon as ssh was running would fail the port check below, since this
    // host opens its forward late.
    const auto summary = state.start({.ssh_host = "slow", .server_port = server.port()});
    ASSERT_TRUE(summary.has_value()) << summary.error();
    EXPECT_TRUE(port_accepts(summary->local_port));
}

TEST(RemoteTunnel, ATunnelThatNeverOpensIsEndedAfterTheWait) {
    FakeSsh ssh;
    // A short wait, because this test has to sit through all of it. No server is needed, as the
    // forward never opens.
    remote::RemoteTunnelState state(platform::system_process_runner(), {.open_wait = std::chrono::seconds(1)});
    const auto summary = state.start({.ssh_host = "silent", .server_port = 8790});
    ASSERT_FALSE(summary.has_value());
    // The start chose the port and a failure carries no summary, so only the text on both sides of
    // the number is checked. `1 s` comes from `open_wait`.
    EXPECT_TRUE(summary.error().starts_with("SSH tunnel did not open local port ")) << summary.error();
    EXPECT_TRUE(summary.error().ends_with(" within 1 s")) << summary.error();
}

TEST(RemoteTunnel, WithoutSshTheStartFailsAndTheRunningTunnelStays) {
    FakeSsh ssh;
    CannedServer server(kAnswer);
    remote::RemoteTunnelState state(platform::system_process_runner(), kPatient);
    const auto running = state.start({.ssh_host = "box", .server_port = server.port()});
    ASSERT_TRUE(running.has_value()) << running.error();
    {
        // An empty directory as the whole of PATH hides the fake ssh and a real one alike. Leaving
        // the block puts PATH back.
        test_support::TempDir empty;
        test_support::ScopedEnv path("PATH", empty.path().string());
        const auto failed = state.start({.ssh_host = "box", .server_port = server.port()});
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error(), "cannot start SSH tunnel: cannot run `ssh`: not found on PATH");
    }
    // Unlike a refused login, a missing ssh is noticed before the running tunnel is given up.
    EXPECT_TRUE(port_accepts(running->local_port));
}

TEST(RemoteTunnel, ALocalPortInUseIsRefusedBeforeSshStarts) {
    FakeSsh ssh;
    // Must stay open until the start has been tried, since it is what keeps the port busy.
    auto taken = net::bind_loopback_listener(0);
    ASSERT_TRUE(taken.has_value());
    const auto port = net::local_port(taken->get()).value();
    remote::RemoteTunnelState state(platform::system_process_runner(), kPatient);
    const auto summary = state.start({.ssh_host = "box", .server_port = 8790, .local_port = port});
    ASSERT_FALSE(summary.has_value());
    EXPECT_EQ(summary.error(), "cannot use local tunnel port " + std::to_string(port) + ": Address already in use");
    // The port is tested before ssh runs, so the error is about the port and not a failed forward.
    EXPECT_TRUE(ssh.log_lines().empty());
}

TEST(RemoteTunnel, EndingTheStateEndsItsTunnel) {
    FakeSsh ssh;
    CannedServer server(kAnswer);
    // Kept outside the block so that the port can still be tried once the state is gone.
    std::uint16_t port = 0;
    {
        remote::RemoteTunnelState state(platform::system_process_runner(), kPatient);
        const auto summary = state.start({.ssh_host = "box", .server_port = server.port()});
        ASSERT_TRUE(summary.has_value()) << summary.error();
        port = summary->local_port;
        ASSERT_TRUE(port_accepts(port));
    }
    // No `stop` was called: the destructor alone has to close the forward before it returns.
    EXPECT_FALSE(port_accepts(port));
}

}  // namespace
