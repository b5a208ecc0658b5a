/*
 * Pins the command line's handling of its arguments through tables of input and expected result.
 * The Options tests call the parser, the number readers and the two fallback lookups directly, or
 * go through an execute that gives back an error text. The CommandLine tests go through run, which
 * adds the exit status and both output streams, and settle which first arguments it takes at all.
 * The failure table points KESTROVAN_DB at a missing file, so that well-formed verbs end in a
 * message the test can spell out.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <vector>

#include "cli/cli.h"
#include "cli/help_text.h"
#include "cli/verbs.h"
#include "support/temp_dir.h"

namespace {

using test_support::ScopedEnv;

// What the verb prints is dropped here, as the cases look only at the returned error.
std::expected<std::string, std::string> execute(std::vector<std::string> args) {
    std::ostringstream out;
    return cli::execute(args, out);
}

TEST(Options, ErrorsAreFoundBeforeTheVerbRuns) {
    struct Case {
        std::vector<std::string> args;
        std::string_view want;
    };
    const Case kCases[] = {
        {{"state", "-h"}, "unknown flag: -h"},
        {{"get", "--todo=K-7"}, "unknown flag: --todo=K-7"},
        {{"get", "--help"}, "unknown flag: --help"},
        {{"get", "-"}, "unknown flag: -"},
        {{"get", "--"}, "unknown flag: --"},
        {{"get", "-T", "K-7"}, "unknown flag: -T"},
        {{"get", "-t"}, "--todo requires a value"},
        {{"state", "Doing", "-m"}, "--message requires a value"},
        {{"message", "hi", "-s"}, "--state requires a value"},
        {{"create", "x", "-d"}, "--description requires a value"},
        {{"codex", "--token"}, "--token requires a value"},
        {{"list", "--position", "x"}, "--position must be a number, got x"},
        {{"list", "--position", " 3"}, "--position must be a number, got  3"},
        {{"list", "--position", "3 "}, "--position must be a number, got 3 "},
        {{"list", "--position", "+-3"}, "--position must be a number, got +-3"},
        {{"list", "--position", ""}, "--position must be a number, got "},
        {{"list", "--position", "9223372036854775808"}, "--position must be a number, got 9223372036854775808"},
        {{"get", "--port", "65536"}, "--port must be a number, got 65536"},
        {{"get", "--port", "-1"}, "--port must be a number, got -1"},
        {{"get", "--port", "0x50"}, "--port must be a number, got 0x50"},
        // The first failure ends the run.
        {{"get", "--port", "x", "--position", "y"}, "--port must be a number, got x"},
        {{"get", "--bogus", "-t"}, "unknown flag: --bogus"},
        // Only a direct call can name another verb; its arguments are still checked first.
        {{"bogus"}, "unknown command: bogus"},
        {{"bogus", "-x"}, "unknown flag: -x"},
        // Bytes that are not UTF-8 are refused wherever they stand, shown replaced.
        {{"create", "caf\xE9"}, "argument is not valid UTF-8: caf\uFFFD"},
        {{"state", "Doing", "-m", "half \xC3"}, "argument is not valid UTF-8: half \uFFFD"},
        {{"get", "--bogus", "\xFF"}, "argument is not valid UTF-8: \uFFFD"},
    };
    for (const auto& c : kCases) {
        const auto result = execute(c.args);
        // error() may be read only when there is no value, so a case that unexpectedly succeeds
        // has to end the test here.
        ASSERT_FALSE(result.has_value()) << c.args[0] << " " << c.want;
        EXPECT_EQ(result.error(), c.want);
    }
}

TEST(Options, ValuesLastOneWinsAndMayStartWithAHyphen) {
    struct Case {
        std::vector<std::string> args;
        // A plain function pointer, which a lambda without captures converts to. Each one starts
        // from a default Options and sets what the case expects, so the fields it leaves out are
        // expected at their defaults.
        cli::Options (*want)();
    };
    // A flag takes the next argument as its value whatever that looks like. In the first case -m
    // takes -x, and in the last one --token takes --port, so the port stays at the 8787 read
    // earlier. A repeated option keeps its last value, K-8 over K-7, in its long and short form
    // alike. Empty arguments are kept, both as a positional and as the value of -d.
    const Case kCases[] = {
        {{"Doing", "-m", "-x"},
         [] {
             cli::Options o;
             o.message = "-x";
             o.positional = {"Doing"};
             return o;
         }},
        {{"Doing", "first", "--message", "second"},
         [] {
             cli::Options o;
             o.message = "second";
             o.positional = {"Doing", "first"};
             return o;
         }},
        {{"--todo", "K-7", "-t", "K-8", "Doing", ""},
         [] {
             cli::Options o;
             o.todo = "K-8";
             o.positional = {"Doing", ""};
             return o;
         }},
        {{"--port",
          "+8787",
          "--position",
          "-3",
          "--project",
          "abc",
          "--parent",
          "K-1",
          "-d",
          "",
          "--prompt",
          "p",
          "-s",
          "done",
          "--sender-name",
          "Bot",
          "--conversation-id",
          " c ",
          "--token",
          "--port"},
         [] {
             cli::Options o;
             o.port = 8787;
             o.position = -3;
             o.project = "abc";
             o.parent = "K-1";
             o.description = "";
             o.prompt = "p";
             o.state = "done";
             o.sender_name = "Bot";
             o.conversation_id = " c ";
             o.token = "--port";
             return o;
         }},
    };
    for (const auto& c : kCases) {
        // The arguments come without a verb in front: Doing stands first and is returned as a
        // positional.
        const auto got = cli::parse_options(c.args);
        ASSERT_TRUE(got.has_value()) << got.error();
        const cli::Options want = c.want();
        // Fields the case does not set are compared as well, which catches a value that lands in
        // the wrong option.
        EXPECT_EQ(got->todo, want.todo);
        EXPECT_EQ(got->project, want.project);
        EXPECT_EQ(got->parent, want.parent);
        EXPECT_EQ(got->description, want.description);
        EXPECT_EQ(got->position, want.position);
        EXPECT_EQ(got->prompt, want.prompt);
        EXPECT_EQ(got->message, want.message);
        EXPECT_EQ(got->state, want.state);
        EXPECT_EQ(got->sender_name, want.sender_name);
        EXPECT_EQ(got->conversation_id, want.conversation_id);
        EXPECT_EQ(got->port, want.port);
        EXPECT_EQ(got->token, want.token);
        EXPECT_EQ(got->positional, want.positional);
    }
}

TEST(Options, NumberReadersTakeSignAndDigitsWithinRange) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> i64;
        std::optional<std::uint16_t> u16;
    };
    // The negative side reaches one further than the positive: 9223372036854775808 can be read
    // with a minus but not without. A reader that builds the positive number first and then
    // negates it would lose kMin.
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // Both readers get each text, so one row shows where they part: 65536 and -42 are numbers for
    // read_i64 and nothing for read_u16. Leading zeros do not change the base, so 007 is 7. The
    // whole text has to be a number: "4 2" is not read as 4, nor 1e3 as 1, and a sign without
    // digits gives nothing.
    const Case kCases[] = {
        {"42", 42, 42},
        {"+42", 42, 42},
        {"-42", -42, std::nullopt},
        {"0", 0, 0},
        {"007", 7, 7},
        {"65535", 65535, 65535},
        {"65536", 65536, std::nullopt},
        {"9223372036854775807", kMax, std::nullopt},
        {"-9223372036854775808", kMin, std::nullopt},
        {"-9223372036854775809", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {" 42", std::nullopt, std::nullopt},
        {"42 ", std::nullopt, std::nullopt},
        {"4 2", std::nullopt, std::nullopt},
        {"K-7", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
        {"\xd9\xa3", std::nullopt, std::nullopt},  // an Arabic-Indic digit is no decimal digit here
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(cli::read_i64(c.text), c.i64) << c.text;
        EXPECT_EQ(cli::read_u16(c.text), c.u16) << c.text;
    }
}

TEST(Options, SenderNameAndConversationId) {
    struct Case {
        std::optional<std::string> option;
        std::optional<std::string> env;
        std::string want;
    };
    // Being present is what counts, not having content: an empty option still beats the variable,
    // and an empty or blank variable still beats the default. A variable that is not valid UTF-8
    // is passed over, so \xff ends at Agent CLI.
    const Case kSenders[] = {
        {"Bot", "Env Bot", "Bot"},
        {"", "Env Bot", ""},
        {std::nullopt, "Env Bot", "Env Bot"},
        {std::nullopt, "", ""},
        {std::nullopt, "  ", "  "},
        {std::nullopt, "\xff", "Agent CLI"},
        {std::nullopt, std::nullopt, "Agent CLI"},
    };
    for (const auto& c : kSenders) {
        // Declared inside the loop so that it is destroyed before the next case sets the variable
        // again.
        ScopedEnv env("KESTROVAN_SENDER_NAME", c.env);
        cli::Options options;
        options.sender_name = c.option;
        EXPECT_EQ(cli::sender_name(options), c.want) << c.want;
    }

    struct Conversation {
        std::optional<std::string> option;
        std::optional<std::string> want;
    };
    // Unlike the sender's name, the conversation id is trimmed, and one with nothing left counts
    // as not given: " abc-1 \n" becomes abc-1, while " \t " becomes nullopt.
    const Conversation kConversations[] = {
        {" abc-1 \n", "abc-1"},       {"abc", "abc"}, {" \t ", std::nullopt}, {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : kConversations) {
        cli::Options options;
        options.conversation_id = c.option;
        EXPECT_EQ(cli::conversation_id(options), c.want);
    }
}

struct RunOutput {
    // Empty when run did not take the arguments as its own, which is different from a status of 0.
    std::optional<int> status;
    std::string out;
    std::string err;
};

RunOutput run(std::vector<std::string> args) {
    std::ostringstream out;
    std::ostringstream err;
    RunOutput r;
    r.status = cli::run(args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

TEST(CommandLine, TakesOnlyItsOwnFirstArguments) {
    struct Case {
        std::vector<std::string> args;
        bool handled;
    };
    const Case kCases[] = {
        {{}, false},
        {{"HELP"}, false},
        {{"Get"}, false},
        {{"--version"}, false},
        {{"-psn_0_42"}, false},
        {{"/tmp/some file.txt"}, false},
        {{"--todo", "K-7", "state", "Doing"}, false},
        {{""}, false},
        {{"-h"}, true},
        {{"--help"}, true},
        {{"help"}, true},
        {{"get"}, true},
        {{"list"}, true},
        {{"state"}, true},
        {{"create"}, true},
        {{"message"}, true},
        {{"codex"}, true},
        {{"claude"}, true},
    };
    for (const auto& c : kCases) {
        const std::string first = c.args.empty() ? "(none)" : c.args[0];
        // An empty list is asked about as an empty string, while run below gets the empty list
        // itself. Both have to come to the same answer.
        EXPECT_EQ(cli::is_cli_invocation(c.args.empty() ? "" : c.args[0]), c.handled) << first;
        const RunOutput r = run(c.args);
        EXPECT_EQ(r.status.has_value(), c.handled) << first;
        // Arguments that are left alone must not write anything. For those that are taken, only
        // the presence of a status matters here, whatever its value.
        if (!c.handled) {
            EXPECT_EQ(r.out, "") << first;
            EXPECT_EQ(r.err, "") << first;
        }
    }
}

TEST(CommandLine, HelpPrintsTheUsageTextAndEmptyLines) {
    struct Case {
        std::vector<std::string> args;
        std::string want;
    };
    const std::string help(cli::kHelpText);
    // The flags print the text and one line end, while the verb help adds an empty line after it.
    // What follows is not parsed in either form, so --bogus and a -t without a value raise no
    // error.
    const Case kCases[] = {
        {{"-h"}, help + "\n"},
        {{"--help", "--bogus"}, help + "\n"},
        {{"help"}, help + "\n\n"},
        {{"help", "--bogus", "-t"}, help + "\n\n"},
    };
    for (const auto& c : kCases) {
        const RunOutput r = run(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0];
        EXPECT_EQ(r.out, c.want) << c.args[0];
        EXPECT_EQ(r.err, "") << c.args[0];
    }
}

TEST(CommandLine, AFailurePrintsOneErrorLineAndNothingElse) {
    struct Case {
        std::vector<std::string> args;
        std::string want_err;
    };
    test_support::TempDir dir;
    // The folder exists but the file in it does not, so opening the database fails with a path the
    // test knows.
    const std::string missing = (dir / "missing.sqlite3").string();
    test_support::ScopedEnv db("KESTROVAN_DB", missing);
    const std::string no_store = "kestrovan: no Kestrovan database at " + missing +
                                 " \u2014 open Plovendale once to create it, or set KESTROVAN_DB\n";
    const Case kCases[] = {
        {{"state", "-h"}, "kestrovan: unknown flag: -h\n"},
        {{"get", "-t"}, "kestrovan: --todo requires a value\n"},
        // Well-formed verbs, codex and claude included, get as far as the database.
        {{"get", "--todo", "K-7"}, no_store},
        {{"list", "--project", "0"}, no_store},
        {{"state", "Doing", "-m", "note"}, no_store},
        {{"message", "note", "-s", "Ready to Test"}, no_store},
        {{"create", "Write notes", "--position", "-3"}, no_store},
        {{"codex", "--port", "9000", "--token", "t", "-t", "K-7"}, no_store},
        {{"claude"}, no_store},
    };
    for (const auto& c : kCases) {
        const RunOutput r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.want_err;
        EXPECT_EQ(r.out, "") << c.want_err;
        // Compared as a whole, so a second line or a missing line end would show up.
        EXPECT_EQ(r.err, c.want_err);
    }
}

}  // namespace
