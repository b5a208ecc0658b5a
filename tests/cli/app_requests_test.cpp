/*
 * Checks how command line options, environment variables and stored settings become requests to
 * the running application, and what happens when such a request fails. Table tests pin the
 * separate steps: endpoint, task reference, arguments and the closing sentence. Other tests take
 * the whole path to a fake server and read back the requests it recorded. The code under test
 * reads the process environment, so CleanEnv or ScopedEnv must be in place before the call. Review
 * notifications have a second way out, a local callback, whose calls are counted.
 */
#include "cli/app_requests.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/fake_app_server.h"
#include "cli/task_reference.h"
#include "platform/data_dir.h"
#include "support/notifier_fake.h"
#include "support/temp_dir.h"

namespace {

using cli_test::closed_port;
using cli_test::FakeAppServer;
using cli_test::ok_answer;
using test_support::ScopedEnv;
using testing::HasSubstr;

using Env = std::optional<std::string>;

// The request body that the fake server received, parsed.
base::Json body_of(const std::string& request) {
    // Skips the four characters of the blank line to reach the body. The request must contain one:
    // without it npos + 4 wraps round to 3 and parsing would start inside the request line.
    return base::parse_json(request.substr(request.find("\r\n\r\n") + 4)).value();
}

// Clears the variables that the application's terminals export, for tests run from one.
struct CleanEnv {
    // std::nullopt means unset, which the tests keep apart from set but empty. The variables stay
    // cleared while the object lives, so a test has to hold it in a named local.
    ScopedEnv port{"KESTROVAN_MCP_PORT", std::nullopt};
    ScopedEnv token{"KESTROVAN_MCP_TOKEN", std::nullopt};
    ScopedEnv display_id{"KESTROVAN_TODO_DISPLAY_ID", std::nullopt};
    ScopedEnv todo_id{"KESTROVAN_TODO_ID", std::nullopt};
};

// Each row is resolved twice, once through provider_endpoint with options and once through
// review_endpoint without. The same variables are in force for both calls, so a difference between
// the two results can only come from the options.
TEST(ControlEndpoint, OptionsThenEnvironmentThenSettings) {
    struct Case {
        // Unset means that the option was not given. A given 0 is a value of its own and wins over
        // the variable, as the last row shows.
        std::optional<std::uint16_t> option_port;
        Env env_port;
        std::optional<std::string> option_token;
        Env env_token;
        std::uint16_t want_port;
        std::string want_token;
        // The review notification never looks at options.
        std::uint16_t want_review_port;
        std::string want_review_token;
    };
    // The last resort for both endpoints, with values that no option or variable in the table
    // repeats, so a result of 8787 or "settings-token" shows that the fallback was used.
    const cli::ControlSettings settings{.mcp_port = 8787, .mcp_token = "settings-token"};
    // A port variable has to be a number from end to end that fits 16 bits. "+9100" gives 9100,
    // while " 9100", "-1" and 65536, one above the largest port, fall back to 8787. A token is
    // kept with its blanks, so " env " stays " env ", but one of blanks alone or with the invalid
    // UTF-8 byte 0xff counts as absent.
    const Case kCases[] = {
        {9000, "9100", "opt", "env", 9000, "opt", 9100, "env"},
        {std::nullopt, "9100", std::nullopt, "env", 9100, "env", 9100, "env"},
        {std::nullopt, "+9100", std::nullopt, " env ", 9100, " env ", 9100, " env "},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 8787, "settings-token", 8787, "settings-token"},
        // Unreadable or blank variables are skipped without a word.
        {std::nullopt, "word", std::nullopt, "   ", 8787, "settings-token", 8787, "settings-token"},
        {std::nullopt, "-1", std::nullopt, "", 8787, "settings-token", 8787, "settings-token"},
        {std::nullopt, "65536", std::nullopt, "\xff", 8787, "settings-token", 8787, "settings-token"},
        {std::nullopt, " 9100", std::nullopt, std::nullopt, 8787, "settings-token", 8787, "settings-token"},
        {std::nullopt, "", std::nullopt, std::nullopt, 8787, "settings-token", 8787, "settings-token"},
        // An option is taken as given, even a blank token (refused later).
        {0, "9100", "  ", "env", 0, "  ", 9100, "env"},
    };
    for (const auto& c : kCases) {
        // Set inside the loop so that each row states both variables in full, including the rows
        // that need them unset.
        ScopedEnv port("KESTROVAN_MCP_PORT", c.env_port);
        ScopedEnv token("KESTROVAN_MCP_TOKEN", c.env_token);
        cli::Options options;
        options.port = c.option_port;
        options.token = c.option_token;
        const auto provider = cli::provider_endpoint(options, settings);
        EXPECT_EQ(provider.port, c.want_port) << c.env_port.value_or("(unset)");
        EXPECT_EQ(provider.token, c.want_token) << c.env_token.value_or("(unset)");
        // Takes the settings alone. In the last row the provider gets port 0 and a blank token
        // from the options while this call still yields 9100 and "env".
        const auto review = cli::review_endpoint(settings);
        EXPECT_EQ(review.port, c.want_review_port) << c.env_port.value_or("(unset)");
        EXPECT_EQ(review.token, c.want_review_token) << c.env_token.value_or("(unset)");
    }
}

