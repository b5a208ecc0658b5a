// The window's invoke table: every desktop half of the command table, plus the terminal I/O
// commands, whose parameters (a decoded id, owner and size, or the raw body and headers) the
// handler takes before they run.
#include <string>
#include <utility>

#include "commands/command_table.h"
#include "pty/pty_commands.h"
#include "shell/invoke.h"

namespace shell {
namespace {

// A command without a result still answers with JSON text, so success is "null" rather than an
// empty string; an error is moved out as the failure.
Answer answer_of(pty::PtyResult<void> result) {
    if (!result) return std::unexpected(std::move(result.error()));
    return std::string("null");
}

Answer answer_of(pty::PtyResult<pty::PtyScrollback> result) {
    if (!result) return std::unexpected(std::move(result.error()));
    return base::dump_compact(result->to_json());
}

// The desktop's pty must be set before a terminal command runs, since it is dereferenced here.
pty::PtyState& terminals(const SharedObjects& shared) {
    return *shared.desktop.pty;
}

void add_terminal_commands(InvokeTable& table) {
    table.set("pty_write", [](SharedObjects& shared, const CommandArgs& args) -> Answer {
        // Writing works on the invocation itself rather than on the decoded id and owner that the
        // other terminal commands use; raw_body passes along whether the body came raw.
        const auto& invocation = *args.invocation;
        pty::PtyWriteRequest request;
        request.raw_body = invocation.raw;
        request.body = invocation.body;
        request.headers = invocation.headers;
        return answer_of(pty::pty_write(terminals(shared), request));
    });
    table.set("pty_claim_input", [](SharedObjects& shared, const CommandArgs& args) -> Answer {
        return answer_of(pty::pty_claim_input(terminals(shared), args.id, args.owner));
    });
    table.set("pty_release_input", [](SharedObjects& shared, const CommandArgs& args) -> Answer {
        return answer_of(pty::pty_release_input(terminals(shared), args.id, args.owner));
    });
    table.set("pty_resize", [](SharedObjects& shared, const CommandArgs& args) -> Answer {
        return answer_of(pty::pty_resize(terminals(shared), args.id, args.cols, args.rows));
    });
    table.set("pty_close", [](SharedObjects& shared, const CommandArgs& args) -> Answer {
        return answer_of(pty::pty_close(terminals(shared), args.id));
    });
    table.set("pty_scrollback", [](SharedObjects& shared, const CommandArgs& args) -> Answer {
        return answer_of(pty::pty_scrollback(terminals(shared), args.id));
    });
}

}  // namespace

InvokeTable desktop_invoke_table() {
    InvokeTable table;
    for (const auto& row : commands::command_table()) {
        // Rows without a desktop half are left out of the window's table.
        if (row.run_on_desktop == nullptr) continue;
        // Only run is captured, by value, so the stored handler does not refer to the row once the
        // loop has moved on.
        table.set(row.name, [run = row.run_on_desktop](SharedObjects& shared, const CommandArgs& args) -> Answer {
            static const base::Json kNoArguments;
            // For a raw body the command gets a default-constructed Json, so invocation->json is
            // read only when the request was not raw.
            auto answer = run(shared.desktop, args.invocation->raw ? kNoArguments : args.invocation->json);
            if (!answer) return std::unexpected(std::string(std::move(answer.error())));
            return std::move(*answer);
        });
    }
    // These have handlers of their own because they read the decoded fields or the raw body, while
    // the rows above receive just the desktop and a Json.
    add_terminal_commands(table);
    return table;
}

}  // namespace shell
