#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Every value option of the command line; absent until its option is seen.
struct Options {
    std::optional<std::string> todo;
    std::optional<std::string> project;
    std::optional<std::string> parent;
    std::optional<std::string> description;
    std::optional<std::int64_t> position;
    std::optional<std::string> prompt;
    std::optional<std::string> message;
    std::optional<std::string> state;
    std::optional<std::string> sender_name;
    std::optional<std::string> conversation_id;
    std::optional<std::uint16_t> port;
    std::optional<std::string> token;
    std::vector<std::string> positional;
};

inline constexpr std::string_view kDefaultSenderName = "Agent CLI";

// Parses the arguments after the verb; refuses any that is not valid UTF-8. The error is the
// text printed after "kestrovan: ".
std::expected<Options, std::string> parse_options(std::span<const std::string> args);

// Decimal readers of the command line: an optional sign, one or more digits and nothing else.
// The unsigned reader accepts only a plus sign.
std::optional<std::int64_t> read_i64(std::string_view text);
std::optional<std::uint16_t> read_u16(std::string_view text);

// --sender-name, else $KESTROVAN_SENDER_NAME when valid UTF-8 (even empty), else "Agent CLI".
std::string sender_name(const Options& options);
// --conversation-id trimmed; absent when nothing is left.
std::optional<std::string> conversation_id(const Options& options);

// The first value of `name` from the environment, when it is set and valid UTF-8.
std::optional<std::string> utf8_env(const char* name);

}  // namespace cli
