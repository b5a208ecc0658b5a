#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command_store.h"
#include "core/db.h"
#include "platform/process.h"
#include "pty/pty_state.h"
#include "support/app_handle_fake.h"
#include "support/temp_dir.h"

// A store in a temporary folder, the recording shell fake that knows it, and a real terminal
// registry, for commands that start programs in terminals.
namespace terminal_store {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls until `done` holds; generous, since sanitizer builds on a shared machine are slow.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 120s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

using test_support::read_file;

inline void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs git for the test's own setup; fails the test when git does.
inline std::string git(const fs::path& dir, std::vector<std::string> args) {
    std::vector<std::string> argv = {"git", "-C", dir.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto out = platform::run_process(platform::ProcessOptions{argv, {}, {}, {}});
    EXPECT_TRUE(out.has_value()) << out.error().message();
    if (!out) return {};
    EXPECT_TRUE(out->exit.success()) << "git " << args.front() << ": " << out->stderr_text;
    return out->stdout_text;
}

class TerminalStore : public ::testing::Test {
protected:
    TerminalStore() : db_(command_store::open_store(dir_)) {
        app_ = std::make_shared<commands::FakeAppHandle>(dir_.path(), &db_);
        app_->terminals = &terminals_;
    }

    ~TerminalStore() override {
        // The terminal threads keep a share of the handle until they end.
        EXPECT_TRUE(eventually([&] { return app_.use_count() == 1; })) << "terminal threads still running";
    }

    std::int64_t add_project(const std::string& name, const fs::path& folder, const std::string& prefix = "T") {
        auto project = db_.create_project(core::NewProject{
            .name = name,
            .working_directory = folder.string(),
            .display_id_prefix = prefix,
            .actions_directory = "actions",
            .parent_project_id = std::nullopt,
            .inherit_parent = false,
        });
        EXPECT_TRUE(project.has_value()) << project.error().message();
        return project ? project->id : 0;
    }

    std::int64_t add_todo(std::int64_t project_id, const std::string& title) {
        return command_store::create_todo(db_, project_id, title);
    }

    // The exit code the terminal reported to the windows.
    std::optional<int> wait_for_exit(std::int64_t pty_id) {
        const std::string event = "pty:exit:" + std::to_string(pty_id);
        std::optional<int> code;
        eventually([&] {
            for (const auto& e : app_->emitted()) {
                if (e.event == event) code = base::parse_json(e.payload).value()["exitCode"].get<int>();
            }
            return code.has_value();
        });
        return code;
    }

    bool emitted(std::string_view event, std::string_view payload_part) const {
        for (const auto& e : app_->emitted()) {
            if (e.event == event && e.payload.find(payload_part) != std::string::npos) return true;
        }
        return false;
    }

    std::string text_of(const std::string& sql) {
        auto locked = db_.lock_conn();
        auto value = core::sql::query_one(locked.conn(), sql, core::sql::first_optional_text);
        EXPECT_TRUE(value.has_value()) << value.error().message() << "\nin: " << sql;
        return value && *value ? **value : std::string("<null>");
    }

    test_support::TempDir dir_;
    core::AppDb db_;
    pty::PtyState terminals_;
    std::shared_ptr<commands::FakeAppHandle> app_;
};

}  // namespace terminal_store
