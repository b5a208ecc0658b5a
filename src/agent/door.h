#pragma once

#include <string_view>

// The agents' two ways in: the command line and the MCP server. They share every flow and
// differ only in the word their error texts use for a task.
namespace agent {

enum class Door { CommandLine, Mcp };

// "task" for the command line, "todo" for MCP, as in "{noun} not found: K-7".
constexpr std::string_view task_noun(Door door) { return door == Door::CommandLine ? "task" : "todo"; }

}  // namespace agent