// The first usable source wins: the option, then the display id variable, then the id variable.
// The chosen text is handed on unchanged, so " K-7 " keeps its blanks and later steps see what the
// user wrote.
TEST(TaskReference, OptionThenDisplayIdThenIdVariable) {
    struct Case {
        std::optional<std::string> option;
        Env display_id;
        Env todo_id;
        // Holds either the reference or the error text, so one comparison checks both success and
        // content.
        std::expected<std::string, std::string> want;
    };
    const std::unexpected<std::string> none("no task given; pass --todo or set KESTROVAN_TODO_DISPLAY_ID");
    // The sources differ in what counts as given. An option counts even when empty, whereas a
    // variable that is blank or not UTF-8 is passed over: " \t" with id "7" yields "7". With both
    // variables blank or unset the result is the error.
    const Case kCases[] = {
        {"K-8", "K-7", "7", "K-8"},
        {"", "K-7", "7", ""},  // an empty --todo is a reference too
        {std::nullopt, "K-7", "7", "K-7"},
        {std::nullopt, " K-7 ", "7", " K-7 "},
        {std::nullopt, " \t", "7", "7"},
        {std::nullopt, "\xff", "7", "7"},
        {std::nullopt, std::nullopt, "42", "42"},
        {std::nullopt, "", "  ", none},
        {std::nullopt, std::nullopt, std::nullopt, none},
    };
    for (const auto& c : kCases) {
        ScopedEnv display("KESTROVAN_TODO_DISPLAY_ID", c.display_id);
        ScopedEnv id("KESTROVAN_TODO_ID", c.todo_id);
        cli::Options options;
        options.todo = c.option;
        EXPECT_EQ(cli::resolve_todo(options), c.want) << c.option.value_or("(none)");
    }
}

TEST(ProviderArguments, NumberOrDisplayIdAndTheExtraPrompt) {
    struct Case {
        std::string todo;
        // Unset leaves additionalPrompt to the first positional argument. An empty prompt is still
        // a given one and is sent as "".
        std::optional<std::string> prompt;
        std::vector<std::string> positional;
        base::Json want;
    };
    // "+12" becomes 12 and "-3" stays negative, but " 12" is text because of its blank. The twenty
    // nines exceed the 64-bit range, so they go out as text instead of being cut or wrapped. For
    // the prompt the option beats the positional argument, a second positional is dropped, and
    // without either the key is absent.
    const Case kCases[] = {
        {"12", std::nullopt, {}, {{"kind", "codex"}, {"senderName", "Bot"}, {"todoId", 12}}},
        {"+12", std::nullopt, {}, {{"kind", "codex"}, {"senderName", "Bot"}, {"todoId", 12}}},
        {"-3", std::nullopt, {}, {{"kind", "codex"}, {"senderName", "Bot"}, {"todoId", -3}}},
        {"K-7", std::nullopt, {}, {{"kind", "codex"}, {"senderName", "Bot"}, {"taskId", "K-7"}}},
        {" 12", std::nullopt, {}, {{"kind", "codex"}, {"senderName", "Bot"}, {"taskId", " 12"}}},
        {"99999999999999999999",
         std::nullopt,
         {},
         {{"kind", "codex"}, {"senderName", "Bot"}, {"taskId", "99999999999999999999"}}},
        {"K-7",
         std::nullopt,
         {"look at tests", "ignored"},
         {{"additionalPrompt", "look at tests"}, {"kind", "codex"}, {"senderName", "Bot"}, {"taskId", "K-7"}}},
        {"K-7",
         "from option",
         {"positional"},
         {{"additionalPrompt", "from option"}, {"kind", "codex"}, {"senderName", "Bot"}, {"taskId", "K-7"}}},
        {"K-7", "", {}, {{"additionalPrompt", ""}, {"kind", "codex"}, {"senderName", "Bot"}, {"taskId", "K-7"}}},
    };
    for (const auto& c : kCases) {
        cli::Options options;
        options.todo = c.todo;
        options.prompt = c.prompt;
        options.positional = c.positional;
        const auto got = cli::provider_arguments("codex", options, "Bot");
        // Stops the test here, since the next line dereferences the result and may do so only on
        // success.
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(*got, c.want) << c.todo;
    }
}

