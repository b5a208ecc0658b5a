#pragma once

#include <functional>
#include <string_view>

#include "core/json.h"
#include "server/dispatch.h"

namespace server {

// Runs one named command with its args; owns whatever store it runs on.
using CommandDispatch = std::move_only_function<DispatchResult(std::string_view name, const core::Json& args)>;

// Turns the body of a `POST /command` request into the answer object: {"data": result,
// "ok": true} or {"error": text, "ok": false}. Never throws: a throw from a command becomes
// an error answer, so one bad request cannot end the server.
core::Json handle_command(CommandDispatch& dispatch, std::string_view body);

}  // namespace server
