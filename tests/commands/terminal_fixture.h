#pragma once

// Terminal commands end to end: real pseudo-terminals running small fake agent CLIs from a
// temporary folder on PATH.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "base/base64.h"
#include "commands/command_store.h"
#include "commands/execution_terminals.h"
#include "pty/pty_state.h"
#include "support/app_handle_fake.h"
#include "support/temp_dir.h"

namespace terminal_fixture {

using namespace std::chrono_literals;

inline const std::string kUuid = "0199a3f2-7c1e-7d40-9b2a-5c3e8f1a2b3c";
// UTF-8 of the glyphs the CLIs draw around their input box, as printf octal escapes.
constexpr const char* kInputBox = R"(\342\225\255\342\224\200\342\225\256\r\n\342\225\260\342\224\200\342\225\257\r\n\342\235\257 )";

using test_support::read_file;

// A fake agent CLI: logs its arguments and every line it reads to cli.log in its folder, writes
// its KESTROVAN_* variables to env.log, shows `before` (a trust question) before its input box
// and answers a line ending in `command` with `answer`.
inline std::string fake_cli(const std::string& before, const std::string& command, const std::string& answer) {
    std::string script = "#!/bin/bash\n"
                         "log=\"$PWD/cli.log\"\n"
                         "printf 'argv:%s\\n' \"$*\" >> \"$log\"\n"
                         "env | grep '^KESTROVAN_' | LC_ALL=C sort > \"$PWD/env.log\"\n";
    if (!before.empty()) {
        script += "printf '" + before + "'\nIFS= read -r answer; printf 'trust:[%s]\\n' \"$answer\" >> \"$log\"\n";
    }
    script += "printf '\\033[1mFake CLI 1.0\\033[0m\\r\\n" + std::string(kInputBox) + "'\n";
    script += "while IFS= read -r line; do\n"
              "  line=\"${line//$'\\e'/<ESC>}\"\n"
              "  printf 'line:[%s]\\n' \"$line\" >> \"$log\"\n"
              "  case \"$line\" in *'" + command + "') printf '" + answer + "' ;; esac\n"
              "done\n";
    return script;
}

class TerminalFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(work_);
        std::filesystem::create_directories(bin_);
        db_.emplace(command_store::open_store(dir_));
        project_ = command_store::seed_project(*db_, "alpha", "KES");
        command_store::exec(*db_, "UPDATE projects SET working_directory = '" + work_.string() + "'");
        todo_ = command_store::create_todo(*db_, project_, "login");
        // The settings row is made on first read.
        ASSERT_TRUE(db_->app_settings());
        const char* path = std::getenv("PATH");
        path_.emplace("PATH", bin_.string() + ":" + (path ? path : "/usr/bin:/bin"));
        app_ = std::make_shared<commands::FakeAppHandle>(dir_ / "data", &*db_);
        registry_.emplace();
    }

    void TearDown() override {
        if (!registry_) return;
        for (std::int64_t id = 1; id < 64; ++id) [[maybe_unused]] auto closed = registry_->close(id);
        // The bootstraps and terminal threads hold the handle until they end; the registry must
        // outlive the bootstraps.
        const auto wait_for_holders = [&](long holders) {
            for (int i = 0; i < 6000 && app_.use_count() > holders; ++i) std::this_thread::sleep_for(20ms);
        };
        wait_for_holders(1 + registry_holds_app_);
        registry_.reset();
        wait_for_holders(1);
        EXPECT_EQ(app_.use_count(), 1);
    }

    void install(const std::string& name, const std::string& script) {
        const auto file = bin_ / name;
        std::ofstream(file) << script;
        ::chmod(file.c_str(), 0755);
    }

    commands::CommandResult<core::ExecutionTerminalSummary> start(const std::string& kind,
                                                                  std::optional<std::string> prompt,
                                                                  std::optional<std::string> resume = std::nullopt) {
        commands::models::StartExecutionTerminalCommand input;
        input.todo_id = todo_;
        input.kind = kind;
        input.prompt = std::move(prompt);
        input.resume_session_id = std::move(resume);
        return commands::start_execution_terminal_from_app(app_, *db_, *registry_, input);
    }

    std::string log() const { return read_file(work_ / "cli.log"); }

    // Generous: the machine may be busy, and the bootstraps poll once a second.
    bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = 120s) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    bool wait_for_log(const std::string& text) const {
        return wait_until([&] { return log().find(text) != std::string::npos; });
    }

    std::optional<std::string> saved_session(const std::string& provider) {
        auto locked = db_->lock_conn();
        auto id = core::sql::query_optional(locked.conn(),
                                            "SELECT session_id FROM todo_provider_state WHERE todo_id = ?1 AND "
                                            "provider = ?2",
                                            core::sql::first_text, todo_, provider);
        return id ? *id : std::nullopt;
    }

    std::size_t changes(const std::string& change_type) const {
        std::size_t count = 0;
        const std::string payload = "{\"todoId\":" + std::to_string(todo_) + ",\"changeType\":\"" + change_type + "\"}";
        for (const auto& e : app_->emitted()) count += e.event == "todos:changed" && e.payload == payload;
        return count;
    }

    std::string screen(std::int64_t pty_id) const {
        auto scrollback = registry_->scrollback(pty_id);
        if (!scrollback) return {};
        return base::base64::decode(scrollback->data).value_or("");
    }

    test_support::TempDir dir_;
    std::filesystem::path work_ = dir_ / "work";
    std::filesystem::path bin_ = dir_ / "bin";
    std::optional<test_support::ScopedEnv> path_;
    std::optional<core::AppDb> db_;
    std::int64_t project_ = 0;
    std::int64_t todo_ = 0;
    std::shared_ptr<commands::FakeAppHandle> app_;
    std::optional<pty::PtyState> registry_;
    // Set when the registry's options keep a handle of their own.
    long registry_holds_app_ = 0;
};

}  // namespace terminal_fixture