// Follows one successful start from options to printed sentence. With the environment cleared,
// port and token can only come from the settings, which point at the fake server.
TEST(ProviderTerminal, StartsThroughTheApplicationAndReportsIt) {
    CleanEnv clean;
    FakeAppServer server(ok_answer(
        R"({"id":1,"jsonrpc":"2.0","result":{"terminal":{"id":4,"label":"Claude 2"},"todo":{"displayId":"K-12"}}})"));
    cli::Options options;
    // Sent as the number 12, yet the sentence below says K-12: the names come from the
    // application's answer and not from what the user typed.
    options.todo = "12";
    options.positional = {"run the tests first"};
    const cli::ControlSettings settings{.mcp_port = server.port(), .mcp_token = "secret"};

    const auto got = cli::start_provider_terminal("claude", options, "Agent CLI", settings);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, "Started Claude 2 for K-12.");
    ASSERT_EQ(server.requests().size(), 1U);
    // The line breaks on both sides make this match a whole header line, so extra text after the
    // token would fail.
    EXPECT_THAT(server.requests()[0], HasSubstr("\r\nAuthorization: Bearer secret\r\n"));
    // Compared as parsed JSON, so key order and white space do not matter here; the client's own
    // test pins the exact bytes.
    EXPECT_EQ(body_of(server.requests()[0]), base::Json({{"id", 1},
                                                         {"jsonrpc", "2.0"},
                                                         {"method", "kestrovan/start_execution_terminal"},
                                                         {"params",
                                                          {{"additionalPrompt", "run the tests first"},
                                                           {"kind", "claude"},
                                                           {"senderName", "Agent CLI"},
                                                           {"todoId", 12}}}}));
}

// Tells the failures that must stop before anything is sent from those that the application
// reports itself. The request count of each row marks that border.
TEST(ProviderTerminal, FailuresBeforeAndAfterTheRequest) {
    CleanEnv clean;
    struct Case {
        std::string_view name;
        std::optional<std::string> todo;
        std::optional<std::string> option_token;
        Env env_token;
        std::string settings_token;
        std::string answer;
        // The sentence printed on success or the error text, whichever the row leads to.
        std::string want;
        std::size_t want_requests;
    };
    const std::string no_token = "no control token available; open Plovendale so it can serve the control endpoint";
    // A blank token option is an error in itself and does not fall back to the usable "secret" in
    // the settings. A blank variable does fall back, here to an empty settings token, which ends
    // in the same error. The "no task" row carries a good token so that the missing task is what
    // stops it. An empty result object still counts as a start, with "terminal" and "task"
    // standing in for the names.
    const Case kCases[] = {
        {"blank option token", "K-7", "   ", std::nullopt, "secret", ok_answer("{}"), no_token, 0},
        {"blank settings token", "K-7", std::nullopt, std::nullopt, " \n", ok_answer("{}"), no_token, 0},
        {"blank variable falls back to a blank row", "K-7", std::nullopt, "  ", "", ok_answer("{}"), no_token, 0},
        {"no task", std::nullopt, "t", std::nullopt, "", ok_answer("{}"),
         "no task given; pass --todo or set KESTROVAN_TODO_DISPLAY_ID", 0},
        {"application error", "K-9", "t", std::nullopt, "",
         ok_answer(R"({"error":{"code":-32000,"message":"task K-9 not found"},"id":1,"jsonrpc":"2.0"})"),
         "task K-9 not found", 1},
        {"defaults when the answer lacks names", "K-9", "t", std::nullopt, "", ok_answer(R"({"result":{}})"),
         "Started terminal for task.", 1},
    };
    for (const auto& c : kCases) {
        ScopedEnv token("KESTROVAN_MCP_TOKEN", c.env_token);
        // A new server for each row, so its request count starts at zero.
        FakeAppServer server(c.answer);
        cli::Options options;
        options.todo = c.todo;
        options.token = c.option_token;
        const cli::ControlSettings settings{.mcp_port = server.port(), .mcp_token = c.settings_token};
        const auto got = cli::start_provider_terminal("codex", options, "Agent CLI", settings);
        // Folds success and failure into one text, because the table keeps both in the same
        // column.
        EXPECT_EQ(got.has_value() ? *got : got.error(), c.want) << c.name;
        EXPECT_EQ(server.requests().size(), c.want_requests) << c.name;
    }

    // Nothing listens on the settings port.
    cli::Options options;
    options.todo = "K-7";
    // Kept in a variable because the error text has to name the same port.
    const std::uint16_t port = closed_port();
    const auto got = cli::start_provider_terminal("codex", options, "Agent CLI", {.mcp_port = port, .mcp_token = "t"});
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "cannot reach Plovendale on 127.0.0.1:" + std::to_string(port) +
                               " (is the app running?): Connection refused");
}

