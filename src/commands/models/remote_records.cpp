#include "commands/models/remote_records.h"

namespace commands::models {

const RecordReader<StartRemoteTunnelCommand>& StartRemoteTunnelCommand::reader() {
    using R = StartRemoteTunnelCommand;
    static const RecordReader<R> table("StartRemoteTunnelCommand", {
        field<&R::ssh_host>("sshHost", kRequired),
        field<&R::server_port>("serverPort", kRequired),
        field<&R::local_port>("localPort", kOptional),
    });
    return table;
}

const RecordReader<RemoteInvokeCommand>& RemoteInvokeCommand::reader() {
    using R = RemoteInvokeCommand;
    static const RecordReader<R> table("RemoteInvokeCommand", {
        field<&R::base_url>("baseUrl", kRequired),
        field<&R::command>("command", kRequired),
        field<&R::args>("args", kOptional),
    });
    return table;
}
}  // namespace commands::models
