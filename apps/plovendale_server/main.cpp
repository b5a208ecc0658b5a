#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "core/db.h"
#include "platform/process.h"
#include "server/dispatch.h"
#include "server/loopback_server.h"
#include "server/options.h"

namespace {

int fail(const std::string& message) {
    std::fputs(server::error_line(message).c_str(), stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader of our output that went away must not end the server.
    platform::ignore_sigpipe();
    // Idle and slow clients each hold a descriptor while they are connected.
    platform::raise_open_file_limit();

    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto parsed = server::parse_server_args(args);
    if (!parsed) return fail(parsed.error());
    if (std::holds_alternative<server::ShowUsage>(*parsed)) {
        std::fputs(server::usage_text().c_str(), stdout);
        return 0;
    }
    const auto& options = std::get<server::ServerOptions>(*parsed);

    const auto db_path = server::resolve_database_path(options);
    if (!db_path) return fail(db_path.error());

    auto store = core::AppDb::open_path(*db_path);
    if (!store) return fail("cannot open " + server::quoted_path(*db_path) + ": " + store.error().message());

    auto running = server::spawn(std::move(*store), options.port, server::served_commands());
    if (!running) return fail("cannot bind port " + std::to_string(options.port) + ": " + running.error().message());

    // Whoever started us reads the port from the first line, so it must not wait in a buffer.
    std::fputs(server::start_lines(running->port(), *db_path).c_str(), stdout);
    std::fflush(stdout);

    std::move(*running).wait();
    return 0;
}