// The terminal has already been started when this sentence is built, so an answer of an unexpected
// shape must still give a readable line and no failure.
TEST(StartedTerminal, TakesNamesOnlyWhenTheyAreTexts) {
    struct Case {
        base::Json result;
        std::string_view want;
    };
    // The wrong kinds sit at different depths: a null or an array as the whole result, a text
    // where an object belongs, and a number or null where the name belongs.
    const Case kCases[] = {
        {{{"terminal", {{"label", "Codex 1"}}}, {"todo", {{"displayId", "K-7"}}}}, "Started Codex 1 for K-7."},
        {nullptr, "Started terminal for task."},
        {{{"terminal", {{"label", 3}}}, {"todo", "K-7"}}, "Started terminal for task."},
        {{{"terminal", "Codex 1"}, {"todo", {{"displayId", nullptr}}}}, "Started terminal for task."},
        {base::Json::array({1}), "Started terminal for task."},
    };
    for (const auto& c : kCases) EXPECT_EQ(cli::format_started_terminal(c.result), c.want) << c.result.dump();
}

// Each row ends in one of three ways: the application takes the notification, the local callback
// runs instead, or neither happens because the state asks for no review. The last case must not be
// taken for a failure, or the fallback would show a notification for Doing.
TEST(ReviewNotification, AsksTheApplicationAndFallsBackToShowingItLocally) {
    CleanEnv clean;
    enum class Settings { Ok, Missing };
    struct Case {
        std::string_view name;
        core::TodoState state;
        std::optional<std::string> message;
        Settings settings;
        std::string token;
        std::string answer;  // empty: the server is not there
        std::size_t want_requests;
        bool want_local;
    };
    // Arrives with HTTP status 200, so the fallback has to look at the JSON-RPC error member as
    // well as at the status line.
    const std::string rpc_error = ok_answer(R"({"error":{"code":-32000,"message":"no"},"id":1,"jsonrpc":"2.0"})");
    // An answer of "{}" is enough to count as shown, since it carries no error. After a 401 or a
    // JSON-RPC error the request has been made and the callback runs as well. A blank token, a
    // token with a line break or unreadable settings lead to the callback with no request at all.
    const Case kCases[] = {
        {"application shows it", core::TodoState::ReadyToTest, " please check ", Settings::Ok, "t",
         ok_answer(R"({"result":{"ok":true}})"), 1, false},
        {"any answer counts", core::TodoState::NeedsFeedback, std::nullopt, Settings::Ok, "t", ok_answer("{}"), 1,
         false},
        {"not a review state", core::TodoState::Doing, "m", Settings::Ok, "t", ok_answer("{}"), 0, false},
        {"done is no review either", core::TodoState::Done, std::nullopt, Settings::Ok, "t", ok_answer("{}"), 0, false},
        {"application refuses", core::TodoState::ReadyToTest, std::nullopt, Settings::Ok, "t",
         "HTTP/1.1 401 Unauthorized\r\n\r\n{\"error\":\"unauthorized\"}", 1, true},
        {"application error", core::TodoState::ReadyToTest, std::nullopt, Settings::Ok, "t", rpc_error, 1, true},
        {"no application", core::TodoState::NeedsFeedback, std::nullopt, Settings::Ok, "t", "", 0, true},
        {"blank token", core::TodoState::ReadyToTest, std::nullopt, Settings::Ok, "  ", ok_answer("{}"), 0, true},
        {"token that would inject", core::TodoState::ReadyToTest, std::nullopt, Settings::Ok, "t\r\nX: y",
         ok_answer("{}"), 0, true},
        {"settings unreadable", core::TodoState::ReadyToTest, std::nullopt, Settings::Missing, "t", ok_answer("{}"), 0,
         true},
    };
    for (const auto& c : kCases) {
        // Optional because the row without an answer needs a port where nobody listens. It lives
        // until the end of the round, so the recorded requests can still be read.
        std::optional<FakeAppServer> server;
        if (!c.answer.empty()) server.emplace(c.answer);
        const std::uint16_t port = server ? server->port() : closed_port();
        // The first branch names the full type because both branches need a common one; the error
        // in the second then converts to it.
        const std::expected<cli::ControlSettings, std::string> settings =
            c.settings == Settings::Ok
                ? std::expected<cli::ControlSettings, std::string>(cli::ControlSettings{port, c.token})
                : std::unexpected(std::string("no settings"));
        // A counter and not a flag, so a fallback that ran twice would fail too.
        int local = 0;
        cli::notify_review(42, c.state, c.message, settings, [&] { ++local; });
        EXPECT_EQ(local, c.want_local ? 1 : 0) << c.name;
        const auto requests = server ? server->requests() : std::vector<std::string>{};
        ASSERT_EQ(requests.size(), c.want_requests) << c.name;
        if (!requests.empty()) {
            // The state travels as its label, such as "Ready to Test", and the message key is
            // there only when a message was given.
            base::Json params = {{"actorName", "Agent CLI"}, {"state", std::string(c.state.label())}, {"todoId", 42}};
            if (c.message) params["message"] = *c.message;  // unchanged: the application trims
            EXPECT_EQ(body_of(requests[0])["method"], "kestrovan/show_review_notification") << c.name;
            EXPECT_EQ(body_of(requests[0])["params"], params) << c.name;
        }
    }
}

