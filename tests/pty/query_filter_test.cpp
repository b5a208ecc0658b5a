/*
 * Feeds chunks of terminal output to the query filter and compares two results: the bytes passed
 * on and the replies meant for the program. The filter keeps its state between calls and appends
 * to both strings, so a query split over several reads is still recognised. Answered queries
 * vanish from the output, while sequences that are no query pass unchanged.
 */
#include "pty/query_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Result {
    std::string output;
    std::string replies;
};

// Runs the chunks through one filter, as consecutive reads of one terminal.
Result filter_chunks(const std::vector<std::string>& chunks) {
    // Each case gets a fresh filter, because the cursor query is answered only once and only near
    // the start of the output.
    pty::TerminalQueryFilter filter;
    Result result;
    for (const auto& chunk : chunks) filter.process(chunk, result.output, result.replies);
    return result;
}

struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::string want_output;
    std::string want_replies;
};

TEST(TerminalQueryFilter, AnswersQueriesAndPassesEverythingElse) {
    const std::string long_params(300, '1');
    const std::string sixty_five(65, 'x');
    // 64 bytes is the last amount of earlier output after which the cursor query is answered;
    // after 65 it passes through.
    const std::string sixty_four(64, 'x');
    // The literal "\x1b" "7x" is written in two parts because a hex escape takes in all hex digits
    // after it, so the 7 would become part of the number. With a double escape the first one is
    // released as output and the second starts the query.
    const std::vector<Case> cases = {
        {"plain text", {"hello world, nothing to see"}, "hello world, nothing to see", ""},
        {"first cursor query", {"\x1b[6n"}, "", "\x1b[1;1R"},
        {"second cursor query passes", {"\x1b[6n", "\x1b[6n"}, "\x1b[6n", "\x1b[1;1R"},
        {"cursor query after 64 bytes", {sixty_four + "\x1b[6n"}, sixty_four, "\x1b[1;1R"},
        {"cursor query after 65 bytes", {sixty_five + "\x1b[6n"}, sixty_five + "\x1b[6n", ""},
        {"cursor query with other parameter", {"\x1b[5n"}, "\x1b[5n", ""},
        {"primary attributes", {"\x1b[c"}, "", "\x1b[?1;2c"},
        {"primary attributes zero", {"\x1b[0c"}, "", "\x1b[?1;2c"},
        {"secondary attributes", {"\x1b[>c"}, "", "\x1b[>0;276;0c"},
        {"secondary attributes zero", {"\x1b[>0c"}, "", "\x1b[>0;276;0c"},
        {"tertiary attributes swallowed", {"a\x1b[=cb"}, "ab", ""},
        {"an answer is no query", {"\x1b[?1;2c"}, "\x1b[?1;2c", ""},
        {"secondary with parameters", {"\x1b[>1;2c"}, "\x1b[>1;2c", ""},
        {"colour sequence untouched", {"\x1b[31mred\x1b[0m"}, "\x1b[31mred\x1b[0m", ""},
        {"other escape untouched", {"\x1b" "7x"}, "\x1b" "7x", ""},
        {"double escape", {"\x1b\x1b[c"}, "\x1b", "\x1b[?1;2c"},
        {"split after escape", {"ab\x1b", "[c"}, "ab", "\x1b[?1;2c"},
        {"split inside sequence", {"\x1b[", ">", "0c!"}, "!", "\x1b[>0;276;0c"},
        {"split cursor query", {"\x1b[6", "n"}, "", "\x1b[1;1R"},
        {"overlong sequence passes", {"\x1b[" + long_params + "c"}, "\x1b[" + long_params + "c", ""},
    };
    for (const auto& c : cases) {
        const auto got = filter_chunks(c.chunks);
        EXPECT_EQ(got.output, c.want_output) << c.name;
        EXPECT_EQ(got.replies, c.want_replies) << c.name;
    }
}

TEST(TerminalQueryFilter, OverlongSequenceReturnsToGround) {
    pty::TerminalQueryFilter filter;
    std::string output;
    std::string replies;
    // ESC [ plus 254 parameter bytes is 256 bytes: one past the limit.
    filter.process("\x1b[" + std::string(254, '1'), output, replies);
    // Giving up on a sequence releases its 256 held bytes and resets the parser. If it did not,
    // the query sent next would be taken as more of the old sequence and get no reply.
    EXPECT_EQ(filter.state(), pty::TerminalQueryFilter::State::Ground);
    EXPECT_EQ(output.size(), 256u);
    filter.process("\x1b[c", output, replies);
    EXPECT_EQ(replies, "\x1b[?1;2c");
}

TEST(TerminalQueryFilter, HeldBackSequenceIsNotCountedAsOutput) {
    pty::TerminalQueryFilter filter;
    std::string output;
    std::string replies;
    // Six bytes go in, but ESC [ 3 is unfinished and may still become a query, so only the 3 bytes
    // of "abc" are passed on and counted.
    filter.process("abc\x1b[3", output, replies);
    EXPECT_EQ(output, "abc");
    EXPECT_EQ(filter.output_bytes(), 3u);
    EXPECT_EQ(filter.state(), pty::TerminalQueryFilter::State::ControlSequence);
}

}  // namespace
