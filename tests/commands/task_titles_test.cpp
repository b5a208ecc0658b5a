/*
 * Runs the title generator against a shell script posing as codex, then follows the path from a
 * title request to a renamed task. FakeCodex puts the script first on PATH, FAKE_CODEX picks its
 * behaviour, and codex.log keeps what it was started with. TitleGeneration adds a project and
 * settings, so its tests can check the stored title and the change events as well. Some calls work
 * in the background; FAKE_CODEX must then stay set until the last event is seen.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/task_titles.h"
#include "data_folder_store.h"
#include "pty/cli_path.h"
#include "support/temp_dir.h"

namespace {

namespace tt = commands::task_titles;
using data_folder_store::read_file;
using data_folder_store::write_file;
using namespace std::chrono_literals;

// Answers as $FAKE_CODEX says and leaves its folder and arguments (NUL-separated) in $CODEX_LOG.
constexpr const char* kFakeCodex = R"(#!/bin/sh
{ printf '%s\0' "$PWD" "$PATH" "$@"; } > "$CODEX_LOG"
case "$FAKE_CODEX" in
  quick) printf '\n   \n  "Fix login redirect."\nSecond line\n' ;;
  quotes) printf '%s\n' "\`'\"Ship it\"'\`" ;;
  label) printf 'Title: Add export button\n' ;;
  empty) ;;
  fail-loud) echo '  boom  ' >&2; exit 3 ;;
  fail-quiet) exit 3 ;;
  slow) exec sleep 30 ;;
  big) head -c 300000 /dev/zero | tr '\0' x >&2; head -c 300000 /dev/zero | tr '\0' y; printf '\nnot this\n' ;;
  big-fail) head -c 300000 /dev/zero | tr '\0' x >&2; exit 1 ;;
esac
)";

// Each logged field ends with a NUL, so the last one yields no extra empty part, while an empty
// argument is kept: a, NUL, NUL, b, NUL gives three parts, the middle one empty.
std::vector<std::string> split_nul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\0', pos);
        if (end == std::string::npos) end = text.size();
        parts.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

class FakeCodex : public data_folder_store::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        tools_ = data_dir() / "tools";
        write_file(tools_ / "codex", kFakeCodex);
        std::filesystem::permissions(tools_ / "codex", std::filesystem::perms::owner_all);
        std::filesystem::create_directories(data_dir() / "work");
        const char* real_path = std::getenv("PATH");
        // The tools folder goes first so the fake wins over an installed codex; the rest stays
        // because the script calls head, tr and sleep.
        path_.emplace("PATH", tools_.string() + ":" + (real_path ? real_path : "/usr/bin:/bin"));
        log_.emplace("CODEX_LOG", (data_dir() / "codex.log").string());
    }

    tt::TaskTitleGenerationRequest request(std::string description = "Fix the login redirect") {
        return {(data_dir() / "work").string(), std::move(description)};
    }

    // FAKE_CODEX needs to be set only for this call, because the generator returns after the
    // script has ended or been killed.
    commands::CommandResult<std::string> run(const std::string& mode, tt::TitleGeneratorTiming timing = {}) {
        test_support::ScopedEnv fake("FAKE_CODEX", mode);
        return tt::generate_codex_task_title("codex", request(), timing);
    }

    std::filesystem::path tools_;
    std::optional<test_support::ScopedEnv> path_;
    std::optional<test_support::ScopedEnv> log_;
};

TEST_F(FakeCodex, StartsCodexWithItsFixedArgumentsInTheProjectFolder) {
    test_support::ScopedEnv fake("FAKE_CODEX", "quick");
    // The padding checks that program, folder and description are trimmed before use.
    auto title = tt::generate_codex_task_title(" codex ", {"  " + (data_dir() / "work").string() + " ", "  Do it  "});
    ASSERT_TRUE(title) << title.error();
    const auto logged = split_nul(read_file(data_dir() / "codex.log"));
    ASSERT_EQ(logged.size(), 14u);
    EXPECT_EQ(logged[0], (data_dir() / "work").string());
    EXPECT_TRUE(logged[1].starts_with(tools_.string() + ":")) << logged[1];
    EXPECT_NE(logged[1].find(":/usr/local/bin"), std::string::npos) << logged[1];
    const std::vector<std::string> args(logged.begin() + 2, logged.end());
    EXPECT_EQ(args, (std::vector<std::string>{"exec", "--model", "gpt-5.3-codex-spark", "--sandbox", "read-only",
                                              "--cd", (data_dir() / "work").string(), "--skip-git-repo-check",
                                              "--ephemeral", "--color", "never", tt::title_prompt("Do it")}));
    EXPECT_TRUE(args.back().ends_with("\nTask description:\nDo it"));
    EXPECT_TRUE(args.back().starts_with("Generate a concise title for a task in a local task manager.\n"));
    EXPECT_TRUE(tt::title_prompt(" \n ").ends_with("Task description:\n(No task description was provided.)"));
}

TEST_F(FakeCodex, CleansTheAnswerOrSaysWhyThereIsNone) {
    struct Case {
        std::string mode;
        std::string want;  // "!" + error text
    };
    // Text on stderr, trimmed, explains a failure; without it the exit code does. "big" writes
    // 300000 bytes to each stream, more than a pipe usually holds, so the generator has to drain
    // both or the script would block. Its long first line is cut to 77 characters plus dots, and a
    // noisy stderr does not spoil a zero exit.
    const std::vector<Case> cases = {
        {"quick", "Fix login redirect."},
        {"quotes", "Ship it"},
        {"label", "Title: Add export button"},
        {"big", std::string(300000, 'y').substr(0, 77) + "..."},
        {"empty", "!task title generation returned an empty title"},
        {"fail-loud", "!task title generation failed: boom"},
        {"fail-quiet", "!task title generation exited with exit code 3"},
    };
    for (const auto& c : cases) {
        auto got = run(c.mode);
        if (c.want.starts_with("!")) {
            ASSERT_FALSE(got) << c.mode << ": " << *got;
            EXPECT_EQ(got.error(), c.want.substr(1)) << c.mode;
        } else {
            ASSERT_TRUE(got) << c.mode << ": " << got.error();
            EXPECT_EQ(*got, c.want) << c.mode;
        }
    }
    auto big_fail = run("big-fail");
    ASSERT_FALSE(big_fail);
    EXPECT_EQ(big_fail.error(), "task title generation failed: " + std::string(300000, 'x'));
}

TEST_F(FakeCodex, KillsATitlerThatRunsPastItsTimeLimit) {
    const auto started = std::chrono::steady_clock::now();
    // exec makes sleep take over the script's own process, so killing that process leaves no child
    // holding the output open.
    auto got = run("slow", {20ms, 300ms});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "task title generation timed out");
    // The script would sleep for 30 seconds, so ending within 20 shows it was killed, not waited
    // for, and leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

TEST_F(FakeCodex, RefusesMissingInputsAndReportsAProgramThatCannotStart) {
    test_support::ScopedEnv fake("FAKE_CODEX", "quick");
    EXPECT_EQ(tt::generate_codex_task_title("codex", {"  ", "x"}).error(), "working directory is required");
    EXPECT_EQ(tt::generate_codex_task_title("  ", request()).error(), "Codex path is required");
    auto missing = tt::generate_codex_task_title("no-such-codex-here", request());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("failed to start task title generator: ")) << missing.error();
}

TEST_F(FakeCodex, FindsABareProgramOnTheExtendedSearchPath) {
    test_support::ScopedEnv home("HOME", data_dir().string());
    write_file(data_dir() / ".local/bin/codex", kFakeCodex);
    std::filesystem::permissions(data_dir() / ".local/bin/codex", std::filesystem::perms::owner_all);
    // This PATH leaves out the tools folder, so the fake is reached through .local/bin under the
    // new HOME, which the extended path adds.
    test_support::ScopedEnv bare("PATH", "/usr/bin:/bin");
    test_support::ScopedEnv fake("FAKE_CODEX", "quick");
    auto got = tt::generate_codex_task_title("codex", request());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, "Fix login redirect.");
}

TEST(UsableCliPath, KeepsTheGivenEntriesAndAddsTheMissingToolFolders) {
    test_support::ScopedEnv home("HOME", "/home/ada");
    const std::string tail =
        "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:"
        "/home/ada/.local/bin:/home/ada/.cargo/bin:/home/ada/.bun/bin";
    EXPECT_EQ(pty::usable_cli_path(std::nullopt), tail);
    // Given entries keep their order and even their repeats, blank ones are dropped, and /bin is
    // not added a second time: "/x", " ", "/x", "", "/bin" become /x, /x, /bin before the missing
    // folders follow.
    EXPECT_EQ(pty::usable_cli_path("/x: :/x::/bin"),
              "/x:/x:/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/usr/sbin:"
              "/sbin:/home/ada/.local/bin:/home/ada/.cargo/bin:/home/ada/.bun/bin");
    test_support::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(pty::usable_cli_path(""), "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
}

class TitleGeneration : public FakeCodex {
protected:
    void SetUp() override {
        FakeCodex::SetUp();
        project_ = add_project("App", "APP", (data_dir() / "work").string());
        // The first read creates the settings row that use_titler updates; without it the UPDATE
        // would change nothing and still succeed.
        ASSERT_TRUE(db().app_settings());
    }

    void use_titler(const std::string& titler, const std::string& codex_path = "codex") {
        // The lock is held for this one statement and freed on return, before the code under test
        // needs the connection.
        auto locked = db().lock_conn();
        auto done = core::sql::execute(locked.conn(), "UPDATE app_settings SET task_titler = ?1, codex_path = ?2",
                                       titler, codex_path);
        ASSERT_TRUE(done) << done.error().message();
    }

    std::string title_of(std::int64_t id) { return db().get_todo(id).value().title; }

    std::vector<std::string> change_types() {
        std::vector<std::string> types;
        for (const auto& e : app().emitted()) types.push_back(base::Json::parse(e.payload).value("changeType", ""));
        return types;
    }

    std::int64_t project_ = 0;
};

TEST_F(TitleGeneration, RenamesATaskThatStillCarriesItsPlaceholder) {
    use_titler(" Codex-Spark ");
    test_support::ScopedEnv fake("FAKE_CODEX", "quick");
    const auto todo = add_todo(project_, "Untitled", "# Fix the login");
    // The request copies the present title as the placeholder, which is later compared with the
    // stored title to spot a rename in between.
    auto pending = tt::manual_title_generation_request(db(), todo.id);
    ASSERT_TRUE(pending) << pending.error();
    EXPECT_EQ(*pending, (tt::PendingTaskTitleGeneration{
                            todo.id, "Untitled", {(data_dir() / "work").string(), "# Fix the login"}}));

    tt::spawn_background_task_title_generation(app(), *pending);
    // The spawn returns before the work is done, so this polls up to 500 times 20 ms, about 10
    // seconds. The finished event comes last, so the new title is stored by then.
    for (int i = 0; i < 500 && change_types().size() < 3; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(change_types(),
              (std::vector<std::string>{"title_generation_started", "title_changed", "title_generation_finished"}));
    EXPECT_EQ(app().emitted().front().payload,
              "{\"todoId\":" + std::to_string(todo.id) + ",\"changeType\":\"title_generation_started\"}");
    EXPECT_EQ(title_of(todo.id), "Fix login redirect.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM events WHERE event_type = 'title_changed' AND actor_type = 'system' "
                    "AND actor_name = 'Kestrovan'"),
              1);
}

TEST_F(TitleGeneration, LeavesATitleChangedMeanwhileAndFallsBackLocallyOnFailure) {
    struct Case {
        std::string name;
        std::string titler;
        std::string mode;
        std::string placeholder;
        std::string stored_title;
        std::string want_title;
        bool want_warning;
    };
    // A stored title that differs from the placeholder was changed in the meantime and stays. When
    // codex fails, the description's local title, "Check the export", is used instead; if the task
    // already has that title, no change is announced. An unknown titler changes nothing and gives
    // no codex warning.
    const std::vector<Case> cases = {
        {"renamed by the user meanwhile", "codex-spark", "quick", "Check the export", "Typed by me", "Typed by me",
         false},
        {"failure falls back to the placeholder", "codex-spark", "fail-loud", "Check the export", "Check the export",
         "Check the export", true},
        {"failure renames a typed title to the fallback", "codex-spark", "empty", "Typed", "Typed", "Check the export",
         true},
        {"local titler never runs codex", "local-fallback", "quick", "Typed", "Typed", "Check the export", false},
        {"unknown titler changes nothing", "gpt", "quick", "Typed", "Typed", "Typed", false},
    };
    for (const auto& c : cases) {
        use_titler(c.titler);
        test_support::ScopedEnv fake("FAKE_CODEX", c.mode);
        const auto todo = add_todo(project_, c.stored_title, "![shot](a.png)\n- [ ] Check the export\n");
        // The app and the log are shared by all cases, so both are cleared; a log left by an
        // earlier case would look like a codex run under local-fallback.
        app().clear_emitted();
        std::filesystem::remove(data_dir() / "codex.log");
        testing::internal::CaptureStderr();
        // Called directly, not in the background, so the results can be checked at once; the
        // started and finished events come from the spawning call and are not expected here.
        tt::apply_generated_task_title(
            app(),
            {todo.id, c.placeholder, {(data_dir() / "work").string(), "![shot](a.png)\n- [ ] Check the export\n"}});
        const std::string warnings = testing::internal::GetCapturedStderr();
        EXPECT_EQ(title_of(todo.id), c.want_title) << c.name;
        // Compared as a bool so that an unwanted warning fails as well as a missing one.
        EXPECT_EQ(warnings.starts_with("warning: codex-spark task title generation failed: "), c.want_warning)
            << c.name << ": " << warnings;
        const bool renamed = c.want_title != c.stored_title;
        EXPECT_EQ(change_types(), renamed ? std::vector<std::string>{"title_changed"} : std::vector<std::string>{})
            << c.name;
        // The script writes its log before anything else, so no file means codex was not started.
        if (c.titler == "local-fallback") {
            EXPECT_FALSE(std::filesystem::exists(data_dir() / "codex.log"));
        }
    }
}

TEST_F(TitleGeneration, AManualRequestNeedsAnExistingTaskAndAnswersAtOnce) {
    auto missing = tt::manual_title_generation_request(db(), 4242);
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().empty());
    EXPECT_FALSE(tt::generate_todo_title(app(), db(), {4242}));
    EXPECT_TRUE(app().emitted().empty());

    // A typed title is renamed too: the current title is the placeholder.
    use_titler("codex-spark");
    test_support::ScopedEnv fake("FAKE_CODEX", "quotes");
    const auto todo = add_todo(project_, "My own words", "anything");
    // Success only means the work was started, so the new title can be checked only after the
    // polling below.
    ASSERT_TRUE(tt::generate_todo_title(app(), db(), {todo.id}));
    for (int i = 0; i < 500 && change_types().size() < 3; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(change_types().back(), "title_generation_finished");
    EXPECT_EQ(title_of(todo.id), "Ship it");
}

}  // namespace