// The settings name a closed port and another token on purpose. Had either been used, the server
// would have seen no request or the wrong header.
TEST(ReviewNotification, TheVariablesPointAtTheApplication) {
    CleanEnv clean;
    FakeAppServer server(ok_answer(R"({"result":{"ok":true}})"));
    ScopedEnv port("KESTROVAN_MCP_PORT", std::to_string(server.port()));
    ScopedEnv token("KESTROVAN_MCP_TOKEN", "from-terminal");
    int local = 0;
    cli::notify_review(7, core::TodoState::ReadyToTest, std::nullopt,
                       cli::ControlSettings{.mcp_port = closed_port(), .mcp_token = "row"}, [&] { ++local; });
    EXPECT_EQ(local, 0);
    ASSERT_EQ(server.requests().size(), 1U);
    EXPECT_THAT(server.requests()[0], HasSubstr("\r\nAuthorization: Bearer from-terminal\r\n"));
}

// The summary is the state label, a colon and the task title; the body is the trimmed message. A
// blank message and a missing one both give an empty body.
TEST(ReviewNotification, LocalFallbackShowsStateTitleAndTrimmedMessage) {
    struct Case {
        core::TodoState state;
        std::optional<std::string> message;
        // Unset means that nothing may be shown, which holds for a state that asks for no review.
        std::optional<platform::DesktopNotification> want;
    };
    const Case kCases[] = {
        {core::TodoState::ReadyToTest, "  looks good\n ",
         platform::DesktopNotification{"Ready to Test: Fix login", "looks good"}},
        {core::TodoState::NeedsFeedback, std::nullopt, platform::DesktopNotification{"Needs Feedback: Fix login", ""}},
        {core::TodoState::NeedsFeedback, " \t ", platform::DesktopNotification{"Needs Feedback: Fix login", ""}},
        {core::TodoState::Doing, "m", std::nullopt},
    };
    for (const auto& c : kCases) {
        platform::FakeNotifier notifier;
        cli::show_review_locally(notifier, c.state, "Fix login", c.message);
        if (!c.want) {
            EXPECT_TRUE(notifier.shown.empty());
            continue;
        }
        ASSERT_EQ(notifier.shown.size(), 1U);
        EXPECT_EQ(notifier.shown[0].summary, c.want->summary);
        EXPECT_EQ(notifier.shown[0].body, c.want->body);
        // Comparing the whole list also proves that the id was passed just once for the one
        // notification.
        EXPECT_EQ(notifier.application_ids, std::vector<std::string>{std::string(platform::kDesktopBundleId)});
    }

    // The change stands, so a failure is only a warning, worded as the MCP server's.
    platform::FakeNotifier failing;
    failing.fail_with = "no notification daemon";
    // Capturing has to begin before the call, since the warning is written to stderr during it.
    testing::internal::CaptureStderr();
    cli::show_review_locally(failing, core::TodoState::ReadyToTest, "Fix login", std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warning: could not show review notification: no notification daemon\n");
    // The fake records an attempt even when it fails, so a count of one shows that the
    // notification was not tried again.
    EXPECT_EQ(failing.shown.size(), 1U);
}

}  // namespace
