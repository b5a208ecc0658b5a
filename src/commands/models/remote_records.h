/*
 * Argument types for opening a tunnel and for passing a command on, each paired with a reader()
 * that fills it from JSON.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/models/record_binding.h"

// Argument records of the remote-connection commands.
namespace commands::models {

struct StartRemoteTunnelCommand {
    std::string ssh_host{};
    std::uint16_t server_port = 0;
    std::optional<std::uint16_t> local_port{};

    static const RecordReader<StartRemoteTunnelCommand>& reader();
    bool operator==(const StartRemoteTunnelCommand&) const = default;
};

struct RemoteInvokeCommand {
    std::string base_url{};
    std::string command{};
    // An explicit JSON null reads as nullopt, not as a Json holding null, so the two cases can't
    // be told apart here.
    std::optional<base::Json> args{};

    static const RecordReader<RemoteInvokeCommand>& reader();
    bool operator==(const RemoteInvokeCommand&) const = default;
};
}  // namespace commands::models
