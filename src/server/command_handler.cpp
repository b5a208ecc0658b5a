// The task server's command envelope: the JSON body in, one answer object out, whatever the
// command does or throws. Called on several workers at once; holds no state of its own.

#include "server/command_handler.h"

#include <exception>
#include <string>

namespace server {
namespace {

base::Json failure(std::string text) { return base::Json{{"error", std::move(text)}, {"ok", false}}; }

}  // namespace

base::Json handle_command(CommandDispatch& dispatch, std::string_view body) {
    try {
        auto parsed = base::parse_json(body);
        if (!parsed) return failure("invalid JSON body: " + parsed.error().message());
        base::Json& request = *parsed;
        const auto command = request.is_object() ? request.find("command") : request.end();
        if (command == request.end() || !command->is_string()) return failure("missing \"command\"");
        const auto args_it = request.find("args");
        // Moved, not copied: a large body's arguments are its bulk.
        const base::Json args = args_it == request.end() ? base::Json(nullptr) : std::move(*args_it);
        auto result = dispatch(command->get_ref<const std::string&>(), args);
        if (!result) return failure(std::move(result).error());
        return base::Json{{"data", std::move(*result)}, {"ok", true}};
    } catch (const std::exception& e) {
        return failure(std::string("internal error: ") + e.what());
    } catch (...) {
        return failure("internal error");
    }
}

}  // namespace server
