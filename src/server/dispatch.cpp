// The task server's dispatch: the command table's rows that have a store half, looked up by
// name. The server thread calls it; each half takes the store's lock itself.
#include "server/dispatch.h"

#include <vector>

#include "commands/command_table.h"
#include "core/db.h"

namespace server {

std::string not_supported_text(std::string_view name) {
    return "command \"" + std::string(name) + "\" is not supported over a remote connection yet";
}

// The rows of the command table whose store half the server runs, in the table's order.
std::span<const CommandEntry<core::AppDb>> served_commands() {
    static const std::vector<CommandEntry<core::AppDb>> served = [] {
        std::vector<CommandEntry<core::AppDb>> rows;
        for (const auto& row : commands::command_table()) {
            if (row.run_in_db != nullptr) rows.push_back({row.name, row.run_in_db});
        }
        return rows;
    }();
    return served;
}

}  // namespace server
