#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.h"
#include "net/http_response.h"
#include "server/dispatch.h"

namespace server {

// Runs one named command with its args; owns whatever store it runs on.
using CommandDispatch = std::move_only_function<DispatchResult(std::string_view name, const base::Json& args)>;

// The answer object's compact text and whether it is a success. A snapshot's answer is large:
// it comes as a body made while it is sent instead of a text.
struct CommandAnswer {
    bool ok = false;
    std::string text;
    std::unique_ptr<net::BodySource> body;
};

// Turns the body of a `POST /command` request into the answer object: {"data": result,
// "ok": true} or {"error": text, "ok": false}, keys sorted. Never throws: a throw from a
// command becomes an error answer, so one bad request cannot end the server. A snapshot's
// text is written straight from the store's kept texts, a part at a time as the peer takes it.
CommandAnswer handle_command(CommandDispatch& dispatch, std::string_view body);

}  // namespace server
