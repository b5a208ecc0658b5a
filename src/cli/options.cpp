/*
 * Turns the arguments after the verb into an `Options` value, driven by a table that gives each
 * option its names, value kind and destination. `parse_options` walks the arguments once, pairing
 * each known option with the argument after it and collecting the rest as positionals. The number
 * readers accept a whole string or nothing, so trailing text is never ignored. `sender_name` and
 * `conversation_id` work on the parsed result and add the fallbacks and trimming that parsing
 * leaves out.
 */
#include "cli/options.h"

#include <charconv>
#include <cstdlib>
#include <limits>

#include "base/text.h"

namespace cli {
namespace {

enum class ValueKind { Text, Signed64, Unsigned16 };

struct OptionRule {
    std::string_view short_name;  // empty when the option has none
    std::string_view long_name;
    ValueKind kind;
    // Where a text value goes; the two number options are stored by kind instead.
    std::optional<std::string> Options::*text_field;
};

// A new text option needs just a row and a field. A new number option also needs its own case in
// `parse_options`, since each number kind there writes to one fixed field. A `Text` row must have
// a member pointer, because the parser dereferences it unchecked.
constexpr OptionRule kOptionRules[] = {
    {"-t", "--todo", ValueKind::Text, &Options::todo},
    {"", "--project", ValueKind::Text, &Options::project},
    {"", "--parent", ValueKind::Text, &Options::parent},
    {"-d", "--description", ValueKind::Text, &Options::description},
    {"", "--position", ValueKind::Signed64, nullptr},
    {"", "--prompt", ValueKind::Text, &Options::prompt},
    {"-m", "--message", ValueKind::Text, &Options::message},
    {"-s", "--state", ValueKind::Text, &Options::state},
    {"", "--sender-name", ValueKind::Text, &Options::sender_name},
    {"", "--conversation-id", ValueKind::Text, &Options::conversation_id},
    {"", "--port", ValueKind::Unsigned16, nullptr},
    {"", "--token", ValueKind::Text, &Options::token},
};

const OptionRule* find_option(std::string_view arg) {
    for (const auto& rule : kOptionRules) {
        // Without the test for an empty short name, an empty argument would equal the first empty
        // one in the table and be taken for `--project`.
        if (arg == rule.long_name || (!rule.short_name.empty() && arg == rule.short_name)) return &rule;
    }
    return nullptr;
}

}  // namespace

std::optional<std::int64_t> read_i64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!base::text::is_ascii_digits(text)) return std::nullopt;
    // Parse the magnitude unsigned so that the minimum value, whose magnitude has no positive
    // counterpart, still reads.
    std::uint64_t magnitude = 0;
    // Too many digits for 64 bits show up in `ec`; an empty text, such as what is left of a lone
    // "-", fails here as well if it gets this far.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative range reaches one further than the positive one. "-9223372036854775808" has the
    // magnitude kMax + 1 and is returned as a constant, because that magnitude does not fit the
    // signed type to be negated; "-9223372036854775809" is refused.
    if (negative) {
        if (magnitude > kMax + 1) return std::nullopt;
        if (magnitude == kMax + 1) return std::numeric_limits<std::int64_t>::min();
        return -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMax) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::optional<std::uint16_t> read_u16(std::string_view text) {
    // `from_chars` takes no plus sign, so it is removed first. A minus stays and fails the digit
    // test.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (!base::text::is_ascii_digits(text)) return std::nullopt;
    std::uint16_t value = 0;
    // Parsing straight into 16 bits makes the range check: "65535" reads, "65536" sets `ec` and is
    // refused. "0" is accepted.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::expected<Options, std::string> parse_options(std::span<const std::string> args) {
    // Every text ends up in the store or in a request, which hold UTF-8 only; refusing here,
    // before any verb runs, means nothing is written with bytes replaced behind the user's back.
    for (const std::string& arg : args) {
        if (!base::text::is_valid_utf8(arg)) {
            return std::unexpected("argument is not valid UTF-8: " + base::text::lossy_utf8(arg));
        }
    }
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const OptionRule* rule = find_option(arg);
        if (rule == nullptr) {
            // A lone "-" and a negative number are refused here as well, so text that starts with
            // a dash can only be passed as the value of an option.
            if (!arg.empty() && arg.front() == '-') return std::unexpected("unknown flag: " + arg);
            options.positional.push_back(arg);
            continue;
        }
        if (i + 1 == args.size()) return std::unexpected(std::string(rule->long_name) + " requires a value");
        const std::string& value = args[++i];
        switch (rule->kind) {
            case ValueKind::Text:
                // A repeated option overwrites the earlier value, so the last one wins.
                options.*(rule->text_field) = value;
                break;
            case ValueKind::Signed64:
                options.position = read_i64(value);
                if (!options.position) return std::unexpected("--position must be a number, got " + value);
                break;
            case ValueKind::Unsigned16:
                options.port = read_u16(value);
                if (!options.port) return std::unexpected("--port must be a number, got " + value);
                break;
        }
    }
    return options;
}

std::optional<std::string> utf8_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    // Copied at once, since a later change to the environment may invalidate the pointer from
    // `getenv`.
    std::string text(value);
    if (!base::text::is_valid_utf8(text)) return std::nullopt;
    return text;
}

std::string sender_name(const Options& options) {
    // Presence is what counts: an empty `--sender-name` still keeps the environment and the
    // default from being used.
    if (options.sender_name) return *options.sender_name;
    if (auto from_env = utf8_env("KESTROVAN_SENDER_NAME")) return *from_env;
    return std::string(kDefaultSenderName);
}

std::optional<std::string> conversation_id(const Options& options) {
    if (!options.conversation_id) return std::nullopt;
    std::string_view trimmed = base::text::trim(*options.conversation_id);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace cli
