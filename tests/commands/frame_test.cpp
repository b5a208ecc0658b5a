/*
 * Checks three small pieces that commands share: turning errors into display text, naming the
 * human behind a change, and telling windows that something changed. The event tests send through
 * a fake app handle that records each event with its payload, or fails on request. No window or
 * database is needed.
 */
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "support/app_handle_fake.h"
#include "commands/command_error.h"
#include "commands/events.h"
#include "base/error.h"

namespace {

using commands::FakeAppHandle;

TEST(CommandError, IsTheBareDisplayTextOfEveryErrorKind) {
    struct Case {
        std::string name;
        std::string got;
        std::string want;
    };
    // The text carries no prefix for the kind of error. The system error row asks the library for
    // its wanted message, since that wording differs between platforms.
    const std::vector<Case> cases = {
        {"database", commands::command_error(base::AppError::database("no such table: todos")), "no such table: todos"},
        {"invalid input", commands::command_error(base::AppError::invalid_input("title is required")),
         "title is required"},
        {"io", commands::command_error(base::AppError::io("permission denied")), "permission denied"},
        {"system error", commands::command_error(std::make_error_code(std::errc::no_such_file_or_directory)),
         std::make_error_code(std::errc::no_such_file_or_directory).message()},
        {"shell", commands::command_error(commands::ShellError{"window closed"}), "window closed"},
        {"opener", commands::command_error(commands::OpenerError{"xdg-open failed"}), "xdg-open failed"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(HumanActor, TakesTheRecordNameUnchangedElseTheDesktopUser) {
    struct Case {
        std::optional<std::string> actor_name;
        std::string want_name;
    };
    // Only a missing name falls back to the desktop user. An empty or padded name is kept exactly,
    // with no trimming.
    const Case cases[] = {
        {std::nullopt, std::string(commands::kDesktopUserName)},
        {"Ada", "Ada"},
        {"  Ada  ", "  Ada  "},
        {"", ""},
    };
    for (const auto& c : cases) {
        const auto actor = commands::human_actor(c.actor_name);
        EXPECT_EQ(actor.actor_type, "human");
        EXPECT_EQ(actor.actor_name, c.want_name) << c.actor_name.value_or("<none>");
    }
    // An empty default would look the same as the empty name in the last row.
    EXPECT_FALSE(commands::kDesktopUserName.empty());
}

TEST(ChangeEvents, SendTheirPayloadToEveryWindowInKeyOrder) {
    struct Case {
        // Each row carries its own call, so the loop can run it once on a working handle and once
        // on a failing one.
        std::function<commands::CommandResult<void>(commands::AppHandle&)> emit;
        std::string want_event;
        std::string want_payload;
    };
    const Case cases[] = {
        {[](auto& app) { return commands::emit_todo_changed(app, 42, commands::todo_changes::kStateChanged); },
         "todos:changed", R"({"todoId":42,"changeType":"state_changed"})"},
        {[](auto& app) {
             // This is -(2^53 + 1), which a double cannot hold exactly. An id that passed through
             // floating point would come out ending in 992.
             return commands::emit_todo_changed(app, -9007199254740993, commands::todo_changes::kTodoDeleted);
         },
         "todos:changed", R"({"todoId":-9007199254740993,"changeType":"todo_deleted"})"},
        {[](auto& app) { return commands::emit_project_changed(app, 7, commands::project_changes::kSettingsChanged); },
         "projects:changed", R"({"projectId":7,"changeType":"settings_changed"})"},
        {[](auto& app) { return commands::emit_settings_changed(app, commands::settings_changes::kSettingsChanged); },
         "settings:changed", R"({"changeType":"settings_changed"})"},
    };
    for (const auto& c : cases) {
        FakeAppHandle app;
        ASSERT_TRUE(c.emit(app).has_value()) << c.want_payload;
        // The payload is compared as raw text, so key order and spacing count, and exactly one
        // event may be sent.
        const std::vector<FakeAppHandle::Emitted> want = {{c.want_event, c.want_payload}};
        EXPECT_EQ(app.emitted(), want);

        FakeAppHandle broken;
        broken.fail_emit_with = "event loop is gone";
        // A failed send must reach the caller with its text unchanged.
        auto failed = c.emit(broken);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error(), "event loop is gone");
    }
}

TEST(ChangeEvents, WordsAreSnakeCaseAndUniquePerEvent) {
    auto check = [](const auto& words, const char* event) {
        // The list starts empty on each call, so words must be unique within one event but may be
        // shared between events, as settings_changed is for projects and settings.
        std::vector<std::string_view> seen;
        for (std::string_view word : words) {
            EXPECT_FALSE(word.empty()) << event;
            // Capitals, digits, hyphens and spaces all fail this check.
            EXPECT_EQ(word.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string_view::npos) << word;
            for (auto other : seen) EXPECT_NE(other, word) << event;
            seen.push_back(word);
        }
    };
    check(commands::todo_changes::kAll, "todos:changed");
    check(commands::project_changes::kAll, "projects:changed");
    check(commands::settings_changes::kAll, "settings:changed");
}

}  // namespace
