/*
 * Binds the two remote-connection records to their JSON keys through tables that are built on the
 * first reader() call and shared afterwards. Row order is also the element order of the array
 * form.
 */
#include "commands/models/remote_records.h"

namespace commands::models {

const RecordReader<StartRemoteTunnelCommand>& StartRemoteTunnelCommand::reader() {
    using R = StartRemoteTunnelCommand;
    // ["host", 3000, null] fills the tunnel record with no local port; moving a row would change
    // what such an array means.
    static constexpr Field<R> kFields[] = {
        field<&R::ssh_host>("sshHost", kRequired),
        field<&R::server_port>("serverPort", kRequired),
        field<&R::local_port>("localPort", kOptional),
    };
    static const RecordReader<R> table("StartRemoteTunnelCommand", kFields);
    return table;
}

const RecordReader<RemoteInvokeCommand>& RemoteInvokeCommand::reader() {
    using R = RemoteInvokeCommand;
    static constexpr Field<R> kFields[] = {
        field<&R::base_url>("baseUrl", kRequired),
        field<&R::command>("command", kRequired),
        field<&R::args>("args", kOptional),
    };
    static const RecordReader<R> table("RemoteInvokeCommand", kFields);
    return table;
}
}  // namespace commands::models
